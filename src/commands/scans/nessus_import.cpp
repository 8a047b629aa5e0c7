#include "commands/scans/nessus_import.hpp"

#include "commands/support/page_path.hpp"
#include "core/compact_json.hpp"
#include "core/random.hpp"
#include "core/timestamp.hpp"
#include "db/database.hpp"
#include "logging/logger.hpp"
#include "nessus/nessus_file.hpp"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_map>

namespace orvanta {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::int64_t elapsed_ms(SteadyClock::time_point started)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started).count();
}

std::int64_t count(std::size_t size)
{
    return static_cast<std::int64_t>(size);
}

std::optional<std::string> joined_cves(std::vector<std::string> const& cves)
{
    if (cves.empty())
        return std::nullopt;
    std::string joined;
    for (auto const& cve : cves) {
        if (!joined.empty())
            joined += ", ";
        joined += cve;
    }
    return joined;
}

template <class... Values>
Result<void> run_again(Statement& statement, Values const&... values)
{
    TRY(statement.reset());
    TRY(statement.bind_all(values...));
    return statement.run();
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
    auto const scan = TRY(file.read_and_parse());
    log_event(LogLevel::Debug, target_findings, "Nessus file parsed for import",
              {field("host_count", scan.hosts.size()), field("finding_count", scan.findings.size())});

    // Parsing is done before the lock, so a large file never holds up the database.
    auto db = TRY(state.db.lock());
    return store_parsed_scan(*db, scan, args, started, state.clock);
}

Result<std::string> store_parsed_scan(Database& db, ParsedNessusScan const& scan,
                                      ImportNessusScanArgs const& args,
                                      std::chrono::steady_clock::time_point started, Clock& clock)
{
    auto const now = command_timestamp_now(clock);
    auto const scan_id = new_uuid_v4();
    std::string const& name = args.scan_name ? *args.scan_name : scan.scan_name;

    auto transaction = TRY(Transaction::begin(db));
    auto insert_scan =
        TRY(db.prepare("INSERT INTO scan (id, engagement_id, name, file_path, scanner_type, "
                       "host_count, finding_count, status, is_deleted, created_at, updated_at) "
                       "VALUES (?1, ?2, ?3, ?4, 'nessus', ?5, ?6, 'imported', 0, ?7, ?8)"));
    auto insert_host = TRY(db.prepare("INSERT INTO host (id, scan_id, ip_address, hostname, fqdn, "
                                      "operating_system, mac_address, netbios_name, created_at, updated_at) "
                                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
    auto insert_finding = TRY(db.prepare(
        "INSERT INTO finding (id, scan_id, plugin_id, plugin_name, original_title, original_description, "
        "original_solution, original_severity, cvss_score, cvss_vector, cve_references, plugin_output, "
        "is_reviewed, is_dismissed, is_deleted, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 0, 0, 0, ?13, ?14)"));
    auto insert_link = TRY(db.prepare("INSERT INTO finding_host (id, finding_id, host_id, port, protocol, "
                                      "service_name, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));

    TRY(run_again(insert_scan, scan_id, args.engagement_id, name, args.file_path, count(scan.hosts.size()),
                  count(scan.findings.size()), now, now));

    // Two hosts with one report name: the links go to the later host.
    std::unordered_map<std::string_view, std::string> host_ids;
    host_ids.reserve(scan.hosts.size());
    for (auto const& host : scan.hosts) {
        auto host_id = new_uuid_v4();
        TRY(run_again(insert_host, host_id, scan_id, host.ip_address, host.hostname, host.fqdn,
                      host.operating_system, host.mac_address, host.netbios_name, now, now));
        host_ids.insert_or_assign(host.report_name, std::move(host_id));
    }

    for (auto const& finding : scan.findings) {
        auto const finding_id = new_uuid_v4();
        TRY(run_again(insert_finding, finding_id, scan_id, finding.plugin_id, finding.plugin_name,
                      finding.plugin_name, finding.description, finding.solution, finding.severity,
                      finding.cvss_score, finding.cvss_vector, joined_cves(finding.cve_references),
                      finding.plugin_output, now, now));
        for (auto const& entry : finding.affected_hosts) {
            auto const host = host_ids.find(entry.host);
            if (host == host_ids.end())
                continue;
            TRY(run_again(insert_link, new_uuid_v4(), finding_id, host->second, entry.port, entry.protocol,
                          entry.service, now));
        }
    }

    // Logged only once the commit has succeeded: a log that reports a scan must never outlive a
    // commit that threw it away.
    if (auto committed = transaction.commit(); !committed) {
        log_event(LogLevel::Error, target_findings, "Nessus import failed to commit",
                  {field("command", "import_nessus_scan"), field("error", committed.error().message),
                   field("duration_ms", elapsed_ms(started))});
        return committed.error();
    }
    log_event(LogLevel::Info, target_findings, "Nessus import complete",
              {field("command", "import_nessus_scan"), field("scan_id", scan_id),
               field("host_count", scan.hosts.size()), field("finding_count", scan.findings.size()),
               field("duration_ms", elapsed_ms(started))});
    return scan_id;
}

} // namespace orvanta
