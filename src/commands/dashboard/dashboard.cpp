/*
 * Turns database rows into two JSON answers: figures over the whole vault and a summary of one
 * engagement. Each command takes the database lock once and passes the locked Database down to the
 * helpers, which do no locking of their own. The first error that reaches a TRY ends the command,
 * so a half-filled answer is not returned. Whole-vault finding figures are summed from the
 * finding_tally table, while an engagement's are counted from the finding rows of its live scans.
 * The record shapes name the answers' keys and must change with the code that fills them.
 */
#include "commands/dashboard/dashboard.hpp"

#include "commands/support/json_records.hpp"
#include "db/database.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvanta {

namespace {

// The statistics leave unreadable rows out without logging them: a figure is a count, and the page
// has nothing to show for a row it never sees.

RecordLayout const recent_scan_layout{
    "recent scan",
    "FROM scan s JOIN engagement e ON s.engagement_id = e.id JOIN client c ON e.client_id = c.id",
    {
        {"id", "s.id", ColumnKind::Text},
        {"name", "s.name", ColumnKind::Text},
        {"clientName", "c.name", ColumnKind::Text},
        {"engagementName", "e.name", ColumnKind::Text},
        {"importedAt", "s.created_at", ColumnKind::Text},
        {"findingCount", "s.finding_count", ColumnKind::Integer},
        {"hostCount", "s.host_count", ColumnKind::Integer},
        {"clientId", "c.id", ColumnKind::Text},
        {"engagementId", "e.id", ColumnKind::Text},
    },
};

// What an activity item is made of: the thing's name, the client's name, and where it leads.
RecordLayout const email_activity_layout{
    "e-mail activity",
    "FROM finding f JOIN scan s ON f.scan_id = s.id JOIN engagement e ON s.engagement_id = e.id "
    "JOIN client c ON e.client_id = c.id",
    {
        {"subject", "COALESCE(f.consultant_title, f.original_title, f.plugin_name, 'Unknown')",
         ColumnKind::Text},
        {"clientName", "c.name", ColumnKind::Text},
        // Never NULL once the query has picked e-mailed findings; optional so that the layout reads
        // every row of the table.
        {"timestamp", "f.emailed_at", ColumnKind::OptionalText},
        {"scanId", "f.scan_id", ColumnKind::Text},
        {"engagementId", "e.id", ColumnKind::Text},
        {"clientId", "e.client_id", ColumnKind::Text},
    },
};

// Carries the same six keys as the e-mail layout, because activity_item reads a row of either kind
// by those names.
RecordLayout const scan_activity_layout{
    "scan activity",
    "FROM scan s JOIN engagement e ON s.engagement_id = e.id JOIN client c ON e.client_id = c.id",
    {
        {"subject", "s.name", ColumnKind::Text},
        {"clientName", "c.name", ColumnKind::Text},
        {"timestamp", "s.created_at", ColumnKind::Text},
        {"scanId", "s.id", ColumnKind::Text},
        {"engagementId", "e.id", ColumnKind::Text},
        {"clientId", "e.client_id", ColumnKind::Text},
    },
};

RecordLayout const summary_scan_layout{
    "scan of an engagement summary",
    "FROM scan",
    {
        {"id", "id", ColumnKind::Text},
        {"name", "name", ColumnKind::Text},
        {"createdAt", "created_at", ColumnKind::Text},
    },
};

// Caps the merged list. The queries bring at most 10 e-mails and 5 scans, so with both full 15
// items are merged and the last 5 dropped. The e-mail query repeats the 10 as a literal: raising
// this constant alone would not bring in more e-mails.
constexpr std::size_t activity_limit = 10;

struct SeverityCount {
    std::int64_t severity;
    std::int64_t count;
};

// Reads by position: the query must select the severity first and its count second.
Result<SeverityCount> read_severity_count(Statement& row)
{
    return SeverityCount{TRY(row.integer(0)), TRY(row.integer(1))};
}

struct StatusCount {
    std::optional<std::string> status;
    std::int64_t count;
};

Result<StatusCount> read_status_count(Statement& row)
{
    // Read before the braces: a failure inside them would leave the status undestroyed.
    auto status = TRY(row.optional_text(0));
    auto const count = TRY(row.integer(1));
    return StatusCount{std::move(status), count};
}

// Reads the first column of the one row that an aggregate without GROUP BY answers. A SUM over no
// rows is NULL rather than 0, so callers that sum wrap it in COALESCE.
template <class Binder>
Result<std::int64_t> count_rows(Database& db, std::string_view sql, Binder&& bind)
{
    return query_one(db, sql, std::forward<Binder>(bind), [](Statement& row) { return row.integer(0); });
}

// Counts by effective severity from `sql`, which answers rows of a severity and its count; "0" to "4"
// are always there.
template <class Binder>
Result<nlohmann::json> severity_counts(Database& db, std::string const& sql, Binder&& bind)
{
    auto const rows = TRY(query_list(db, sql, std::forward<Binder>(bind), read_severity_count));
    nlohmann::json counts = nlohmann::json::object();
    // GROUP BY gives no row for a severity without findings, so the zeros go in first. Rows (4, 2)
    // and (1, 7) end as 2 under "4", 7 under "1" and 0 under the other three.
    for (int severity = 4; severity >= 0; --severity)
        counts[std::to_string(severity)] = 0;
    for (auto const& row : rows)
        counts[std::to_string(row.severity)] = row.count;
    return counts;
}

// The findings of a FROM and WHERE over `finding f` by effective severity.
std::string finding_severities(std::string_view from_where)
{
    // The caller's text must name the table `f` and end with its WHERE clause, as GROUP BY is
    // appended directly. A finding the scanner rated 4 and the consultant rated 2 is counted under
    // 2.
    return "SELECT COALESCE(f.consultant_severity, f.original_severity) AS sev, COUNT(*) " +
           std::string(from_where) + " GROUP BY sev";
}

// The whole vault's live findings, as the tally kept with every write of a finding counts them.
constexpr char const* live_tally = "FROM finding_tally WHERE is_deleted = 0 AND is_dismissed = 0";

// Only these four statuses are shown; an untriaged finding holds NULL (the page's empty text is stored
// as NULL), and every other status is left out.
Result<nlohmann::json> triage_counts(Database& db)
{
    // A tally row stands for a number of findings, so the figures are summed: two rows of 3 and 2
    // with the same status give 5. The CASE folds untriaged rows into one NULL group whatever
    // their triage_status holds.
    auto const rows = TRY(query_list(
        db,
        std::string(
            "SELECT CASE WHEN untriaged = 1 THEN NULL ELSE triage_status END AS status, SUM(findings) ") +
            live_tally + " GROUP BY status",
        no_params(), read_status_count));
    nlohmann::json counts{{"untriaged", 0}, {"investigating", 0}, {"send_email", 0}, {"emailed", 0}};
    for (auto const& row : rows) {
        if (!row.status)
            counts["untriaged"] = row.count;
        else if (*row.status == "investigating" || *row.status == "send_email" || *row.status == "emailed")
            counts[*row.status] = row.count;
    }
    return counts;
}

// `row` must come from one of the two activity layouts: it is const, so operator[] cannot add a
// missing key, and nlohmann::json leaves reading an absent one undefined.
nlohmann::json activity_item(nlohmann::json const& row, char const* type, std::string description)
{
    return nlohmann::json{
        {"type", type},
        {"description", std::move(description)},
        {"timestamp", row["timestamp"]},
        {"scanId", row["scanId"]},
        {"engagementId", row["engagementId"]},
        {"clientId", row["clientId"]},
    };
}

// E-mails sent and scans imported, newest first by their time texts compared byte by byte; on equal
// texts an e-mail comes before a scan.
Result<nlohmann::json> recent_activity(Database& db)
{
    auto const emails = TRY(query_records(db, email_activity_layout,
                                          "WHERE f.emailed_at IS NOT NULL AND f.is_deleted = 0 "
                                          "ORDER BY f.emailed_at DESC LIMIT 10",
                                          no_params()));
    // At most five scans take part, so the list can be shorter than its cap: 2 e-mails and 20
    // scans give 7 items.
    auto const scans = TRY(query_records(
        db, scan_activity_layout, "WHERE s.is_deleted = 0 ORDER BY s.created_at DESC LIMIT 5", no_params()));
    std::vector<nlohmann::json> items;
    for (auto const& row : emails) {
        items.push_back(activity_item(row, "email_sent",
                                      row["subject"].get<std::string>() + " sent to " +
                                          row["clientName"].get<std::string>()));
    }
    for (auto const& row : scans) {
        items.push_back(activity_item(row, "scan_imported",
                                      "Scan " + row["subject"].get<std::string>() + " imported for " +
                                          row["clientName"].get<std::string>()));
    }
    // Gives a view into the item, not a copy, for use within one comparison. A time that is not
    // text reads as empty and sorts last.
    auto const time_of = [](nlohmann::json const& item) -> std::string_view {
        auto const& timestamp = item["timestamp"];
        return timestamp.is_string() ? std::string_view(timestamp.get_ref<std::string const&>()) : "";
    };
    // E-mails were pushed before scans and a stable sort keeps the order of equal elements, which
    // settles ties. The comparison must stay a strict `>`, as the standard algorithms require.
    std::stable_sort(items.begin(), items.end(), [&](nlohmann::json const& a, nlohmann::json const& b) {
        return time_of(a) > time_of(b);
    });
    if (items.size() > activity_limit)
        items.resize(activity_limit);
    // Parentheses matter: in braces nlohmann::json would take the vector as the single element of
    // an outer array. No activity gives an empty array, not null.
    return nlohmann::json(std::move(items));
}

Result<nlohmann::json> scan_severity_summary(Database& db, nlohmann::json const& scan)
{
    auto const& id = scan["id"].get_ref<std::string const&>();
    // Shared by the total and the severity split, so both count the same findings. Each query
    // binds the scan's id as ?1.
    constexpr char const* live_in_scan =
        "FROM finding f WHERE f.scan_id = ?1 AND f.is_deleted = 0 AND f.is_dismissed = 0";
    // Both counts are read before the object is built: a failure inside its braces would leave the
    // members already made undestroyed.
    auto const total = TRY(count_rows(db, std::string("SELECT COUNT(*) ") + live_in_scan, params(id)));
    auto counts = TRY(severity_counts(db, finding_severities(live_in_scan), params(id)));
    return nlohmann::json{
        {"id", id},
        {"name", scan["name"]},
        {"createdAt", scan["createdAt"]},
        {"totalFindings", total},
        {"severityCounts", std::move(counts)},
    };
}

RecordShape const severity_counts_record{{"0"}, {"1"}, {"2"}, {"3"}, {"4"}};
RecordShape const triage_counts_record{{"emailed"}, {"investigating"}, {"send_email"}, {"untriaged"}};
RecordShape const recent_scan_record{{recent_scan_layout}};
RecordShape const activity_item_record{{"clientId"}, {"description"}, {"engagementId"},
                                       {"scanId"},   {"timestamp"},   {"type"}};
RecordShape const scan_severity_summary_record{
    {summary_scan_layout}, {{"severityCounts", &severity_counts_record}, {"totalFindings"}}};

} // namespace

// Nested shapes are passed by address and defined above, because objects in one file are
// initialised in the order of their definitions.
RecordShape const dashboard_stats_record{
    {"activeEngagements"},
    {"emailQueueCount"},
    {"findingsBySeverity", &severity_counts_record},
    {"recentActivity", &activity_item_record},
    {"recentScans", &recent_scan_record},
    {"totalClients"},
    {"totalFindings"},
    {"totalScans"},
    {"triageByStatus", &triage_counts_record},
};
RecordShape const engagement_summary_record{
    {"dismissedCount"},
    {"mostRecentScan", &scan_severity_summary_record},
    {"previousScan", &scan_severity_summary_record},
    {"reviewedCount"},
    {"scanCount"},
    {"severityCounts", &severity_counts_record},
    {"totalFindings"},
    {"totalHosts"},
    {"unreviewedCount"},
};

Result<JsonText> get_dashboard_stats(AppState& state)
{
    // Held until the function returns, so commands that go through the same lock cannot change the
    // data between two figures.
    auto db = TRY(state.db.lock());
    nlohmann::json stats = nlohmann::json::object();
    stats["totalClients"] =
        TRY(count_rows(*db, "SELECT COUNT(*) FROM client WHERE is_deleted = 0", no_params()));
    // Counts engagements that are not deleted whatever their status, completed and archived ones
    // included.
    stats["activeEngagements"] =
        TRY(count_rows(*db, "SELECT COUNT(*) FROM engagement WHERE is_deleted = 0", no_params()));
    stats["totalScans"] = TRY(count_rows(*db, "SELECT COUNT(*) FROM scan WHERE is_deleted = 0", no_params()));
    stats["totalFindings"] =
        TRY(count_rows(*db, std::string("SELECT COALESCE(SUM(findings), 0) ") + live_tally, no_params()));
    // The queue holds what waits to be sent, dismissed findings included.
    stats["emailQueueCount"] =
        TRY(count_rows(*db,
                       "SELECT COALESCE(SUM(findings), 0) FROM finding_tally WHERE untriaged = 0 "
                       "AND triage_status = 'send_email' AND is_deleted = 0",
                       no_params()));
    // The tally already holds one severity per row, so the choice between consultant and scanner
    // is not made here.
    stats["findingsBySeverity"] = TRY(severity_counts(
        *db, std::string("SELECT severity, SUM(findings) ") + live_tally + " GROUP BY severity",
        no_params()));
    stats["triageByStatus"] = TRY(triage_counts(*db));
    stats["recentScans"] = TRY(query_records(
        *db, recent_scan_layout, "WHERE s.is_deleted = 0 ORDER BY s.created_at DESC LIMIT 5", no_params()));
    stats["recentActivity"] = TRY(recent_activity(*db));
    return to_json_text(stats);
}

Result<JsonText> get_engagement_summary(AppState& state, EngagementSummaryArgs const& args)
{
    auto db = TRY(state.db.lock());
    auto const& id = args.engagement_id;
    // Loads the live scans without a limit, because their number is the scanCount. The order
    // matters: the first two records become mostRecentScan and previousScan.
    auto const scans = TRY(
        query_records(*db, summary_scan_layout,
                      "WHERE engagement_id = ?1 AND is_deleted = 0 ORDER BY created_at DESC", params(id)));
    // Goes through the scan, so findings of a deleted scan drop out. It leaves dismissed ones in,
    // since dismissedCount needs them; `live` narrows it for the other finding figures.
    constexpr char const* engagement_findings =
        "FROM finding f JOIN scan s ON f.scan_id = s.id WHERE s.engagement_id = ?1 AND s.is_deleted = 0 "
        "AND f.is_deleted = 0";
    std::string const live = std::string(engagement_findings) + " AND f.is_dismissed = 0";

    nlohmann::json summary = nlohmann::json::object();
    auto const total = TRY(count_rows(*db, "SELECT COUNT(*) " + live, params(id)));
    // Reviewed findings are a subset of the live ones, so the subtraction below cannot go
    // negative: 12 live with 5 reviewed leave 7. Dismissed findings are in neither count.
    auto const reviewed =
        TRY(count_rows(*db, "SELECT COUNT(*) " + live + " AND f.is_reviewed = 1", params(id)));
    summary["totalFindings"] = total;
    summary["totalHosts"] = TRY(count_rows(*db,
                                           // Each host row belongs to one scan, so the join counts each once.
                                           "SELECT COUNT(*) FROM host h JOIN scan s ON h.scan_id = s.id "
                                           "WHERE s.engagement_id = ?1 AND s.is_deleted = 0",
                                           params(id)));
    summary["reviewedCount"] = reviewed;
    summary["dismissedCount"] = TRY(count_rows(
        *db, std::string("SELECT COUNT(*) ") + engagement_findings + " AND f.is_dismissed = 1", params(id)));
    summary["unreviewedCount"] = total - reviewed;
    summary["severityCounts"] = TRY(severity_counts(*db, finding_severities(live), params(id)));
    summary["scanCount"] = scans.size();
    // An engagement without live scans gets null here, and one with a single scan gets null for
    // previousScan.
    summary["mostRecentScan"] =
        scans.size() >= 1 ? TRY(scan_severity_summary(*db, scans[0])) : nlohmann::json();
    summary["previousScan"] =
        scans.size() >= 2 ? TRY(scan_severity_summary(*db, scans[1])) : nlohmann::json();
    return to_json_text(summary);
}

} // namespace orvanta
