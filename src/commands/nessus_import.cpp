/*
 * Turns a Nessus scan file either into JSON text or into rows of the database. Both commands open
 * the file, check its size and then read and parse it. The parse command serialises the result and
 * touches no database, while the import command takes the database lock once parsing is done and
 * passes the parsed scan on to be stored. Storing writes the scan, its hosts, its findings and the
 * links between them in one transaction, parents before the rows that carry their ids. The start
 * time travels along, so the logged duration of an import covers parsing as well as writing.
 */
#include "commands/nessus_import.hpp"

#include "core/random.hpp"
#include "core/timestamp.hpp"
#include "db/database.hpp"
#include "logging/logger.hpp"
#include "nessus/nessus_file.hpp"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_map>

namespace orvanta {

namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time cannot distort it; the cast drops
// fractions, so 1.9 ms is logged as 1.
std::int64_t elapsed_ms(Clock::time_point started)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
}

// Sizes are unsigned, while integer columns hold signed 64-bit values.
std::int64_t count(std::size_t size)
{
    return static_cast<std::int64_t>(size);
}

// An absent text becomes JSON null, whereas a text that is present but empty stays "".
nlohmann::ordered_json optional_text_json(std::optional<std::string> const& text)
{
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json();
}

// Two identifiers "A" and "B" become "A, B". An empty list gives no value instead of an empty
// text, so the column is stored as NULL. The engagement report splits this text at its commas
// again, so the separator has to stay a comma.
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

// A larger page cache for the bulk insert: keyed pages are decrypted and encrypted again every time
// they leave and re-enter the cache, which the random ids' index pages otherwise do constantly. Only a
// hint: when the pragma cannot be read or set, the import runs with the cache it has.
class LargerPageCache {
public:
    explicit LargerPageCache(Database& db) : db_(db)
    {
        // Read before it is changed, because the destructor needs the earlier value.
        auto current =
            query_one(db, "PRAGMA cache_size", no_params(), [](Statement& s) { return s.integer(0); });
        // A negative cache size counts KiB instead of pages: 65536 KiB are 64 MiB whatever the
        // page size. The earlier value is kept only when both the read and the change succeeded.
        if (current && db.execute_batch("PRAGMA cache_size=-65536")) // 64 MiB
            previous_ = *current;
    }
    // A copy would restore the setting a second time, possibly while the other object still relies
    // on the larger cache.
    LargerPageCache(LargerPageCache const&) = delete;
    LargerPageCache& operator=(LargerPageCache const&) = delete;
    ~LargerPageCache()
    {
        if (previous_)
            (void)db_.execute_batch("PRAGMA cache_size=" + std::to_string(*previous_));
    }

private:
    Database& db_;
    // Empty means that nothing was changed, so the destructor has nothing to restore.
    std::optional<std::int64_t> previous_;
};

// Runs a prepared statement once more with new values, bound in the order given to ?1, ?2 and so
// on. The reset comes first because SQLite refuses to bind to a statement that has been stepped
// and not reset. Binding and running share one call, so temporaries passed as values live until
// the row is written.
template <class... Values>
Result<void> run_again(Statement& statement, Values const&... values)
{
    TRY(statement.reset());
    TRY(statement.bind_all(values...));
    return statement.run();
}

} // namespace

std::string parsed_scan_json(ParsedNessusScan const& scan)
{
    using nlohmann::ordered_json;
    // The ordered variant writes keys in the order they are added here; the plain json type would
    // sort them by name.
    ordered_json hosts = ordered_json::array();
    for (auto const& host : scan.hosts) {
        ordered_json record = ordered_json::object();
        record["ip_address"] = optional_text_json(host.ip_address);
        record["hostname"] = optional_text_json(host.hostname);
        record["fqdn"] = optional_text_json(host.fqdn);
        record["operating_system"] = optional_text_json(host.operating_system);
        record["mac_address"] = optional_text_json(host.mac_address);
        record["netbios_name"] = optional_text_json(host.netbios_name);
        hosts.push_back(std::move(record));
    }
    ordered_json findings = ordered_json::array();
    for (auto const& finding : scan.findings) {
        ordered_json record = ordered_json::object();
        record["plugin_id"] = finding.plugin_id;
        record["plugin_name"] = finding.plugin_name;
        record["severity"] = finding.severity;
        record["description"] = finding.description;
        record["solution"] = finding.solution;
        record["plugin_output"] = optional_text_json(finding.plugin_output);
        // JSON has no notation for infinity or NaN, so such a score is written as null, just like
        // a missing one.
        record["cvss_score"] = finding.cvss_score && std::isfinite(*finding.cvss_score)
                                   ? ordered_json(*finding.cvss_score)
                                   : ordered_json();
        record["cvss_vector"] = optional_text_json(finding.cvss_vector);
        record["cve_references"] = finding.cve_references;
        record["see_also"] = finding.see_also;
        ordered_json affected = ordered_json::array();
        // Each affected host is an array read by position: host, port, protocol, service.
        for (auto const& entry : finding.affected_hosts)
            affected.push_back(ordered_json::array({entry.host, entry.port, entry.protocol, entry.service}));
        record["affected_hosts"] = std::move(affected);
        findings.push_back(std::move(record));
    }
    ordered_json document = ordered_json::object();
    document["scan_name"] = scan.scan_name;
    document["hosts"] = std::move(hosts);
    document["findings"] = std::move(findings);
    // Compact output with non-ASCII characters left as UTF-8. Invalid UTF-8 is replaced by U+FFFD;
    // the default handler would throw and lose the whole document over one bad byte.
    return document.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

Result<JsonText> parse_nessus_file(ParseNessusFileArgs const& args)
{
    auto file = NessusFile::open(args.file_path);
    TRY(file.check_size());
    log_event(LogLevel::Info, target_findings, "Parsing Nessus file",
              {field("command", "parse_nessus_file"), field("file_size", file.size())});
    auto const started = Clock::now();
    auto const scan = TRY(file.read_and_parse());
    log_event(LogLevel::Info, target_findings, "Nessus file parsed",
              {field("command", "parse_nessus_file"), field("host_count", scan.hosts.size()),
               field("finding_count", scan.findings.size()), field("duration_ms", elapsed_ms(started))});
    // The JSON library reports failure by throwing, which is turned into an error result here like
    // the other failures of the command.
    try {
        return JsonText{parsed_scan_json(scan)};
    } catch (nlohmann::json::exception const& error) {
        return Error(error.what());
    }
}

Result<std::string> import_nessus_scan(AppState& state, ImportNessusScanArgs const& args)
{
    auto file = NessusFile::open(args.file_path);
    TRY(file.check_size());
    log_event(LogLevel::Info, target_findings, "Starting Nessus import",
              {field("command", "import_nessus_scan"), field("engagement_id", args.engagement_id),
               field("file_size", file.size())});
    auto const started = Clock::now();
    auto const scan = TRY(file.read_and_parse());
    log_event(LogLevel::Debug, target_findings, "Nessus file parsed for import",
              {field("host_count", scan.hosts.size()), field("finding_count", scan.findings.size())});

    // Parsing is done before the lock, so a large file never holds up the database.
    auto db = TRY(state.db.lock());
    return store_parsed_scan(*db, scan, args, started);
}

// The caller must hold the database lock for the whole call. Answers the id of the new scan.
Result<std::string> store_parsed_scan(Database& db, ParsedNessusScan const& scan,
                                      ImportNessusScanArgs const& args,
                                      std::chrono::steady_clock::time_point started)
{
    // One time for every row, so the whole import shares the same creation and update time.
    auto const now = command_timestamp_now();
    auto const scan_id = new_uuid_v4();
    // A name given by the caller wins even when it is empty; the file's own name serves only when
    // none was given.
    std::string const& name = args.scan_name ? *args.scan_name : scan.scan_name;

    // Declared before the transaction, hence destroyed after it: the old cache size returns only
    // once the transaction object is gone.
    LargerPageCache const cache(db);
    auto transaction = TRY(Transaction::begin(db));
    // The four inserts are prepared once and rerun for each row, which spares parsing the same SQL
    // for every host, finding and link.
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

    // The stored counts are the sizes of the parsed lists. They match the rows, since each host
    // and each finding below gets one, even where host names repeat.
    TRY(run_again(insert_scan, scan_id, args.engagement_id, name, args.file_path, count(scan.hosts.size()),
                  count(scan.findings.size()), now, now));

    // Two hosts with one report name: the links go to the later host.
    std::unordered_map<std::string_view, std::string> host_ids;
    // The keys are views into the parsed hosts' report names, so the scan must outlive this map
    // and stay unchanged.
    host_ids.reserve(scan.hosts.size());
    for (auto const& host : scan.hosts) {
        auto host_id = new_uuid_v4();
        TRY(run_again(insert_host, host_id, scan_id, host.ip_address, host.hostname, host.fqdn,
                      host.operating_system, host.mac_address, host.netbios_name, now, now));
        host_ids.insert_or_assign(host.report_name, std::move(host_id));
    }

    for (auto const& finding : scan.findings) {
        auto const finding_id = new_uuid_v4();
        // The plugin name is bound twice, as the plugin's name and as the finding's original
        // title.
        TRY(run_again(insert_finding, finding_id, scan_id, finding.plugin_id, finding.plugin_name,
                      finding.plugin_name, finding.description, finding.solution, finding.severity,
                      finding.cvss_score, finding.cvss_vector, joined_cves(finding.cve_references),
                      finding.plugin_output, now, now));
        for (auto const& entry : finding.affected_hosts) {
            auto const host = host_ids.find(entry.host);
            // A finding may name a host that has no entry of its own in the file. Only that link
            // is skipped; the finding and its other links are still stored.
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
