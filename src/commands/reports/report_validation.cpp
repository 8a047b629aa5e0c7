/*
 * Checks the stored rows of one or more scans for consistency and answers a JSON verdict.
 * validate_report_data takes the database lock, lets scans_to_check settle the list of scan ids,
 * runs check_scan on each and, for several scans of an engagement, check_across_scans. The checks
 * append to one shared Issues object, and check_severities also fills a shared set of finding ids
 * for the summary. A problem found in the data becomes an issue and the checking goes on, while a
 * query that fails ends the whole call with its error.
 */
#include "commands/reports/report_validation.hpp"

#include "commands/reports/report_queries.hpp"
#include "commands/reports/report_rows.hpp"
#include "commands/support/json_records.hpp"
#include "db/database.hpp"
#include "logging/logger.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_set>

namespace orvanta {
namespace {

// The two lists start as empty arrays rather than null, so a scan without problems still answers
// [] for both. Only the errors list decides whether the data is valid.
struct Issues {
    nlohmann::json errors = nlohmann::json::array();
    nlohmann::json warnings = nlohmann::json::array();

    void error(char const* code, std::string message) { add(errors, code, std::move(message), "error"); }
    void warning(char const* code, std::string message)
    {
        add(warnings, code, std::move(message), "warning");
    }

private:
    // Both lists hold issues of the same three keys; the severity text repeats which list an issue
    // is in, so an issue can be read on its own.
    static void add(nlohmann::json& list, char const* code, std::string message, char const* severity)
    {
        list.push_back(
            nlohmann::json{{"code", code}, {"message", std::move(message)}, {"severity", severity}});
    }
};

void log_skipped(std::string const& message)
{
    log_event(LogLevel::Warn, target_reports, message);
}

std::string decimal(std::int64_t value)
{
    return std::to_string(value);
}

// Reads one integer from a statement whose sole parameter is the scan id. It serves both COUNT(*)
// queries, where no matching rows simply means 0, and the counts recorded in the scan row.
Result<std::int64_t> count_of_scan(Database& db, std::string_view sql, std::string const& scan_id)
{
    return query_one(db, sql, params(scan_id), [](Statement& row) { return row.integer(0); });
}

// A scan_id wins over the other two arguments. Without it an engagement_id is required, even when
// scan_ids are given.
Result<std::vector<std::string>> scans_to_check(Database& db, ValidateReportDataArgs const& args)
{
    if (args.scan_id)
        return std::vector<std::string>{*args.scan_id};
    if (!args.engagement_id)
        return Error("Either scan_id or engagement_id + scan_ids must be provided");
    std::vector<std::string> ids;
    if (args.scan_ids && !args.scan_ids->empty()) {
        ids = *args.scan_ids;
    } else {
        ids = TRY(query_list(
            db, "SELECT id FROM scan WHERE engagement_id = ?1 AND is_deleted = 0",
            params(*args.engagement_id), [](Statement& row) { return row.text(0); },
            [](Error const& reason) { log_skipped("Skipped unparseable scan row: " + reason.message); }));
    }
    // Callers rely on at least one id: the first scan triggers the foreign-key check, and the IN
    // lists are built from the number of ids. This can only happen on the query path, since an
    // empty scan_ids has already been replaced by the query.
    if (ids.empty())
        return Error("No scans found to validate");
    return ids;
}

struct SeverityRow {
    std::string id;
    std::int64_t original;
    std::optional<std::int64_t> consultant;
};

Result<SeverityRow> read_severity_row(Statement& row)
{
    // Read before the braces: a failure inside them would leave the id undestroyed.
    auto id = TRY(row.text(0));
    auto const original = TRY(row.integer(1));
    auto const consultant = TRY(row.optional_integer(2));
    return SeverityRow{std::move(id), original, consultant};
}

// Looks at active findings only, those neither deleted nor dismissed, so checked counts no others.
// A row that cannot be read is missing from checked too, but leaves a warning in the answer.
Result<void> check_severities(Database& db, std::string const& scan_id, Issues& issues,
                              std::unordered_set<std::string>& checked)
{
    auto const rows = TRY(query_list(
        db,
        "SELECT id, original_severity, consultant_severity FROM finding "
        "WHERE scan_id = ?1 AND is_deleted = 0 AND is_dismissed = 0",
        params(scan_id), read_severity_row, [&](Error const& reason) {
            log_skipped("Skipped unparseable finding row in severity check: " + reason.message);
            issues.warning("WARN_SKIPPED_ROW", "Skipped unparseable finding row in scan " + scan_id +
                                                   " during severity check: " + reason.message);
        }));
    // Both ends are valid: 0 and 4 pass, -1 and 5 do not.
    auto const out_of_range = [](std::int64_t severity) { return severity < 0 || severity > 4; };
    for (auto const& row : rows) {
        // Recorded before the range checks, so a finding with a bad severity still counts as
        // checked.
        checked.insert(row.id);
        if (out_of_range(row.original))
            issues.error("ERR_SEVERITY_RANGE", "Finding " + row.id + " has original_severity " +
                                                   decimal(row.original) + " (expected 0-4)");
        // Independent of the check above: a finding with original severity 7 and consultant
        // severity 5 gives two errors. A finding without a consultant severity is skipped here.
        if (row.consultant && out_of_range(*row.consultant))
            issues.error("ERR_SEVERITY_RANGE", "Finding " + row.id + " has consultant_severity " +
                                                   decimal(*row.consultant) + " (expected 0-4)");
    }
    return {};
}

// The foreign-key check of the rows a report reads, once per call for all the scans it checks: one
// error for all of them. It counts what `PRAGMA foreign_key_check` would count of these scans' rows
// (one violation per broken reference) without reading any other scan's rows: a link of the scans'
// hosts to a finding that is gone and a link of their findings to a host that is gone. The findings
// and hosts themselves name a scan that exists, the one being checked.
Result<void> check_foreign_keys(Database& db, std::vector<std::string> const& ids, Issues& issues)
{
    // The placeholders are numbered, so the same list can stand twice in the statement while the
    // ids are bound once. For three scans it covers parameters 1 to 3 in both places.
    auto const in_scans = "(" + numbered_placeholders(1, ids.size()) + ")";
    // NOT EXISTS looks for the bare row and ignores is_deleted: a finding that is only marked
    // deleted still satisfies the foreign key. The orphan check in check_scan is stricter and
    // counts such links.
    auto const violations = TRY(query_one(
        db,
        "SELECT (SELECT COUNT(*) FROM host h JOIN finding_host fh ON fh.host_id = h.id WHERE h.scan_id IN " +
            in_scans +
            " AND NOT EXISTS (SELECT 1 FROM finding f WHERE f.id = fh.finding_id)) + "
            "(SELECT COUNT(*) FROM finding f JOIN finding_host fh ON fh.finding_id = f.id WHERE f.scan_id "
            "IN " +
            in_scans + " AND NOT EXISTS (SELECT 1 FROM host h WHERE h.id = fh.host_id))",
        TextListParams(ids), [](Statement& row) { return row.integer(0); }));
    if (violations > 0)
        issues.error("ERR_FK_VIOLATION",
                     std::to_string(violations) + " foreign key violation(s) in tables: finding_host");
    return {};
}

// One scan's checks; answers the number of its host rows.
Result<std::int64_t> check_scan(Database& db, std::vector<std::string> const& ids, std::size_t index,
                                Issues& issues, std::unordered_set<std::string>& checked)
{
    // The whole list and an index are passed instead of one id because the first scan also runs
    // the check that covers all of them.
    auto const& scan_id = ids[index];
    TRY(check_severities(db, scan_id, issues, checked));

    auto const recorded_hosts = TRY(count_of_scan(db, "SELECT host_count FROM scan WHERE id = ?1", scan_id));
    auto const hosts = TRY(count_of_scan(db, "SELECT COUNT(*) FROM host WHERE scan_id = ?1", scan_id));
    if (recorded_hosts != hosts)
        issues.warning("WARN_HOST_COUNT_MISMATCH", "Scan " + scan_id + " host_count is " +
                                                       decimal(recorded_hosts) +
                                                       " but actual host rows = " + decimal(hosts));

    auto const recorded_findings =
        TRY(count_of_scan(db, "SELECT finding_count FROM scan WHERE id = ?1", scan_id));
    auto const active = TRY(count_of_scan(
        db, "SELECT COUNT(*) FROM finding WHERE scan_id = ?1 AND is_deleted = 0 AND is_dismissed = 0",
        scan_id));
    auto const dismissed = TRY(count_of_scan(
        db, "SELECT COUNT(*) FROM finding WHERE scan_id = ?1 AND is_deleted = 0 AND is_dismissed = 1",
        scan_id));
    // Dismissed findings belong to the recorded count, deleted ones do not. With 10 recorded, 7
    // active and 2 dismissed, 10 is compared with 9 and a warning follows.
    if (recorded_findings != active + dismissed)
        issues.warning("WARN_FINDING_COUNT_MISMATCH",
                       "Scan " + scan_id + " finding_count is " + decimal(recorded_findings) +
                           " but actual finding rows = " + decimal(active + dismissed) +
                           " (active: " + decimal(active) + ", dismissed: " + decimal(dismissed) +
                           ", count may be stale after triage)");

    // Starts from this scan's hosts and counts their links whose finding is gone or marked
    // deleted.
    auto const without_finding = TRY(count_of_scan(db,
                                                   "SELECT COUNT(*) FROM finding_host fh "
                                                   "JOIN host h ON fh.host_id = h.id WHERE h.scan_id = ?1 "
                                                   "AND NOT EXISTS (SELECT 1 FROM finding f "
                                                   "WHERE f.id = fh.finding_id AND f.is_deleted = 0)",
                                                   scan_id));
    // The opposite direction has to start from the scan's findings: with the host row gone,
    // nothing on the host side tells which scan a link belonged to. The LEFT JOIN keeps such
    // links, with h.id NULL. Deleted and dismissed findings are included.
    auto const without_host =
        TRY(count_of_scan(db,
                          "SELECT COUNT(*) FROM finding_host fh "
                          "LEFT JOIN host h ON fh.host_id = h.id WHERE h.id IS NULL "
                          "AND fh.finding_id IN (SELECT id FROM finding WHERE scan_id = ?1)",
                          scan_id));
    if (without_finding > 0)
        issues.error("ERR_ORPHANED_FINDING_HOST",
                     "Scan " + scan_id + " has " + decimal(without_finding) +
                         " finding_host rows referencing non-existent or deleted findings");
    if (without_host > 0)
        issues.error("ERR_ORPHANED_FINDING_HOST", "Scan " + scan_id + " has " + decimal(without_host) +
                                                      " finding_host rows referencing non-existent hosts");

    // Runs with the first scan only, as one query already covers every id. Its error therefore
    // stands after the first scan's own errors and before those of the second.
    if (index == 0)
        TRY(check_foreign_keys(db, ids, issues));

    // The host and active-finding counts above, read under the same lock, stand for the empty-scan check.
    if (hosts == 0)
        issues.warning("WARN_EMPTY_HOSTS", "Scan " + scan_id + " has 0 hosts");
    // A scan whose findings are all dismissed gets this warning as well, although it has finding
    // rows.
    if (active == 0)
        issues.warning("WARN_EMPTY_FINDINGS", "Scan " + scan_id + " has 0 non-dismissed findings");

    // A finding counts as untitled only if all three names are NULL or empty; a plugin name alone
    // is enough to keep it out.
    auto const untitled = TRY(count_of_scan(db,
                                            "SELECT COUNT(*) FROM finding WHERE scan_id = ?1 "
                                            "AND is_deleted = 0 AND is_dismissed = 0 "
                                            "AND (original_title IS NULL OR original_title = '') "
                                            "AND (consultant_title IS NULL OR consultant_title = '') "
                                            "AND (plugin_name IS NULL OR plugin_name = '')",
                                            scan_id));
    if (untitled > 0)
        issues.warning(
            "WARN_EMPTY_TITLES",
            "Scan " + scan_id + " has " + decimal(untitled) +
                " finding(s) with no title (originalTitle, consultantTitle, and pluginName all empty)");
    // The rows actually counted, not the recorded host_count, go into the summary.
    return hosts;
}

// One plugin id with several active findings; finding_ids holds their ids joined by commas, which
// check_across_scans splits again.
struct DuplicatedPlugin {
    std::string plugin_id;
    std::int64_t count;
    std::string finding_ids;
};

Result<DuplicatedPlugin> read_duplicated_plugin(Statement& row)
{
    // Each value is read before the record is built: a failure inside an aggregate's braces would leave
    // the members already made undestroyed.
    auto plugin_id = TRY(row.text(0));
    auto const count = TRY(row.integer(1));
    auto finding_ids = TRY(row.text(2));
    return DuplicatedPlugin{std::move(plugin_id), count, std::move(finding_ids)};
}

// What the merge of several scans will fold together: plugins found more than once, with overrides, and
// the distinct addresses of their hosts.
Result<void> check_across_scans(Database& db, std::vector<std::string> const& ids, Issues& issues)
{
    auto const n = ids.size();
    // Shared by both queries so that they agree on which plugins are duplicated. Its columns carry
    // no table alias, so it belongs where finding is the innermost table; the outer part of the
    // second query spells the same conditions out with f.
    constexpr char const* active_plugin =
        "is_deleted = 0 AND is_dismissed = 0 AND plugin_id IS NOT NULL AND plugin_id != ''";
    auto const duplicated =
        TRY(query_list(db,
                       "SELECT plugin_id, COUNT(*) as cnt, GROUP_CONCAT(id, ',') as finding_ids FROM finding "
                       "WHERE scan_id IN (" +
                           numbered_placeholders(1, n) + ") AND " + active_plugin +
                           " GROUP BY plugin_id HAVING COUNT(*) > 1",
                       TextListParams(ids), read_duplicated_plugin, [](Error const& reason) {
                           // Unlike in the severity check, an unreadable row goes to the log
                           // alone, and its plugin takes no part in the override check.
                           log_skipped("Skipped unparseable dedup row: " + reason.message);
                       }));

    for (auto const& plugin : duplicated) {
        std::string_view rest = plugin.finding_ids;
        for (;;) {
            // Takes one id per round: from "a1,b2" the comma is at 2, "a1" is looked up and "b2"
            // remains. For the last id comma is npos, and substr then gives all that is left.
            auto const comma = rest.find(',');
            if (TRY(count_finding_overrides(db, rest.substr(0, comma))) >= 1) {
                issues.warning("WARN_DEDUP_OVERRIDE",
                               "Plugin " + plugin.plugin_id + " appears in " + decimal(plugin.count) +
                                   " scans with consultant overrides — dedup merge will "
                                   "consolidate");
                // One finding with an override is enough, so a plugin gets at most one such
                // warning.
                break;
            }
            // Must come before the prefix is removed: npos + 1 wraps to 0, which would leave rest
            // unchanged and repeat the last id forever.
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    if (duplicated.empty())
        return {};

    // Here the ids are bound twice, hence the 2: for three scans the outer list uses parameters 1
    // to 3 and the inner one 4 to 6. DISTINCT counts an address found in several scans once and
    // leaves out NULL addresses.
    auto const addresses = TRY(query_one(
        db,
        "SELECT COUNT(DISTINCT h.ip_address) FROM finding_host fh JOIN host h ON fh.host_id = h.id "
        "JOIN finding f ON fh.finding_id = f.id WHERE f.scan_id IN (" +
            numbered_placeholders(1, n) +
            ") AND f.is_deleted = 0 AND f.is_dismissed = 0 AND f.plugin_id IS NOT NULL AND f.plugin_id != '' "
            "AND f.plugin_id IN (SELECT plugin_id FROM finding WHERE scan_id IN (" +
            numbered_placeholders(n + 1, 2 * n) + ") AND " + active_plugin +
            " GROUP BY plugin_id HAVING COUNT(*) > 1)",
        TextListParams(ids, 2), [](Statement& row) { return row.integer(0); }));
    if (addresses > 0)
        issues.warning("WARN_DEDUP_HOST_COUNT",
                       decimal(addresses) + " unique hosts across " + std::to_string(duplicated.size()) +
                           " duplicated plugin IDs — dedup merge will consolidate host lists");
    return {};
}

// Lists the keys that Issues::add writes into each issue.
RecordShape const validation_issue_record{{"code"}, {"message"}, {"severity"}};
RecordShape const validation_summary_record{{"findingsChecked"}, {"hostsChecked"}, {"scansChecked"}};

} // namespace

// A const at namespace scope would be local to this file; the extern declaration in the header is
// what lets other files use it.
RecordShape const report_validation_record{
    {"valid"},
    {"errors", &validation_issue_record},
    {"warnings", &validation_issue_record},
    {"summary", &validation_summary_record},
};

Result<JsonText> validate_report_data(AppState& state, ValidateReportDataArgs const& args)
{
    // Held until the answer is built, so the counts compared with each other are not changed in
    // between by other users of this lock.
    auto db = TRY(state.db.lock());
    auto const ids = TRY(scans_to_check(*db, args));

    Issues issues;
    // One set for all scans, so a finding id is counted once however often it is met, whereas
    // hosts are summed scan by scan.
    std::unordered_set<std::string> checked_findings;
    std::int64_t hosts_checked = 0;
    std::int64_t scans_checked = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        hosts_checked += TRY(check_scan(*db, ids, i, issues, checked_findings));
        ++scans_checked;
    }
    // Folding findings together takes at least two scans, so an engagement with a single scan
    // skips this.
    if (!args.scan_id && args.engagement_id && ids.size() >= 2)
        TRY(check_across_scans(*db, ids, issues));

    nlohmann::json result = nlohmann::json::object();
    // Has to be read before the list is moved out on the next line: a moved-from JSON value is
    // null, which counts as empty, and the answer would then be valid whatever was found.
    result["valid"] = issues.errors.empty();
    result["errors"] = std::move(issues.errors);
    result["warnings"] = std::move(issues.warnings);
    result["summary"] = nlohmann::json{{"findingsChecked", checked_findings.size()},
                                       {"hostsChecked", hosts_checked},
                                       {"scansChecked", scans_checked}};
    return to_json_text(result);
}

} // namespace orvanta
