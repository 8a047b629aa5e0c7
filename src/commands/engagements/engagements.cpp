/*
 * Creates, lists, changes and deletes the engagements of a client. Each command takes the database
 * lock and binds its arguments as SQL parameters; the two that answer a changed record run the
 * UPDATE and then read the row back under the same lock, so the answer shows what was stored.
 * Status has a command of its own: a new engagement starts as 'active', update_engagement leaves
 * the status alone, and update_engagement_status checks the value before writing. Deletion removes
 * rows outright instead of setting is_deleted.
 */
#include "commands/engagements/engagements.hpp"

#include "commands/support/cascade_delete.hpp"
#include "commands/support/json_records.hpp"
#include "core/random.hpp"
#include "core/timestamp.hpp"
#include "logging/logger.hpp"

namespace orvanta {
namespace {

// A listed engagement is never a deleted one, and an updated one is answered as not deleted either.
RecordLayout const engagement_layout{
    "engagement",
    "FROM engagement",
    {
        {"id", "id", ColumnKind::Text},
        {"clientId", "client_id", ColumnKind::Text},
        {"name", "name", ColumnKind::Text},
        {"engagementType", "engagement_type", ColumnKind::OptionalText},
        {"referenceNumber", "reference_number", ColumnKind::OptionalText},
        {"startDate", "start_date", ColumnKind::OptionalText},
        {"endDate", "end_date", ColumnKind::OptionalText},
        {"status", "status", ColumnKind::Text},
        {"scopeDescription", "scope_description", ColumnKind::OptionalText},
        {"methodology", "methodology", ColumnKind::OptionalText},
        {"constraints", "constraints", ColumnKind::OptionalText},
        {"consultantName", "consultant_name", ColumnKind::OptionalText},
        {"reviewerName", "reviewer_name", ColumnKind::OptionalText},
        {"notes", "notes", ColumnKind::OptionalText},
        {"createdAt", "created_at", ColumnKind::Text},
        {"updatedAt", "updated_at", ColumnKind::Text},
        {"isDeleted", "0 AS is_deleted", ColumnKind::Flag},
    },
};

// Expects the caller to hold the lock. The id alone selects the row, with no test of is_deleted.
Result<JsonText> read_engagement(Database& db, std::string const& id)
{
    return to_json_text(TRY(query_record(db, engagement_layout, "WHERE id=?1", params(id))));
}

// The comparison is exact and case-sensitive: "archived" passes, "Archived" does not.
bool is_engagement_status(std::string const& status)
{
    return status == "active" || status == "completed" || status == "archived";
}

} // namespace

RecordShape const engagement_record{{engagement_layout}};

Result<JsonText> get_engagements(AppState& state, ClientIdArgs const& args)
{
    auto db = TRY(state.db.lock());
    return to_json_text(TRY(query_records(*db, engagement_layout,
                                          "WHERE client_id=?1 AND is_deleted=0 ORDER BY created_at DESC",
                                          params(args.client_id))));
}

Result<std::string> create_engagement(AppState& state, CreateEngagementArgs const& args)
{
    // Logs the client's id but not the engagement's name or other details.
    log_event(LogLevel::Debug, "orvanta_report_lib::commands::engagements", "Creating engagement",
              {field("command", "create_engagement"), field("client_id", args.client_id)});
    auto db = TRY(state.db.lock());
    auto const id = new_uuid_v4();
    auto const now = command_timestamp_now(state.clock);
    // One `now` fills both times, so a new row has created_at equal to updated_at. Columns not
    // named here, such as notes and methodology, get the table's defaults.
    TRY(execute(*db,
                "INSERT INTO engagement (id, client_id, name, engagement_type, reference_number, start_date, "
                "end_date, status, consultant_name, is_deleted, created_at, updated_at) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'active', ?8, 0, ?9, ?10)",
                params(id, args.client_id, args.name, args.engagement_type, args.reference_number,
                       args.start_date, args.end_date, args.consultant_name, now, now)));
    return id;
}

Result<JsonText> update_engagement(AppState& state, UpdateEngagementArgs const& args)
{
    auto db = TRY(state.db.lock());
    // Writes all seven fields every time, so the caller must send the current value of a field it
    // wants to keep. Status, notes and scope are left untouched.
    TRY(execute(*db,
                "UPDATE engagement SET name=?1, engagement_type=?2, reference_number=?3, start_date=?4, "
                "end_date=?5, consultant_name=?6, reviewer_name=?7, updated_at=?8 WHERE id=?9",
                params(args.name, args.engagement_type, args.reference_number, args.start_date, args.end_date,
                       args.consultant_name, args.reviewer_name, command_timestamp_now(state.clock),
                       args.id)));
    return read_engagement(*db, args.id);
}

Result<void> save_engagement_notes(AppState& state, SaveEngagementNotesArgs const& args)
{
    auto db = TRY(state.db.lock());
    // An unknown id matches no row, which SQL does not treat as an error.
    return execute(*db, "UPDATE engagement SET notes = ?1, updated_at = ?2 WHERE id = ?3",
                   params(args.notes, command_timestamp_now(state.clock), args.engagement_id));
}

Result<JsonText> update_engagement_status(AppState& state, UpdateEngagementStatusArgs const& args)
{
    // Checked before the lock is taken, so a bad status costs no database access.
    if (!is_engagement_status(args.status))
        return Error("Invalid status: " + args.status);
    auto db = TRY(state.db.lock());
    TRY(execute(*db, "UPDATE engagement SET status=?1, updated_at=?2 WHERE id=?3",
                params(args.status, command_timestamp_now(state.clock), args.engagement_id)));
    return read_engagement(*db, args.engagement_id);
}

Result<void> delete_engagement(AppState& state, IdArgs const& args)
{
    auto db = TRY(state.db.lock());
    // Children go before parents. The first three statements find their rows through scan, and the
    // first also through finding, so deleting those parents earlier would leave finding_host,
    // finding or host rows that no later statement could reach.
    return delete_in_order(
        *db,
        {
            "DELETE FROM finding_host WHERE finding_id IN (SELECT f.id FROM finding f "
            "JOIN scan s ON f.scan_id = s.id WHERE s.engagement_id = ?1)",
            "DELETE FROM finding WHERE scan_id IN (SELECT id FROM scan WHERE engagement_id = ?1)",
            "DELETE FROM host WHERE scan_id IN (SELECT id FROM scan WHERE engagement_id = ?1)",
            "DELETE FROM scan WHERE engagement_id = ?1",
            "DELETE FROM engagement WHERE id = ?1",
        },
        args.id);
}

} // namespace orvanta
