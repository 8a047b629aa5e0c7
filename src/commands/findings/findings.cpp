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

RecordLayout const& finding_list_layout()
{
    static RecordLayout const layout{
        {"id", ColumnKind::Text},
        {"scanId", ColumnKind::Text},
        {"pluginId", ColumnKind::OptionalText},
        {"pluginName", ColumnKind::OptionalText},
        {"originalTitle", ColumnKind::OptionalText},
        {"consultantTitle", ColumnKind::OptionalText},
        {"originalSeverity", ColumnKind::Integer},
        {"consultantSeverity", ColumnKind::OptionalInteger},
        {"cvssScore", ColumnKind::OptionalReal},
        {"cveReferences", ColumnKind::OptionalText},
        {"isReviewed", ColumnKind::Flag},
        {"isDismissed", ColumnKind::Flag},
        {"createdAt", ColumnKind::Text},
        {"triageStatus", ColumnKind::OptionalText},
        {"isCustom", ColumnKind::Flag},
    };
    return layout;
}

RecordLayout const& finding_detail_layout()
{
    static RecordLayout const layout{
        {"id", ColumnKind::Text},
        {"scanId", ColumnKind::Text},
        {"pluginId", ColumnKind::OptionalText},
        {"pluginName", ColumnKind::OptionalText},
        {"originalTitle", ColumnKind::OptionalText},
        {"consultantTitle", ColumnKind::OptionalText},
        {"originalDescription", ColumnKind::OptionalText},
        {"consultantDescription", ColumnKind::OptionalText},
        {"originalSolution", ColumnKind::OptionalText},
        {"consultantSolution", ColumnKind::OptionalText},
        {"originalSeverity", ColumnKind::Integer},
        {"consultantSeverity", ColumnKind::OptionalInteger},
        {"cvssScore", ColumnKind::OptionalReal},
        {"cvssVector", ColumnKind::OptionalText},
        {"cveReferences", ColumnKind::OptionalText},
        {"pluginOutput", ColumnKind::OptionalText},
        {"isReviewed", ColumnKind::Flag},
        {"isDismissed", ColumnKind::Flag},
        {"dismissedRationale", ColumnKind::OptionalText},
        {"notes", ColumnKind::OptionalText},
        {"triageStatus", ColumnKind::OptionalText},
        {"triagePriority", ColumnKind::OptionalText},
        {"triageNotes", ColumnKind::OptionalText},
        {"riskNote", ColumnKind::OptionalText},
        {"emailedAt", ColumnKind::OptionalText},
        {"emailedBy", ColumnKind::OptionalText},
        {"emailedTo", ColumnKind::OptionalText},
        {"assigneeId", ColumnKind::OptionalText},
        {"isCustom", ColumnKind::Flag},
    };
    return layout;
}

RecordLayout const& affected_host_layout()
{
    static RecordLayout const layout{
        {"ipAddress", ColumnKind::OptionalText},   {"hostname", ColumnKind::OptionalText},
        {"fqdn", ColumnKind::OptionalText},        {"operatingSystem", ColumnKind::OptionalText},
        {"port", ColumnKind::OptionalText},        {"protocol", ColumnKind::OptionalText},
        {"serviceName", ColumnKind::OptionalText},
    };
    return layout;
}

RecordLayout const& comparison_item_layout()
{
    static RecordLayout const layout{
        {"pluginId", ColumnKind::Text},    {"title", ColumnKind::OptionalText},
        {"severity", ColumnKind::Integer}, {"hostCount", ColumnKind::Integer},
        {"findingId", ColumnKind::Text},   {"scanId", ColumnKind::Text},
    };
    return layout;
}

constexpr char const* comparison_items_sql =
    "SELECT f.plugin_id, COALESCE(f.consultant_title, f.original_title, f.plugin_name) AS title, "
    "COALESCE(f.consultant_severity, f.original_severity) AS severity, COALESCE(hc.host_count, 0) AS "
    "host_count, "
    "f.id, f.scan_id FROM finding f "
    "LEFT JOIN (SELECT finding_id, COUNT(DISTINCT host_id) AS host_count FROM finding_host GROUP BY "
    "finding_id) hc "
    "ON hc.finding_id = f.id "
    "WHERE f.scan_id = ?1 AND f.is_deleted = 0 AND f.plugin_id IS NOT NULL "
    "ORDER BY severity DESC, title ASC";

struct ScanHeader {
    std::string id;
    std::string name;
};

Result<ScanHeader> read_scan_header(Statement& row)
{
    auto id = TRY(row.text(0));
    auto name = TRY(row.text(1));
    return ScanHeader{std::move(id), std::move(name)};
}

std::unordered_set<std::string> plugin_ids_of(nlohmann::json const& items)
{
    std::unordered_set<std::string> ids;
    ids.reserve(items.size());
    for (auto const& item : items)
        ids.insert(item["pluginId"].get<std::string>());
    return ids;
}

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
    return std::nullopt;
}

} // namespace

Result<JsonText> get_findings(AppState& state, GetFindingsArgs const& args)
{
    auto db = TRY(state.db.lock());
    auto list =
        TRY(query_records(*db,
                          "SELECT id, scan_id, plugin_id, plugin_name, original_title, consultant_title, "
                          "original_severity, consultant_severity, cvss_score, cve_references, "
                          "is_reviewed, is_dismissed, created_at, triage_status, is_custom FROM finding "
                          "WHERE scan_id = ?1 AND is_deleted = 0 "
                          "ORDER BY original_severity DESC, plugin_name ASC",
                          params(args.scan_id), finding_list_layout()));
    return to_json_text(list);
}

Result<JsonText> get_finding(AppState& state, SingleFindingArgs const& args)
{
    auto db = TRY(state.db.lock());
    auto finding = TRY(query_record(
        *db,
        "SELECT id, scan_id, plugin_id, plugin_name, original_title, consultant_title, original_description, "
        "consultant_description, original_solution, consultant_solution, original_severity, "
        "consultant_severity, cvss_score, cvss_vector, cve_references, plugin_output, is_reviewed, "
        "is_dismissed, dismissed_rationale, notes, triage_status, triage_priority, triage_notes, risk_note, "
        "emailed_at, emailed_by, emailed_to, assignee_id, is_custom FROM finding WHERE id = ?1",
        params(args.finding_id), finding_detail_layout()));
    finding["affectedHosts"] = TRY(
        query_records(*db,
                      "SELECT h.ip_address, h.hostname, h.fqdn, h.operating_system, fh.port, fh.protocol, "
                      "fh.service_name FROM finding_host fh JOIN host h ON fh.host_id = h.id "
                      "WHERE fh.finding_id = ?1 ORDER BY h.ip_address ASC",
                      params(args.finding_id), affected_host_layout()));
    return to_json_text(finding);
}

Result<void> update_finding(AppState& state, UpdateFindingArgs const& args)
{
    auto db = TRY(state.db.lock());
    auto const now = command_timestamp_now();
    return execute(*db,
                   "UPDATE finding SET consultant_title = ?1, consultant_description = ?2, "
                   "consultant_solution = ?3, consultant_severity = ?4, updated_at = ?5 WHERE id = ?6",
                   params(args.consultant_title, args.consultant_description, args.consultant_solution,
                          args.consultant_severity, now, args.finding_id));
}

Result<void> dismiss_finding(AppState& state, DismissFindingArgs const& args)
{
    auto db = TRY(state.db.lock());
    auto const now = command_timestamp_now();
    return execute(*db,
                   "UPDATE finding SET is_dismissed = 1, dismissed_rationale = ?1, is_reviewed = 0, "
                   "updated_at = ?2 WHERE id = ?3",
                   params(args.rationale, now, args.finding_id));
}

Result<void> undismiss_finding(AppState& state, SingleFindingArgs const& args)
{
    auto db = TRY(state.db.lock());
    auto const now = command_timestamp_now();
    return execute(
        *db, "UPDATE finding SET is_dismissed = 0, dismissed_rationale = NULL, updated_at = ?1 WHERE id = ?2",
        params(now, args.finding_id));
}

Result<void> save_finding_notes(AppState& state, SaveFindingNotesArgs const& args)
{
    auto db = TRY(state.db.lock());
    auto const now = command_timestamp_now();
    return execute(*db, "UPDATE finding SET notes = ?1, updated_at = ?2 WHERE id = ?3",
                   params(args.notes, now, args.finding_id));
}

Result<void> mark_finding_reviewed(AppState& state, SingleFindingArgs const& args)
{
    auto db = TRY(state.db.lock());
    auto const now = command_timestamp_now();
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
            if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10)
                return Error("number too small to fit in target type");
            value = value * 10 - digit;
        } else {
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
    if (args.finding_ids.empty())
        return {};

    auto db = TRY(state.db.lock());
    auto const now = command_timestamp_now();
    auto transaction = TRY(Transaction::begin(*db));

    std::optional<std::int64_t> severity;
    if (args.action == "change_severity") {
        if (!args.value)
            return Error("value required for change_severity");
        severity = TRY(parse_bulk_severity(*args.value));
    }
    auto const sql = bulk_statement(args.action);
    if (!sql)
        return Error("Unknown bulk action: " + args.action);

    auto update = TRY(db->prepare(*sql));
    for (auto const& id : args.finding_ids) {
        TRY(update.reset());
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
    auto const scans = TRY(query_list(*db,
                                      "SELECT id, name FROM scan WHERE engagement_id = ?1 AND is_deleted = 0 "
                                      "ORDER BY created_at DESC LIMIT 2",
                                      params(args.engagement_id), read_scan_header));
    if (scans.size() < 2)
        return Error("Need at least two scans to compare.");

    auto const latest =
        TRY(query_records(*db, comparison_items_sql, params(scans[0].id), comparison_item_layout()));
    auto const previous =
        TRY(query_records(*db, comparison_items_sql, params(scans[1].id), comparison_item_layout()));
    auto const latest_ids = plugin_ids_of(latest);
    auto const previous_ids = plugin_ids_of(previous);

    nlohmann::json comparison = nlohmann::json::object();
    comparison["newScanName"] = scans[0].name;
    comparison["prevScanName"] = scans[1].name;
    comparison["new"] = items_where(latest, previous_ids, false);
    comparison["persistent"] = items_where(latest, previous_ids, true);
    comparison["remediated"] = items_where(previous, latest_ids, false);
    return to_json_text(comparison);
}

} // namespace orvanta
