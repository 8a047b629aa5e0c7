/*
 * Lists the findings whose e-mail is queued or sent, and moves findings into and out of the sent
 * state. That state lives in finding.triage_status together with the emailed_* columns: saving a
 * send sets 'emailed' and fills them, clearing sets them all to NULL. The writing commands hold
 * the database lock throughout their work and take updated_at from state.clock. Saving a send also
 * writes to the finding's history, while clearing only updates the finding table.
 */
#include "commands/email/email_queue.hpp"

#include "commands/support/json_records.hpp"
#include "commands/triage/triage_history.hpp"
#include "commands/triage/triage_records.hpp"
#include "core/timestamp.hpp"
#include "db/database.hpp"

#include <optional>

namespace orvanta {

namespace {

// The LEFT JOINs keep a finding that has no assignee or no hosts. The host join repeats a finding
// once per host, so a query on this layout must group by f.id.
RecordLayout const email_queue_item_layout{
    "e-mail queue item",
    "FROM finding f JOIN scan s ON f.scan_id = s.id JOIN engagement e ON s.engagement_id = e.id "
    "JOIN client c ON e.client_id = c.id LEFT JOIN client_contact cc ON f.assignee_id = cc.id "
    "LEFT JOIN finding_host fh ON fh.finding_id = f.id",
    triage_finding_fields,
    {
        {"scanName", "s.name AS scan_name", ColumnKind::OptionalText},
        {"engagementName", "e.name AS engagement_name", ColumnKind::OptionalText},
        {"clientName", "c.name AS client_name", ColumnKind::OptionalText},
        {"assigneeName", "cc.name AS assignee_name", ColumnKind::OptionalText},
        {"assigneeEmail", "cc.email AS assignee_email", ColumnKind::OptionalText},
        {"ticketSystemEmail", "c.ticket_system_email", ColumnKind::OptionalText},
        {"emailSubjectPrefix", "c.email_subject_prefix", ColumnKind::OptionalText},
    },
};

// Takes the time as ?1, so conditions appended by callers number their own parameters from ?2.
constexpr char const* clear_sent_sql = "UPDATE finding SET triage_status = NULL, emailed_at = NULL, "
                                       "emailed_by = NULL, emailed_to = NULL, updated_at = ?1 ";

} // namespace

RecordShape const email_queue_item_record{{email_queue_item_layout}};

Result<JsonText> get_email_queue(AppState& state)
{
    auto db = TRY(state.db.lock());
    return to_json_text(TRY(query_records(
        *db, email_queue_item_layout,
        "WHERE f.is_deleted = 0 AND f.triage_status IN ('send_email', 'emailed') AND s.is_deleted = 0 "
        "AND e.is_deleted = 0 AND c.is_deleted = 0 GROUP BY f.id "
        "ORDER BY COALESCE(f.consultant_severity, f.original_severity) DESC, c.name ASC, f.original_title "
        "ASC",
        no_params())));
}

Result<void> save_finding_emailed(AppState& state, SaveFindingEmailedArgs const& args)
{
    auto db = TRY(state.db.lock());
    auto const now = command_timestamp_now(state.clock);
    // A status that cannot be read counts as none; a failed read of the file is the error.
    auto const read =
        TRY(query_optional(*db, "SELECT triage_status FROM finding WHERE id = ?1", params(args.finding_id),
                           [](Statement& row) -> Result<std::optional<std::string>> {
                               auto status = row.optional_text(0);
                               return status ? std::move(*status) : std::nullopt;
                           }));
    // Flattens two levels: outer none means no such finding, inner none a NULL or unreadable
    // status. Both count as no old status.
    std::optional<std::string> const old_status = read ? *read : std::nullopt;

    std::vector<TriageEvent> events{{"email_sent", std::nullopt, args.emailed_to}};
    // A repeated send finds 'emailed' already there and records only the e-mail. A finding without
    // a status differs too, so its change is recorded from none.
    if (old_status != "emailed")
        events.push_back({"status_change", old_status, "emailed"});

    return update_finding_with_history(
        *db, args.finding_id, events,
        "UPDATE finding SET triage_status = 'emailed', emailed_at = ?1, "
        "emailed_by = ?2, emailed_to = ?3, updated_at = ?4 WHERE id = ?5",
        params(args.emailed_at, args.emailed_by, args.emailed_to, now, args.finding_id));
}

Result<std::uint64_t> clear_sent_emails(AppState& state)
{
    auto db = TRY(state.db.lock());
    auto const now = command_timestamp_now(state.clock);
    TRY(execute(*db, std::string(clear_sent_sql) + "WHERE triage_status = 'emailed' AND is_deleted = 0",
                params(now)));
    return static_cast<std::uint64_t>(db->changes());
}

Result<std::uint64_t> clear_sent_emails_by_ids(AppState& state, ClearSentEmailsByIdsArgs const& args)
{
    if (args.finding_ids.empty())
        return std::uint64_t{0};
    auto db = TRY(state.db.lock());
    auto const now = command_timestamp_now(state.clock);
    auto transaction = TRY(Transaction::begin(*db));
    auto clear = TRY(db->prepare(std::string(clear_sent_sql) +
                                 "WHERE id = ?2 AND triage_status = 'emailed' AND is_deleted = 0"));
    std::uint64_t cleared = 0;
    for (auto const& id : args.finding_ids) {
        // A statement that has run must be reset before SQLite accepts new bindings.
        TRY(clear.reset());
        TRY(clear.bind_all(now, id));
        TRY(clear.run());
        // Only a match is counted: in a list a, a, b of sent findings the second a is already
        // untriaged, so the total is 2.
        cleared += static_cast<std::uint64_t>(db->changes());
    }
    TRY(transaction.commit());
    return cleared;
}

} // namespace orvanta
