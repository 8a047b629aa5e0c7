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

constexpr char const* triage_update_sql =
    "UPDATE finding SET triage_status = ?1, triage_priority = ?2, triage_notes = ?3, risk_note = ?4, "
    "assignee_id = ?5, is_reviewed = 1, updated_at = datetime('now') WHERE id = ?6";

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

// What the finding holds now. An unknown finding, or one whose fields cannot be read, counts as
// holding nothing, so the save goes on (and, for an unknown finding, changes nothing); a failed read of
// the file is the error.
Result<TriageValues> stored_triage_values(Database& db, std::string const& finding_id)
{
    auto stored = TRY(query_optional(
        db, "SELECT triage_status, triage_priority, assignee_id FROM finding WHERE id = ?1",
        params(finding_id), [](Statement& row) -> Result<TriageValues> {
            auto status = row.optional_text(0);
            auto priority = row.optional_text(1);
            auto assignee = row.optional_text(2);
            if (!status || !priority || !assignee)
                return TriageValues{};
            return TriageValues{std::move(*status), std::move(*priority), std::move(*assignee)};
        }));
    return std::move(stored).value_or(TriageValues{});
}

// The history events of a save: each of status, priority and assignee that changes, in that order.
// Absent and the empty text are different values; notes and risk note are not tracked.
std::vector<TriageEvent> triage_events(TriageValues const& old, std::optional<std::string> const& status,
                                       SaveFindingTriageArgs const& args)
{
    std::vector<TriageEvent> events;
    if (old.status != status)
        events.push_back({"status_change", old.status, status});
    if (old.priority != args.triage_priority)
        events.push_back({"priority_change", old.priority, args.triage_priority});
    if (old.assignee != args.assignee_id)
        events.push_back({"assignee_change", old.assignee, args.assignee_id});
    return events;
}

// The stored status of a save: none for the empty text.
std::optional<std::string> stored_status(std::string const& status)
{
    return status.empty() ? std::nullopt : std::optional<std::string>(status);
}

// A bulk choice: absent keeps the finding's own value, the empty text clears it.
std::optional<std::string> chosen_or(std::optional<std::string> const& choice,
                                     std::optional<std::string> const& own)
{
    if (!choice)
        return own;
    return choice->empty() ? std::nullopt : choice;
}

} // namespace

RecordShape const triage_finding_record{{triage_finding_layout}};
RecordShape const triage_history_record{{triage_history_layout}};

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
    auto const status = stored_status(args.triage_status);
    auto db = TRY(state.db.lock());
    auto const events = triage_events(TRY(stored_triage_values(*db, args.finding_id)), status, args);
    return update_finding_with_history(*db, args.finding_id, events, triage_update_sql,
                                       params(status, args.triage_priority, args.triage_notes, args.risk_note,
                                              args.assignee_id, args.finding_id));
}

Result<void> bulk_save_finding_triage(AppState& state, BulkSaveFindingTriageArgs const& args)
{
    if (args.finding_ids.empty())
        return {};
    auto db = TRY(state.db.lock());
    // One transaction, and each statement prepared once: a commit per finding waited for the disk
    // ten thousand times.
    auto transaction = TRY(Transaction::begin(*db));
    auto read = TRY(db->prepare("SELECT triage_status, triage_priority, triage_notes, risk_note, assignee_id "
                                "FROM finding WHERE id = ?1"));
    auto update = TRY(db->prepare(triage_update_sql));
    TriageEventWriter history(*db);

    for (auto const& id : args.finding_ids) {
        TRY(read.reset());
        TRY(read.bind_all(id));
        // An unknown finding changes nothing, as one save of it does. One whose fields cannot be read is
        // left as it is: the triage list leaves it out, so the page cannot have chosen it.
        if (!TRY(read.step()))
            continue;
        auto const status = read.optional_text(0);
        auto const priority = read.optional_text(1);
        auto const notes = read.optional_text(2);
        auto const risk_note = read.optional_text(3);
        auto const assignee = read.optional_text(4);
        TRY(read.reset());
        if (!status || !priority || !notes || !risk_note || !assignee)
            continue;

        // The save that the page would send for this finding: the chosen fields, and the finding's
        // own for the rest (its status as the empty text when it has none).
        SaveFindingTriageArgs const save{id,
                                         args.triage_status.value_or(status->value_or("")),
                                         chosen_or(args.triage_priority, *priority),
                                         *notes,
                                         *risk_note,
                                         chosen_or(args.assignee_id, *assignee)};
        auto const new_status = stored_status(save.triage_status);
        for (auto const& event : triage_events({*status, *priority, *assignee}, new_status, save))
            TRY(history.record(id, event));
        TRY(update.reset());
        TRY(update.bind_all(new_status, save.triage_priority, save.triage_notes, save.risk_note,
                            save.assignee_id, id));
        TRY(update.run());
    }
    return transaction.commit();
}

Result<JsonText> get_triage_history(AppState& state, SingleFindingArgs const& args)
{
    auto db = TRY(state.db.lock());
    return to_json_text(TRY(query_records(*db, triage_history_layout,
                                          "WHERE finding_id = ?1 ORDER BY changed_at DESC LIMIT 10",
                                          params(args.finding_id))));
}

} // namespace orvanta
