/*
 * Reads, edits and compares the findings stored in the database. Commands that reach the database
 * take its lock first and keep it in a local until they return, so their statements run under one
 * lock. Reads pass a layout to the query helpers and turn the records into JSON text; edits run
 * UPDATE statements stamped with the time from the state's clock. The same layouts build the
 * record shapes that describe the answers, so a column changed in a layout changes both the query
 * and the described shape. TRY returns early with the error when a step fails.
 */
#include "commands/findings/findings.hpp"

#include "commands/support/json_records.hpp"
#include "commands/scans/nessus_import.hpp"
#include "core/timestamp.hpp"
#include "db/database.hpp"
#include "logging/logger.hpp"

#include <limits>
#include <string_view>
#include <unordered_set>

namespace orvanta {

namespace {

// Each row gives the JSON key, the SQL expression it is read from and how the value is converted.
// Long texts such as descriptions and plugin output are left to the detail layout, which keeps a
// scan's list small.
RecordLayout const finding_list_layout{
    "finding in a list",
    "FROM finding",
    {
        {"id", "id", ColumnKind::Text},
        {"scanId", "scan_id", ColumnKind::Text},
        {"pluginId", "plugin_id", ColumnKind::OptionalText},
        {"pluginName", "plugin_name", ColumnKind::OptionalText},
        {"originalTitle", "original_title", ColumnKind::OptionalText},
        {"consultantTitle", "consultant_title", ColumnKind::OptionalText},
        {"originalSeverity", "original_severity", ColumnKind::Integer},
        {"consultantSeverity", "consultant_severity", ColumnKind::OptionalInteger},
        {"cvssScore", "cvss_score", ColumnKind::OptionalReal},
        {"cveReferences", "cve_references", ColumnKind::OptionalText},
        {"isReviewed", "is_reviewed", ColumnKind::Flag},
        {"isDismissed", "is_dismissed", ColumnKind::Flag},
        {"createdAt", "created_at", ColumnKind::Text},
        {"triageStatus", "triage_status", ColumnKind::OptionalText},
        {"isCustom", "is_custom", ColumnKind::Flag},
    },
};

// Original and consultant values travel side by side, unmerged, so the receiver can tell an
// override from the scanned value; the comparison layout merges them instead.
RecordLayout const finding_detail_layout{
    "finding in full",
    "FROM finding",
    {
        {"id", "id", ColumnKind::Text},
        {"scanId", "scan_id", ColumnKind::Text},
        {"pluginId", "plugin_id", ColumnKind::OptionalText},
        {"pluginName", "plugin_name", ColumnKind::OptionalText},
        {"originalTitle", "original_title", ColumnKind::OptionalText},
        {"consultantTitle", "consultant_title", ColumnKind::OptionalText},
        {"originalDescription", "original_description", ColumnKind::OptionalText},
        {"consultantDescription", "consultant_description", ColumnKind::OptionalText},
        {"originalSolution", "original_solution", ColumnKind::OptionalText},
        {"consultantSolution", "consultant_solution", ColumnKind::OptionalText},
        {"originalSeverity", "original_severity", ColumnKind::Integer},
        {"consultantSeverity", "consultant_severity", ColumnKind::OptionalInteger},
        {"cvssScore", "cvss_score", ColumnKind::OptionalReal},
        {"cvssVector", "cvss_vector", ColumnKind::OptionalText},
        {"cveReferences", "cve_references", ColumnKind::OptionalText},
        {"pluginOutput", "plugin_output", ColumnKind::OptionalText},
        {"isReviewed", "is_reviewed", ColumnKind::Flag},
        {"isDismissed", "is_dismissed", ColumnKind::Flag},
        {"dismissedRationale", "dismissed_rationale", ColumnKind::OptionalText},
        {"notes", "notes", ColumnKind::OptionalText},
        {"triageStatus", "triage_status", ColumnKind::OptionalText},
        {"triagePriority", "triage_priority", ColumnKind::OptionalText},
        {"triageNotes", "triage_notes", ColumnKind::OptionalText},
        {"riskNote", "risk_note", ColumnKind::OptionalText},
        {"emailedAt", "emailed_at", ColumnKind::OptionalText},
        {"emailedBy", "emailed_by", ColumnKind::OptionalText},
        {"emailedTo", "emailed_to", ColumnKind::OptionalText},
        {"assigneeId", "assignee_id", ColumnKind::OptionalText},
        {"isCustom", "is_custom", ColumnKind::Flag},
    },
};

// One record per finding_host link, not per host: a host linked on ports 80 and 443 appears twice
// here, while the comparison's hostCount counts it once. The inner join leaves out a link whose
// host row is gone.
RecordLayout const affected_host_layout{
    "affected host",
    "FROM finding_host fh JOIN host h ON fh.host_id = h.id",
    {
        {"ipAddress", "h.ip_address", ColumnKind::OptionalText},
        {"hostname", "h.hostname", ColumnKind::OptionalText},
        {"fqdn", "h.fqdn", ColumnKind::OptionalText},
        {"operatingSystem", "h.operating_system", ColumnKind::OptionalText},
        {"port", "fh.port", ColumnKind::OptionalText},
        {"protocol", "fh.protocol", ColumnKind::OptionalText},
        {"serviceName", "fh.service_name", ColumnKind::OptionalText},
    },
};

// A finding as the comparison of two scans sees it: its effective title and severity, and on how many
// distinct hosts it was found.
RecordLayout const comparison_item_layout{
    "comparison item",
    "FROM finding f",
    {
        {"pluginId", "f.plugin_id", ColumnKind::Text},
        {"title", "COALESCE(f.consultant_title, f.original_title, f.plugin_name) AS title",
         ColumnKind::OptionalText},
        {"severity", "COALESCE(f.consultant_severity, f.original_severity) AS severity", ColumnKind::Integer},
        // Counted per finding of this scan, from the index on (finding_id, host_id): grouping the whole
        // of finding_host first read every link of every scan.
        {"hostCount",
         "(SELECT COUNT(DISTINCT fh.host_id) FROM finding_host fh WHERE fh.finding_id = f.id) AS host_count",
         ColumnKind::Integer},
        {"findingId", "f.id", ColumnKind::Text},
        {"scanId", "f.scan_id", ColumnKind::Text},
    },
};

// Used for both scans, so the two sides are filtered alike. The NOT NULL test is needed because
// the comparison matches by plugin id and reads it as a string, which would throw on a JSON null.
// Ordering uses the aliases, hence the effective severity and title. Dismissed findings are
// included.
constexpr char const* comparison_items_clauses =
    "WHERE f.scan_id = ?1 AND f.is_deleted = 0 AND f.plugin_id IS NOT NULL ORDER BY severity DESC, title ASC";

// Just enough to name the two compared scans and to fetch their findings by id.
RecordLayout const scan_header_layout{
    "scan header",
    "FROM scan",
    {
        {"id", "id", ColumnKind::Text},
        {"name", "name", ColumnKind::Text},
    },
};

// Collects the distinct plugin ids; findings that share one collapse into a single entry, which is
// enough for a membership test.
std::unordered_set<std::string> plugin_ids_of(nlohmann::json const& items)
{
    std::unordered_set<std::string> ids;
    ids.reserve(items.size());
    for (auto const& item : items)
        ids.insert(item["pluginId"].get<std::string>());
    return ids;
}

// Keeps the items whose plugin id is in the other scan when `in_other` is true, and those whose id
// is not when it is false. Order is preserved, and items sharing a plugin id are all kept or all
// dropped together.
nlohmann::json items_where(nlohmann::json const& items, std::unordered_set<std::string> const& other,
                           bool in_other)
{
    nlohmann::json kept = nlohmann::json::array();
    for (auto const& item : items) {
        if (other.contains(item["pluginId"].get<std::string>()) == in_other)
            kept.push_back(item);
    }
    return kept;
}

// The UPDATE of one bulk action, bound with the time and the id ("change_severity": the severity, the
// time and the id).
std::optional<std::string_view> bulk_statement(std::string const& action)
{
    if (action == "mark_reviewed")
        return "UPDATE finding SET is_reviewed = 1, is_dismissed = 0, updated_at = ?1 WHERE id = ?2";
    if (action == "dismiss")
        return "UPDATE finding SET is_dismissed = 1, dismissed_rationale = NULL, updated_at = ?1 WHERE id = "
               "?2";
    if (action == "reset")
        return "UPDATE finding SET is_reviewed = 0, is_dismissed = 0, updated_at = ?1 WHERE id = ?2";
    if (action == "change_severity")
        return "UPDATE finding SET consultant_severity = ?1, updated_at = ?2 WHERE id = ?3";
    // The names above match exactly, including case; the caller turns an empty result into its
    // "Unknown bulk action" error.
    return std::nullopt;
}

RecordShape const affected_host_record{{affected_host_layout}};
RecordShape const comparison_item_record{{comparison_item_layout}};

} // namespace

RecordShape const finding_summary_record{{finding_list_layout}};
RecordShape const finding_detail_record{{finding_detail_layout}, {{"affectedHosts", &affected_host_record}}};
// These keys have to match the ones get_scan_comparison puts into its object, since that object is
// assembled by hand and not by one layout.
RecordShape const scan_comparison_record{
    {"newScanName"},
    {"prevScanName"},
    {"new", &comparison_item_record},
    {"persistent", &comparison_item_record},
    {"remediated", &comparison_item_record},
};

Result<JsonText> get_findings(AppState& state, GetFindingsArgs const& args)
{
    auto db = TRY(state.db.lock());
    // Sorting is by the original severity, so a consultant override changes what a row shows but
    // not where it stands.
    return to_json_text(TRY(query_records(*db, finding_list_layout,
                                          "WHERE scan_id = ?1 AND is_deleted = 0 "
                                          "ORDER BY original_severity DESC, plugin_name ASC",
                                          params(args.scan_id))));
}

Result<JsonText> get_finding(AppState& state, SingleFindingArgs const& args)
{
    auto db = TRY(state.db.lock());
    // Runs before the host query, so an unknown id fails here and no answer with only hosts is
    // built.
    auto finding = TRY(query_record(*db, finding_detail_layout, "WHERE id = ?1", params(args.finding_id)));
    // The key has to match the nested entry in finding_detail_record.
    finding["affectedHosts"] =
        TRY(query_records(*db, affected_host_layout, "WHERE fh.finding_id = ?1 ORDER BY h.ip_address ASC",
                          params(args.finding_id)));
    return to_json_text(finding);
}

Result<void> update_finding(AppState& state, UpdateFindingArgs const& args)
{
    auto db = TRY(state.db.lock());
    auto const now = command_timestamp_now(state.clock);
    // The original columns are not touched, so clearing an override lets the comparison's COALESCE
    // fall back to the scanned value. All four are written each time: a caller changing only the
    // title must send the other three as well, or they are lost.
    return execute(*db,
                   "UPDATE finding SET consultant_title = ?1, consultant_description = ?2, "
                   "consultant_solution = ?3, consultant_severity = ?4, updated_at = ?5 WHERE id = ?6",
                   params(args.consultant_title, args.consultant_description, args.consultant_solution,
                          args.consultant_severity, now, args.finding_id));
}

Result<void> dismiss_finding(AppState& state, DismissFindingArgs const& args)
{
    auto db = TRY(state.db.lock());
    auto const now = command_timestamp_now(state.clock);
    // The rationale is overwritten on each call, so dismissing again without one does not keep the
    // earlier text.
    return execute(*db,
                   "UPDATE finding SET is_dismissed = 1, dismissed_rationale = ?1, is_reviewed = 0, "
                   "updated_at = ?2 WHERE id = ?3",
                   params(args.rationale, now, args.finding_id));
}

Result<void> undismiss_finding(AppState& state, SingleFindingArgs const& args)
{
    auto db = TRY(state.db.lock());
    auto const now = command_timestamp_now(state.clock);
    return execute(
        *db, "UPDATE finding SET is_dismissed = 0, dismissed_rationale = NULL, updated_at = ?1 WHERE id = ?2",
        params(now, args.finding_id));
}

Result<void> save_finding_notes(AppState& state, SaveFindingNotesArgs const& args)
{
    auto db = TRY(state.db.lock());
    auto const now = command_timestamp_now(state.clock);
    // Replaces the notes as a whole; nothing is merged with the earlier text.
    return execute(*db, "UPDATE finding SET notes = ?1, updated_at = ?2 WHERE id = ?3",
                   params(args.notes, now, args.finding_id));
}

Result<void> mark_finding_reviewed(AppState& state, SingleFindingArgs const& args)
{
    auto db = TRY(state.db.lock());
    auto const now = command_timestamp_now(state.clock);
    // The new value depends on the stored one, so the read and the write share one lock; otherwise
    // two toggles could both read the same state and one would be lost. A stored 0 is written back
    // as 1, and a second call returns it to 0.
    bool const reviewed = TRY(query_one(*db, "SELECT is_reviewed FROM finding WHERE id = ?1",
                                        params(args.finding_id), [](Statement& row) { return row.flag(0); }));
    return execute(*db, "UPDATE finding SET is_reviewed = ?1, updated_at = ?2 WHERE id = ?3",
                   params(!reviewed, now, args.finding_id));
}

Result<std::int64_t> parse_bulk_severity(std::string_view text)
{
    if (text.empty())
        return Error("cannot parse integer from empty string");
    bool const negative = text[0] == '-';
    std::string_view digits = text;
    if (text[0] == '+' || text[0] == '-')
        digits.remove_prefix(1);
    // A lone "+" or "-" ends here, with a different text from that of an empty string.
    if (digits.empty())
        return Error("invalid digit found in string");
    // Digit by digit, so the first fault met decides the text: an overflow before a bad character
    // reports the overflow.
    std::int64_t value = 0;
    for (char const c : digits) {
        if (c < '0' || c > '9')
            return Error("invalid digit found in string");
        int const digit = c - '0';
        if (negative) {
            // Negative numbers are built downwards because the minimum has no positive
            // counterpart: "-12" goes 0, -1, -12. The test runs before the multiplication, as
            // signed overflow is undefined. Division truncates toward zero, so at
            // -922337203685477580 a next digit 8 passes and gives exactly the minimum, while 9
            // raises the bound to -922337203685477579 and fails.
            if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10)
                return Error("number too small to fit in target type");
            value = value * 10 - digit;
        } else {
            // The mirror of the negative test: at 922337203685477580 a next digit 7 still fits and
            // gives the maximum, while 8 is refused.
            if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
                return Error("number too large to fit in target type");
            value = value * 10 + digit;
        }
    }
    return value;
}

Result<void> bulk_update_findings(AppState& state, BulkUpdateFindingsArgs const& args)
{
    log_event(LogLevel::Debug, target_findings, "Bulk update findings",
              {field("command", "bulk_update_findings"), field("action", args.action),
               field("count", args.finding_ids.size())});
    // An empty list succeeds before the action or its value is looked at, so even an unknown
    // action passes here, and no lock or transaction is taken.
    if (args.finding_ids.empty())
        return {};

    auto db = TRY(state.db.lock());
    // Read once, so all findings of one bulk change carry the same update time.
    auto const now = command_timestamp_now(state.clock);
    // Declared after the lock, so on an early return it is destroyed while the lock is still held.
    // Every error below leaves before the commit.
    auto transaction = TRY(Transaction::begin(*db));

    // Set only for "change_severity", and later decides which bindings are used. For other actions
    // a supplied value is ignored and never parsed.
    std::optional<std::int64_t> severity;
    if (args.action == "change_severity") {
        if (!args.value)
            return Error("value required for change_severity");
        severity = TRY(parse_bulk_severity(*args.value));
    }
    auto const sql = bulk_statement(args.action);
    if (!sql)
        return Error("Unknown bulk action: " + args.action);

    // Prepared once and run again for each id, which spares parsing the same SQL for every
    // finding.
    auto update = TRY(db->prepare(*sql));
    for (auto const& id : args.finding_ids) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
        // has to come before the binding.
        TRY(update.reset());
        // The severity statement takes three parameters with the severity first; the others take
        // two. This choice has to stay in step with the SQL in bulk_statement.
        if (severity)
            TRY(update.bind_all(*severity, now, id));
        else
            TRY(update.bind_all(now, id));
        TRY(update.run());
    }
    return transaction.commit();
}

Result<JsonText> get_scan_comparison(AppState& state, ScanComparisonArgs const& args)
{
    auto db = TRY(state.db.lock());
    // Newest first, so index 0 is the latest scan and index 1 the one before it; older scans play
    // no part.
    auto const scans = TRY(query_records(*db, scan_header_layout,
                                         "WHERE engagement_id = ?1 AND is_deleted = 0 "
                                         "ORDER BY created_at DESC LIMIT 2",
                                         params(args.engagement_id)));
    if (scans.size() < 2)
        return Error("Need at least two scans to compare.");
    auto const latest_scan = scans[0]["id"].get<std::string>();
    auto const previous_scan = scans[1]["id"].get<std::string>();

    auto const latest =
        TRY(query_records(*db, comparison_item_layout, comparison_items_clauses, params(latest_scan)));
    auto const previous =
        TRY(query_records(*db, comparison_item_layout, comparison_items_clauses, params(previous_scan)));
    // Sets are built from both sides because each scan is tested against the other: previous ids
    // split the latest findings, latest ids pick out what has disappeared.
    auto const latest_ids = plugin_ids_of(latest);
    auto const previous_ids = plugin_ids_of(previous);

    nlohmann::json comparison = nlohmann::json::object();
    comparison["newScanName"] = scans[0]["name"];
    comparison["prevScanName"] = scans[1]["name"];
    // With plugins A and B in the latest scan and B and C in the previous one, A is new, B
    // persistent and C remediated.
    comparison["new"] = items_where(latest, previous_ids, false);
    // Persistent items come from the latest scan, so their title, severity and host count are the
    // current ones, and a changed severity still counts as persistent.
    comparison["persistent"] = items_where(latest, previous_ids, true);
    // Taken from the previous scan, the only one that holds these plugin ids, so findingId and
    // scanId point to the older records.
    comparison["remediated"] = items_where(previous, latest_ids, false);
    return to_json_text(comparison);
}

} // namespace orvanta
