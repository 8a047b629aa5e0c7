#include "commands/triage/triage.hpp"

#include "commands/support/json_records.hpp"
#include "commands/triage/triage_history.hpp"
#include "commands/triage/triage_records.hpp"
#include "db/database.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

namespace {

// The triage fields with the host count taken per finding from the links' index. Grouping the
// finding rows joined to their links sorted a copy of the finding's columns for every link (a
// quarter of a million for a large scan) only to count them; the index alone gives the count. A link
// always has an id (the import gives each a new UUID), so counting the index entries counts what
// COUNT(fh.id) over the join counted.
constexpr auto triage_list_fields = [] {
    auto fields = triage_finding_fields;
    for (auto& field : fields) {
        if (std::string_view(field.key) == "affectedHostCount")
            field.sql = "(SELECT COUNT(*) FROM finding_host fh WHERE fh.finding_id = f.id) AS host_count";
    }
    return fields;
}();

RecordLayout const triage_finding_layout{
    "triage finding",
    "FROM finding f",
    triage_list_fields,
    {},
};

// The list's order. The grouping handed the rows to the sort in id order and SQLite's sort keeps the
// order of equal rows, so findings of equal severity and title came out by id; the last key keeps that.
constexpr char const* triage_findings_clauses =
    "WHERE f.scan_id = ?1 AND f.is_deleted = 0 "
    "ORDER BY COALESCE(f.consultant_severity, f.original_severity) DESC, f.original_title ASC, f.id ASC";

RecordLayout const triage_history_layout{
    "triage history entry",
    "FROM triage_history",
    {
        {"id", "id", ColumnKind::Text},
        {"findingId", "finding_id", ColumnKind::Text},
        {"eventType", "event_type", ColumnKind::Text},
        {"oldValue", "old_value", ColumnKind::OptionalText},
        {"newValue", "new_value", ColumnKind::OptionalText},
        {"changedAt", "changed_at", ColumnKind::Text},
    },
};

struct TriageValues {
    std::optional<std::string> status;
    std::optional<std::string> priority;
    std::optional<std::string> assignee;
};

// What the finding holds now. A finding that cannot be read counts as holding nothing, so the save
// goes on (and, for an unknown finding, changes nothing).
TriageValues stored_triage_values(Database& db, std::string const& finding_id)
{
    auto stored =
        query_optional(db, "SELECT triage_status, triage_priority, assignee_id FROM finding WHERE id = ?1",
                       params(finding_id), [](Statement& row) -> Result<TriageValues> {
                           return TriageValues{TRY(row.optional_text(0)), TRY(row.optional_text(1)),
                                               TRY(row.optional_text(2))};
                       });
    if (!stored || !stored.value())
        return {};
    return std::move(*stored.value());
}

} // namespace

Result<JsonText> get_triage_findings(AppState& state, GetFindingsArgs const& args)
{
    auto db = TRY(state.db.lock());
    // Written straight from the rows into the answer's text: for a scan of twenty thousand findings
    // a JSON tree costs more than the query.
    std::string list = "[";
    TRY(query_record_rows(*db, triage_finding_layout, triage_findings_clauses, params(args.scan_id),
                          [&list](Statement const& row) -> Result<void> {
                              auto const start = list.size();
                              if (start > 1)
                                  list += ',';
                              auto written = triage_finding_layout.append_row(row, list);
                              if (!written)
                                  list.resize(start);
                              return written;
                          }));
    list += ']';
    return JsonText{std::move(list)};
}

Result<void> save_finding_triage(AppState& state, SaveFindingTriageArgs const& args)
{
    std::optional<std::string> const status =
        args.triage_status.empty() ? std::nullopt : std::optional<std::string>(args.triage_status);

    auto db = TRY(state.db.lock());
    auto const old = stored_triage_values(*db, args.finding_id);

    // Absent and the empty text are different values; notes and risk note are not tracked.
    std::vector<TriageEvent> events;
    if (old.status != status)
        events.push_back({"status_change", old.status, status});
    if (old.priority != args.triage_priority)
        events.push_back({"priority_change", old.priority, args.triage_priority});
    if (old.assignee != args.assignee_id)
        events.push_back({"assignee_change", old.assignee, args.assignee_id});

    return update_finding_with_history(
        *db, args.finding_id, events,
        "UPDATE finding SET triage_status = ?1, triage_priority = ?2, triage_notes = ?3, risk_note = ?4, "
        "assignee_id = ?5, is_reviewed = 1, updated_at = datetime('now') WHERE id = ?6",
        params(status, args.triage_priority, args.triage_notes, args.risk_note, args.assignee_id,
               args.finding_id));
}

Result<JsonText> get_triage_history(AppState& state, SingleFindingArgs const& args)
{
    auto db = TRY(state.db.lock());
    return to_json_text(TRY(query_records(*db, triage_history_layout,
                                          "WHERE finding_id = ?1 ORDER BY changed_at DESC LIMIT 10",
                                          params(args.finding_id))));
}

} // namespace orvanta
