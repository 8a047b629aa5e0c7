/*
 * Stores and reads clients, their contacts and two reference lists through SQL. A command takes
 * the database lock, runs its statements with bound values while holding it, and turns rows into
 * JSON by way of a layout that pairs each JSON key with a column. TRY hands the first failure back
 * to the caller, so later steps run only after the earlier ones succeeded. The update and logo
 * commands read the row again under the same lock, so their answer is what the table holds after
 * the write.
 */
#include "commands/clients/clients.hpp"

#include "commands/support/cascade_delete.hpp"
#include "commands/support/json_records.hpp"
#include "core/random.hpp"
#include "core/timestamp.hpp"
#include "logging/logger.hpp"

namespace orvanta {
namespace {

constexpr char const* log_target = "orvanta_report_lib::commands::clients";

// A listed client is never a deleted one, and an updated one is answered as not deleted either.
RecordLayout const client_layout{
    "client",
    "FROM client",
    {
        {"id", "id", ColumnKind::Text},
        {"name", "name", ColumnKind::Text},
        {"shortName", "short_name", ColumnKind::OptionalText},
        {"contactName", "contact_name", ColumnKind::OptionalText},
        {"contactEmail", "contact_email", ColumnKind::OptionalText},
        {"industry", "industry", ColumnKind::OptionalText},
        {"logoPath", "logo_path", ColumnKind::OptionalText},
        {"logo", "logo", ColumnKind::OptionalText},
        {"ticketSystemEmail", "ticket_system_email", ColumnKind::OptionalText},
        {"notes", "notes", ColumnKind::OptionalText},
        {"emailSubjectPrefix", "email_subject_prefix", ColumnKind::OptionalText},
        {"createdAt", "created_at", ColumnKind::Text},
        {"updatedAt", "updated_at", ColumnKind::Text},
        {"isDeleted", "0 AS is_deleted", ColumnKind::Flag},
    },
};

// Selects by id alone, without the is_deleted filter of get_clients. It takes the already locked
// database from its caller instead of locking again.
Result<nlohmann::json> read_client(Database& db, std::string const& id)
{
    return query_record(db, client_layout, "WHERE id=?1", params(id));
}

// OptionalText marks the columns that are bound from optional arguments and may hold NULL.
// create_client_contact builds the same eight keys by hand, so a column added here has to be added
// there too.
RecordLayout const contact_layout{
    "client contact",
    "FROM client_contact",
    {
        {"id", "id", ColumnKind::Text},
        {"clientId", "client_id", ColumnKind::Text},
        {"name", "name", ColumnKind::Text},
        {"email", "email", ColumnKind::OptionalText},
        {"role", "role", ColumnKind::OptionalText},
        {"phone", "phone", ColumnKind::OptionalText},
        {"createdAt", "created_at", ColumnKind::Text},
        {"updatedAt", "updated_at", ColumnKind::Text},
    },
};

// None of these columns is optional, so a row is expected to hold a value in each. The rank is
// read as a number, and get_severity_levels sorts by it.
RecordLayout const severity_level_layout{
    "severity level",
    "FROM severity_level",
    {
        {"id", "id", ColumnKind::Text},
        {"name", "name", ColumnKind::Text},
        {"shortName", "short_name", ColumnKind::Text},
        {"numericRank", "numeric_rank", ColumnKind::Integer},
        {"colorHex", "color_hex", ColumnKind::Text},
    },
};

// The flag is also the first sort key of get_classification_markings.
RecordLayout const classification_marking_layout{
    "classification marking",
    "FROM classification_marking",
    {
        {"id", "id", ColumnKind::Text},
        {"name", "name", ColumnKind::Text},
        {"shortCode", "short_code", ColumnKind::Text},
        {"colorHex", "color_hex", ColumnKind::Text},
        {"isDefault", "is_default", ColumnKind::Flag},
    },
};

// A missing value becomes JSON null, so its key stays in the answer; an empty string stays "" and
// is not turned into null. Both arms are spelled as JSON values because the conditional needs one
// common type.
nlohmann::json optional_json(std::optional<std::string> const& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json();
}

} // namespace

// The shapes stand below the layouts because objects in one source file are initialised in the
// order of their definitions, so each layout is built before the shape that takes it.
RecordShape const client_record{{client_layout}};
// create_client_contact writes the layout's keys from the values it bound.
RecordShape const client_contact_record{{contact_layout}};
RecordShape const severity_level_record{{severity_level_layout}};
RecordShape const classification_marking_record{{classification_marking_layout}};

// ---- clients ----------------------------------------------------------------------------------------

Result<JsonText> get_clients(AppState& state)
{
    auto db = TRY(state.db.lock());
    return to_json_text(
        TRY(query_records(*db, client_layout, "WHERE is_deleted = 0 ORDER BY name ASC", no_params())));
}

// Answers just the new id, not the record. The logo and the email subject prefix are not among the
// inserted columns, so they start with the table's own defaults.
Result<std::string> create_client(AppState& state, CreateClientArgs const& args)
{
    log_event(LogLevel::Debug, log_target, "Creating client", {field("command", "create_client")});
    auto db = TRY(state.db.lock());
    auto const id = new_uuid_v4();
    // Read once and bound twice, so a new client has equal creation and update times.
    auto const now = command_timestamp_now(state.clock);
    // The literal 0 for is_deleted takes no parameter, so the numbering skips it: ?8 is the ticket
    // system address, and ?9 and ?10 are both `now`. Bound values must keep the order of the
    // column list.
    TRY(execute(*db,
                "INSERT INTO client (id, name, short_name, contact_name, contact_email, industry, notes, "
                "ticket_system_email, is_deleted, created_at, updated_at) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, ?9, ?10)",
                params(id, args.name, args.short_name, args.contact_name, args.contact_email, args.industry,
                       args.notes, args.ticket_system_email, now, now)));
    return id;
}

// Replaces the whole editable part of the record: an optional argument without a value writes NULL
// and does not keep the old text. The caller has to send unchanged values along as well. The logo
// columns and the creation time are left alone.
Result<JsonText> update_client(AppState& state, UpdateClientArgs const& args)
{
    auto db = TRY(state.db.lock());
    auto const now = command_timestamp_now(state.clock);
    TRY(execute(*db,
                "UPDATE client SET name=?1, short_name=?2, contact_name=?3, contact_email=?4, industry=?5, "
                "notes=?6, ticket_system_email=?7, email_subject_prefix=?8, updated_at=?9 WHERE id=?10",
                params(args.name, args.short_name, args.contact_name, args.contact_email, args.industry,
                       args.notes, args.ticket_system_email, args.email_subject_prefix, now, args.id)));
    // An UPDATE that matches no row is no SQL error, so an unknown id gets as far as this lookup,
    // and the lookup's result becomes the answer.
    return to_json_text(TRY(read_client(*db, args.id)));
}

// Removes rows outright instead of setting is_deleted.
Result<void> delete_client(AppState& state, IdArgs const& args)
{
    // Logged before the lock is taken, so the line records the request even when the deletion then
    // fails.
    log_event(LogLevel::Info, log_target, "Deleting client and all related data",
              {field("command", "delete_client"), field("client_id", args.id)});
    auto db = TRY(state.db.lock());
    // Children go before parents because the subqueries find their rows through the parents. A
    // finding_host row is reached by way of finding, scan and engagement; were the engagements
    // deleted first, the joins would match nothing and the rows below them would stay behind. The
    // same client id serves as ?1 in each statement.
    return delete_in_order(
        *db,
        {
            "DELETE FROM finding_host WHERE finding_id IN (SELECT f.id FROM finding f "
            "JOIN scan s ON f.scan_id = s.id JOIN engagement e ON s.engagement_id = e.id WHERE e.client_id = "
            "?1)",
            "DELETE FROM finding WHERE scan_id IN (SELECT s.id FROM scan s "
            "JOIN engagement e ON s.engagement_id = e.id WHERE e.client_id = ?1)",
            "DELETE FROM host WHERE scan_id IN (SELECT s.id FROM scan s "
            "JOIN engagement e ON s.engagement_id = e.id WHERE e.client_id = ?1)",
            "DELETE FROM scan WHERE engagement_id IN (SELECT id FROM engagement WHERE client_id = ?1)",
            "DELETE FROM engagement WHERE client_id = ?1",
            "DELETE FROM client_contact WHERE client_id = ?1",
            "DELETE FROM client WHERE id = ?1",
        },
        args.id);
}

// ---- logo -------------------------------------------------------------------------------------------

Result<JsonText> save_client_logo(AppState& state, SaveClientLogoArgs const& args)
{
    // Checked before the lock, so an oversized logo never holds up the database. The limit counts
    // text, not image bytes: base64 spends 4 characters on 3 bytes, so 2,097,152 characters carry
    // at most 1,572,864 bytes, which is 1.5 MiB. Text of exactly the limit is accepted.
    if (args.logo_base64.size() > max_client_logo_bytes)
        return Error("Logo image is too large. Please use an image under 1.5 MB.");
    auto db = TRY(state.db.lock());
    // The text is stored as it came; nothing here decodes it or checks that it is an image.
    TRY(execute(*db, "UPDATE client SET logo=?1, updated_at=?2 WHERE id=?3",
                params(args.logo_base64, command_timestamp_now(state.clock), args.client_id)));
    return to_json_text(TRY(read_client(*db, args.client_id)));
}

// Clears `logo` but not `logo_path`. A client without a logo still gets a new update time.
Result<JsonText> remove_client_logo(AppState& state, ClientIdArgs const& args)
{
    auto db = TRY(state.db.lock());
    TRY(execute(*db, "UPDATE client SET logo=NULL, updated_at=?1 WHERE id=?2",
                params(command_timestamp_now(state.clock), args.client_id)));
    return to_json_text(TRY(read_client(*db, args.client_id)));
}

// ---- contacts ---------------------------------------------------------------------------------------

Result<JsonText> get_client_contacts(AppState& state, ClientIdArgs const& args)
{
    auto db = TRY(state.db.lock());
    // Only contact rows are consulted, not the client's own row.
    return to_json_text(TRY(
        query_records(*db, contact_layout, "WHERE client_id=?1 ORDER BY name ASC", params(args.client_id))));
}

// Whether the client exists is not checked here; that is left to the constraints of the table.
Result<JsonText> create_client_contact(AppState& state, CreateClientContactArgs const& args)
{
    auto db = TRY(state.db.lock());
    auto const id = new_uuid_v4();
    // Kept in a variable because the row and the answer must carry the same time.
    auto const now = command_timestamp_now(state.clock);
    TRY(execute(
        *db,
        "INSERT INTO client_contact (id, client_id, name, email, role, phone, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        params(id, args.client_id, args.name, args.email, args.role, args.phone, now, now)));
    // Answered from the values just bound; the row is not read back.
    nlohmann::json contact{
        {"id", id},
        {"clientId", args.client_id},
        {"name", args.name},
        {"email", optional_json(args.email)},
        {"role", optional_json(args.role)},
        {"phone", optional_json(args.phone)},
        {"createdAt", now},
        {"updatedAt", now},
    };
    return to_json_text(contact);
}

// client_id is not among the columns set, so a contact stays with its client. Optional arguments
// without a value clear their columns, as in update_client.
Result<JsonText> update_client_contact(AppState& state, UpdateClientContactArgs const& args)
{
    auto db = TRY(state.db.lock());
    TRY(execute(
        *db, "UPDATE client_contact SET name=?1, email=?2, role=?3, phone=?4, updated_at=?5 WHERE id=?6",
        params(args.name, args.email, args.role, args.phone, command_timestamp_now(state.clock), args.id)));
    return to_json_text(TRY(query_record(*db, contact_layout, "WHERE id=?1", params(args.id))));
}

Result<void> delete_client_contact(AppState& state, IdArgs const& args)
{
    auto db = TRY(state.db.lock());
    // An id that matches nothing deletes zero rows, which SQL does not count as an error.
    return execute(*db, "DELETE FROM client_contact WHERE id=?1", params(args.id));
}

// ---- reference lists --------------------------------------------------------------------------------

Result<JsonText> get_severity_levels(AppState& state)
{
    auto db = TRY(state.db.lock());
    // The highest rank comes first.
    return to_json_text(
        TRY(query_records(*db, severity_level_layout, "ORDER BY numeric_rank DESC", no_params())));
}

Result<JsonText> get_classification_markings(AppState& state)
{
    auto db = TRY(state.db.lock());
    // A set flag sorts above a cleared one in descending order, so default markings lead and names
    // order the rest.
    return to_json_text(TRY(query_records(*db, classification_marking_layout,
                                          "ORDER BY is_default DESC, name ASC", no_params())));
}

} // namespace orvanta
