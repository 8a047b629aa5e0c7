/*
 * Lists, renames and deletes scan rows, each command taking the database lock before its SQL runs.
 * One column table drives both the listing query and the record shape published for it, so the two
 * cannot drift apart. Listing skips rows flagged is_deleted, while deletion removes the rows
 * themselves.
 */
#include "commands/scans/scans.hpp"

#include "commands/support/cascade_delete.hpp"
#include "commands/support/json_records.hpp"
#include "core/timestamp.hpp"

namespace orvanta {
namespace {

// Each entry pairs the JSON key with its column and kind; a kind must suit what the import stores,
// such as integer counts.
RecordLayout const scan_layout{
    "scan",
    "FROM scan",
    {
        {"id", "id", ColumnKind::Text},
        {"engagementId", "engagement_id", ColumnKind::Text},
        {"name", "name", ColumnKind::Text},
        {"scannerType", "scanner_type", ColumnKind::Text},
        {"hostCount", "host_count", ColumnKind::Integer},
        {"findingCount", "finding_count", ColumnKind::Integer},
        {"status", "status", ColumnKind::Text},
        {"createdAt", "created_at", ColumnKind::Text},
    },
};

} // namespace

RecordShape const scan_record{{scan_layout}};

Result<JsonText> get_scans(AppState& state, EngagementIdArgs const& args)
{
    auto db = TRY(state.db.lock());
    return to_json_text(TRY(query_records(*db, scan_layout,
                                          "WHERE engagement_id=?1 AND is_deleted=0 ORDER BY created_at DESC",
                                          params(args.engagement_id))));
}

Result<void> update_scan_name(AppState& state, UpdateScanNameArgs const& args)
{
    auto db = TRY(state.db.lock());
    // An id that matches no scan changes no row.
    return execute(*db, "UPDATE scan SET name=?1, updated_at=?2 WHERE id=?3",
                   params(args.name, command_timestamp_now(state.clock), args.scan_id));
}

Result<void> delete_scan(AppState& state, ScanIdArgs const& args)
{
    auto db = TRY(state.db.lock());
    // Links go first because their subquery finds them through the finding rows; with the findings
    // already gone it would match nothing and leave the links behind.
    return delete_in_order(
        *db,
        {
            "DELETE FROM finding_host WHERE finding_id IN (SELECT id FROM finding WHERE scan_id = ?1)",
            "DELETE FROM finding WHERE scan_id = ?1",
            "DELETE FROM host WHERE scan_id = ?1",
            "DELETE FROM scan WHERE id = ?1",
        },
        args.scan_id);
}

} // namespace orvanta
