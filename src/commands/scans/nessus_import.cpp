#include "commands/scans/nessus_import.hpp"

#include "commands/scans/scan_store.hpp"
#include "commands/support/page_path.hpp"
#include "core/compact_json.hpp"
#include "core/timestamp.hpp"
#include "db/database.hpp"
#include "logging/logger.hpp"
#include "nessus/nessus_file.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace orvanta {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::int64_t elapsed_ms(SteadyClock::time_point started)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started).count();
}

// Writes JSON text piece by piece and stops once the text would pass its limit. Strings and numbers
// are written by the compact JSON writer's pieces, with the same escapes and the same replacement of
// bad UTF-8 as a whole document's text.
class BoundedJsonWriter {
public:
    explicit BoundedJsonWriter(std::size_t limit) : limit_(limit) {}

    bool over() const { return over_; }
    std::string take() { return std::move(out_); }

    void raw(std::string_view piece)
    {
        if (over_ || piece.size() > limit_ - out_.size()) {
            over_ = true;
            return;
        }
        // Grown by half, and never past the limit: a doubling string could hold twice the limit.
        if (std::size_t const needed = out_.size() + piece.size(); needed > out_.capacity())
            out_.reserve(std::min(limit_, std::max(needed, out_.capacity() + out_.capacity() / 2)));
        out_.append(piece);
    }

    void text(std::string const& value)
    {
        piece_.clear();
        append_json_string(piece_, value);
        raw(piece_);
    }

    // Not a finite number is written as null.
    void number(double value)
    {
        piece_.clear();
        append_json_number(piece_, value);
        raw(piece_);
    }

    void optional_text(std::optional<std::string> const& value)
    {
        if (value)
            text(*value);
        else
            raw("null");
    }

    void text_list(std::vector<std::string> const& values)
    {
        raw("[");
        for (std::size_t i = 0; i < values.size() && !over_; ++i) {
            if (i > 0)
                raw(",");
            text(values[i]);
        }
        raw("]");
    }

private:
    std::size_t limit_;
    std::string out_;
    std::string piece_; // one escaped value, reused
    bool over_ = false;
};

void write_host(BoundedJsonWriter& out, ParsedHost const& host)
{
    out.raw("{\"ip_address\":");
    out.optional_text(host.ip_address);
    out.raw(",\"hostname\":");
    out.optional_text(host.hostname);
    out.raw(",\"fqdn\":");
    out.optional_text(host.fqdn);
    out.raw(",\"operating_system\":");
    out.optional_text(host.operating_system);
    out.raw(",\"mac_address\":");
    out.optional_text(host.mac_address);
    out.raw(",\"netbios_name\":");
    out.optional_text(host.netbios_name);
    out.raw("}");
}

void write_finding(BoundedJsonWriter& out, ParsedFinding const& finding)
{
    out.raw("{\"plugin_id\":");
    out.text(finding.plugin_id);
    out.raw(",\"plugin_name\":");
    out.text(finding.plugin_name);
    out.raw(",\"severity\":");
    out.raw(std::to_string(finding.severity));
    out.raw(",\"description\":");
    out.text(finding.description);
    out.raw(",\"solution\":");
    out.text(finding.solution);
    out.raw(",\"plugin_output\":");
    out.optional_text(finding.plugin_output);
    out.raw(",\"cvss_score\":");
    if (finding.cvss_score)
        out.number(*finding.cvss_score);
    else
        out.raw("null");
    out.raw(",\"cvss_vector\":");
    out.optional_text(finding.cvss_vector);
    out.raw(",\"cve_references\":");
    out.text_list(finding.cve_references);
    out.raw(",\"see_also\":");
    out.text_list(finding.see_also);
    out.raw(",\"affected_hosts\":[");
    for (std::size_t i = 0; i < finding.affected_hosts.size() && !out.over(); ++i) {
        auto const& entry = finding.affected_hosts[i];
        out.raw(i > 0 ? ",[" : "[");
        out.text(entry.host);
        out.raw(",");
        out.text(entry.port);
        out.raw(",");
        out.text(entry.protocol);
        out.raw(",");
        out.text(entry.service);
        out.raw("]");
    }
    out.raw("]}");
}

// The parse hands the links and hosts over in pieces of about this many links (or hosts, or bytes of
// text), so that the two threads meet some sixty times for a file at the size limit rather than once
// per link, and the last piece, written after the parse has ended, is small.
constexpr std::size_t batch_links = 4096;
constexpr std::size_t batch_hosts = 1024;
constexpr std::size_t batch_text_bytes = std::size_t{4} << 20;
// Pieces waiting for the writer at most: the parse waits beyond that, so a writer slower than the
// parse holds the memory of a few pieces only.
constexpr std::size_t queued_batches = 4;

// Where the pieces of a scan go as the parse gathers them.
class RowBatchSink {
public:
    virtual ~RowBatchSink() = default;
    // Takes no more pieces: the writing has stopped.
    virtual bool stopped() const = 0;
    virtual void take(ScanRowBatch batch) = 0;
};

// To the writing thread, through a bounded queue.
class RowBatchQueue final : public RowBatchSink {
public:
    bool stopped() const override { return abandoned(); }

    // Waits while the queue is full; drops the batch once the reader has abandoned the queue.
    void take(ScanRowBatch batch) override
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return batches_.size() < queued_batches || abandoned(); });
        if (abandoned())
            return;
        batches_.push_back(std::move(batch));
        changed_.notify_all();
    }

    // The next batch; nothing once the queue is closed and empty.
    std::optional<ScanRowBatch> pop()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !batches_.empty() || closed_; });
        if (batches_.empty())
            return std::nullopt;
        ScanRowBatch batch = std::move(batches_.front());
        batches_.pop_front();
        changed_.notify_all();
        return batch;
    }

    // No more batches will come.
    void close()
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    // The reader takes no more batches: what is queued goes, and later ones are not even gathered.
    void abandon()
    {
        std::lock_guard lock(mutex_);
        abandoned_.store(true, std::memory_order_relaxed);
        batches_.clear();
        changed_.notify_all();
    }

    // Set under the mutex; read without it by the parse, which only stops gathering sooner.
    bool abandoned() const { return abandoned_.load(std::memory_order_relaxed); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<ScanRowBatch> batches_;
    bool closed_ = false;
    std::atomic<bool> abandoned_{false};
};

// Straight into the store, on the parsing thread itself (when no second thread could be started).
class DirectSink final : public RowBatchSink {
public:
    DirectSink(ScanStore* store, std::optional<Error>& failure) : store_(store), failure_(failure) {}
    bool stopped() const override { return store_ == nullptr || failure_.has_value(); }
    void take(ScanRowBatch batch) override
    {
        if (stopped())
            return;
        if (auto added = store_->add(batch); !added)
            failure_ = std::move(added).error();
    }

private:
    ScanStore* store_;
    std::optional<Error>& failure_;
};

struct QueueAbandonment {
    RowBatchQueue& queue;
    ~QueueAbandonment() { queue.abandon(); }
};

// On the parsing thread: gathers what the parser reports into batches for the sink, and remembers each
// finding's number for the end.
class BatchingListener final : public NessusRecordListener {
public:
    explicit BatchingListener(RowBatchSink& sink) : sink_(sink) {}

    void item_read(std::size_t finding, std::string const& plugin_id, AffectedHostEntry const& entry) override
    {
        if (finding == numbers_.size()) {
            numbers_.emplace(plugin_id, finding);
            ++batch_.new_findings;
        }
        if (sink_.stopped())
            return;
        batch_.links.push_back({hosts_read_, finding, entry.port, entry.protocol, entry.service});
        text_bytes_ += entry.port.size() + entry.protocol.size() + entry.service.size();
        if (batch_.links.size() >= batch_links || text_bytes_ >= batch_text_bytes)
            hand_over();
    }

    void host_read(ParsedHost const& host) override
    {
        ++hosts_read_;
        if (sink_.stopped())
            return;
        batch_.hosts.push_back(host);
        for (auto const* text : {&host.ip_address, &host.hostname, &host.fqdn, &host.operating_system,
                                 &host.mac_address, &host.netbios_name})
            text_bytes_ += text->has_value() ? (*text)->size() : 0;
        if (batch_.hosts.size() >= batch_hosts || text_bytes_ >= batch_text_bytes)
            hand_over();
    }

    // Hands what has been gathered to the writer.
    void hand_over()
    {
        if (!sink_.stopped())
            sink_.take(std::move(batch_));
        batch_ = {};
        text_bytes_ = 0;
    }

    // After the parse: the number of each finding of the result.
    std::vector<std::size_t> finding_numbers(ParsedNessusScan const& scan) const
    {
        std::vector<std::size_t> numbers;
        numbers.reserve(scan.findings.size());
        for (auto const& finding : scan.findings)
            numbers.push_back(numbers_.at(finding.plugin_id));
        return numbers;
    }

private:
    RowBatchSink& sink_;
    ScanRowBatch batch_;
    std::size_t text_bytes_ = 0;
    std::size_t hosts_read_ = 0;
    std::unordered_map<std::string, std::size_t> numbers_; // by plugin id
};

// The end of an import, once the parse is complete: the findings and the scan row, then the commit.
Result<std::string> complete_import(ScanStore& store, ParsedNessusScan const& scan,
                                    std::vector<std::size_t> const& finding_numbers,
                                    ImportNessusScanArgs const& args, SteadyClock::time_point started)
{
    std::string const& name = args.scan_name ? *args.scan_name : scan.scan_name;
    TRY(store.finish(scan, finding_numbers, args.engagement_id, name, args.file_path));
    // Logged only once the commit has succeeded: a log that reports a scan must never outlive a
    // commit that threw it away.
    if (auto committed = store.commit(); !committed) {
        log_event(LogLevel::Error, target_findings, "Nessus import failed to commit",
                  {field("command", "import_nessus_scan"), field("error", committed.error().message),
                   field("duration_ms", elapsed_ms(started))});
        return committed.error();
    }
    log_event(LogLevel::Info, target_findings, "Nessus import complete",
              {field("command", "import_nessus_scan"), field("scan_id", store.scan_id()),
               field("host_count", scan.hosts.size()), field("finding_count", scan.findings.size()),
               field("duration_ms", elapsed_ms(started))});
    return store.scan_id();
}

RecordShape const parsed_host_record{{"ip_address"},       {"hostname"},    {"fqdn"},
                                     {"operating_system"}, {"mac_address"}, {"netbios_name"}};
// affected_hosts: for each, [host, port, protocol, service].
RecordShape const parsed_finding_record{
    {"plugin_id"},      {"plugin_name"},   {"severity"},       {"description"},
    {"solution"},       {"plugin_output"}, {"cvss_score"},     {"cvss_vector"},
    {"cve_references"}, {"see_also"},      {"affected_hosts"},
};

} // namespace

RecordShape const parsed_scan_record{
    {"scan_name"},
    {"hosts", &parsed_host_record},
    {"findings", &parsed_finding_record},
};

std::string nessus_preview_too_large_text(std::size_t limit)
{
    return "Nessus file is too large to preview: its preview exceeds " + nessus_size_text(limit);
}

Result<std::string> parsed_scan_json(ParsedNessusScan const& scan, std::size_t limit)
{
    BoundedJsonWriter out(limit);
    out.raw("{\"scan_name\":");
    out.text(scan.scan_name);
    out.raw(",\"hosts\":[");
    for (std::size_t i = 0; i < scan.hosts.size() && !out.over(); ++i) {
        if (i > 0)
            out.raw(",");
        write_host(out, scan.hosts[i]);
    }
    out.raw("],\"findings\":[");
    for (std::size_t i = 0; i < scan.findings.size() && !out.over(); ++i) {
        if (i > 0)
            out.raw(",");
        write_finding(out, scan.findings[i]);
    }
    out.raw("]}");
    if (out.over())
        return Error(nessus_preview_too_large_text(limit));
    return out.take();
}

Result<JsonText> parse_nessus_file(ParseNessusFileArgs const& args)
{
    TRY(refuse_nul_in_path(args.file_path));
    auto file = NessusFile::open(args.file_path);
    TRY(file.check_size());
    log_event(LogLevel::Info, target_findings, "Parsing Nessus file",
              {field("command", "parse_nessus_file"), field("file_size", file.size())});
    auto const started = SteadyClock::now();
    auto const scan = TRY(file.read_and_parse());
    log_event(LogLevel::Info, target_findings, "Nessus file parsed",
              {field("command", "parse_nessus_file"), field("host_count", scan.hosts.size()),
               field("finding_count", scan.findings.size()), field("duration_ms", elapsed_ms(started))});
    try {
        return JsonText{TRY(parsed_scan_json(scan))};
    } catch (nlohmann::json::exception const& error) {
        return Error(error.what());
    }
}

Result<std::string> import_nessus_scan(AppState& state, ImportNessusScanArgs const& args)
{
    TRY(refuse_nul_in_path(args.file_path));
    auto file = NessusFile::open(args.file_path);
    TRY(file.check_size());
    log_event(LogLevel::Info, target_findings, "Starting Nessus import",
              {field("command", "import_nessus_scan"), field("engagement_id", args.engagement_id),
               field("file_size", file.size())});
    auto const started = SteadyClock::now();

    // The rows are written on this thread while another one parses the file (scan_store.hpp), so that
    // the import takes little longer than the parse alone. The answer is still the one that parsing first
    // and writing after would give: a failed parse answers its own error whatever the database said, so a
    // database failure only stops the writing, and the parse runs on to its end (a file that is not UTF-8
    // is refused as unreadable wherever its bad bytes are). The connection is held from the start, not
    // only after the parse: every other command that uses it runs on the command thread,
    // which this import holds anyway (no task-mode command touches the database).
    RowBatchQueue queue;
    BatchingListener queued(queue);
    BatchingListener* listener = &queued;
    std::optional<Result<ParsedNessusScan>> parsed;
    std::exception_ptr parse_exception;
    auto const parse = [&] {
        try {
            parsed.emplace(file.read_and_parse(nessus_parsed_size_budget, listener));
            if (parsed->ok())
                listener->hand_over();
        } catch (...) {
            parse_exception = std::current_exception();
        }
    };

    // The connection and the transaction are taken while the parse has already begun.
    std::optional<PoisonableMutex<Database>::Guard> db;
    std::optional<ScanStore> store;
    std::optional<Error> store_failure;
    auto const open_store = [&] {
        auto locked = state.db.lock();
        if (!locked) {
            store_failure = std::move(locked).error();
            return;
        }
        db.emplace(std::move(locked).release_value());
        if (auto begun = ScanStore::begin(**db, command_timestamp_now(state.clock), args.engagement_id);
            begun)
            store.emplace(std::move(begun).release_value());
        else
            store_failure = std::move(begun).error();
    };

    bool streamed = true;
    {
        std::optional<std::jthread> parsing;
        try {
            parsing.emplace([&] {
                parse();
                queue.close();
            });
        } catch (std::system_error const&) {
            streamed = false; // no second thread to be had: the rows are written as the parse goes
        }
        // Whatever ends this block, the parse no longer waits for room in the queue (it is joined next).
        QueueAbandonment const abandon_on_exit{queue};
        open_store();
        if (store_failure)
            queue.abandon();
        while (streamed) {
            auto batch = queue.pop();
            if (!batch)
                break;
            if (store_failure)
                continue;
            if (auto added = store->add(*batch); !added) {
                store_failure = std::move(added).error();
                queue.abandon();
            }
        }
    }
    std::optional<DirectSink> direct;
    std::optional<BatchingListener> unqueued;
    if (!streamed) {
        direct.emplace(store ? &*store : nullptr, store_failure);
        unqueued.emplace(*direct);
        listener = &*unqueued;
        parse();
    }
    if (parse_exception) {
        // The parse failed as it would have before the connection was taken: the transaction is rolled
        // back and the connection handed back before the failure goes on, so that the lock stays usable.
        store.reset();
        db.reset();
        std::rethrow_exception(parse_exception);
    }
    auto const scan = TRY(std::move(*parsed));
    log_event(LogLevel::Debug, target_findings, "Nessus file parsed for import",
              {field("host_count", scan.hosts.size()), field("finding_count", scan.findings.size())});
    if (store_failure)
        return *store_failure;
    return complete_import(*store, scan, listener->finding_numbers(scan), args, started);
}

} // namespace orvanta
