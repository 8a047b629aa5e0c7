#include "commands/clients/clients.hpp"

#include "commands/support/cascade_delete.hpp"
#include "commands/support/json_records.hpp"
#include "core/random.hpp"
#include "core/timestamp.hpp"
#include "logging/logger.hpp"

namespace orvanta {
namespace {

constexpr char const* log_target = "orvanta_report_lib::commands::clients";

constexpr char const* client_columns = "SELECT id, name, short_name, contact_name, contact_email, industry, "
                                       "logo_path, logo, ticket_system_email, notes, email_subject_prefix, "
                                       "created_at, updated_at ";

RecordLayout const& client_layout()
{
    static RecordLayout const layout{
        {"id", ColumnKind::Text},
        {"name", ColumnKind::Text},
        {"shortName", ColumnKind::OptionalText},
        {"contactName", ColumnKind::OptionalText},
        {"contactEmail", ColumnKind::OptionalText},
        {"industry", ColumnKind::OptionalText},
        {"logoPath", ColumnKind::OptionalText},
        {"logo", ColumnKind::OptionalText},
        {"ticketSystemEmail", ColumnKind::OptionalText},
        {"notes", ColumnKind::OptionalText},
        {"emailSubjectPrefix", ColumnKind::OptionalText},
        {"createdAt", ColumnKind::Text},
        {"updatedAt", ColumnKind::Text},
    };
    return layout;
}

Result<nlohmann::json> read_client(Database& db, std::string const& id)
{
    auto client = TRY(query_record(db, std::string(client_columns) + "FROM client WHERE id=?1", params(id),
                                   client_layout()));
    client["isDeleted"] = false;
    return client;
}

constexpr char const* contact_columns =
    "SELECT id, client_id, name, email, role, phone, created_at, updated_at ";

RecordLayout const& contact_layout()
{
    static RecordLayout const layout{
        {"id", ColumnKind::Text},           {"clientId", ColumnKind::Text},
        {"name", ColumnKind::Text},         {"email", ColumnKind::OptionalText},
        {"role", ColumnKind::OptionalText}, {"phone", ColumnKind::OptionalText},
        {"createdAt", ColumnKind::Text},    {"updatedAt", ColumnKind::Text},
    };
    return layout;
}

nlohmann::json optional_json(std::optional<std::string> const& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json();
}

} // namespace

// ---- clients ----------------------------------------------------------------------------------------

Result<JsonText> get_clients(AppState& state)
{
    auto db = TRY(state.db.lock());
    auto list = TRY(
        query_records(*db, std::string(client_columns) + "FROM client WHERE is_deleted = 0 ORDER BY name ASC",
                      no_params(), client_layout()));
    for (auto& client : list)
        client["isDeleted"] = false;
    return to_json_text(list);
}

Result<std::string> create_client(AppState& state, CreateClientArgs const& args)
{
    log_event(LogLevel::Debug, log_target, "Creating client", {field("command", "create_client")});
    auto db = TRY(state.db.lock());
    auto const id = new_uuid_v4();
    auto const now = command_timestamp_now();
    TRY(execute(*db,
                "INSERT INTO client (id, name, short_name, contact_name, contact_email, industry, notes, "
                "ticket_system_email, is_deleted, created_at, updated_at) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, ?9, ?10)",
                params(id, args.name, args.short_name, args.contact_name, args.contact_email, args.industry,
                       args.notes, args.ticket_system_email, now, now)));
    return id;
}

Result<JsonText> update_client(AppState& state, UpdateClientArgs const& args)
{
    auto db = TRY(state.db.lock());
    auto const now = command_timestamp_now();
    TRY(execute(*db,
                "UPDATE client SET name=?1, short_name=?2, contact_name=?3, contact_email=?4, industry=?5, "
                "notes=?6, ticket_system_email=?7, email_subject_prefix=?8, updated_at=?9 WHERE id=?10",
                params(args.name, args.short_name, args.contact_name, args.contact_email, args.industry,
                       args.notes, args.ticket_system_email, args.email_subject_prefix, now, args.id)));
    return to_json_text(TRY(read_client(*db, args.id)));
}

Result<void> delete_client(AppState& state, IdArgs const& args)
{
    log_event(LogLevel::Info, log_target, "Deleting client and all related data",
              {field("command", "delete_client"), field("client_id", args.id)});
    auto db = TRY(state.db.lock());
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
    if (args.logo_base64.size() > max_client_logo_bytes)
        return Error("Logo image is too large. Please use an image under 1.5 MB.");
    auto db = TRY(state.db.lock());
    TRY(execute(*db, "UPDATE client SET logo=?1, updated_at=?2 WHERE id=?3",
                params(args.logo_base64, command_timestamp_now(), args.client_id)));
    return to_json_text(TRY(read_client(*db, args.client_id)));
}

Result<JsonText> remove_client_logo(AppState& state, ClientIdArgs const& args)
{
    auto db = TRY(state.db.lock());
    TRY(execute(*db, "UPDATE client SET logo=NULL, updated_at=?1 WHERE id=?2",
                params(command_timestamp_now(), args.client_id)));
    return to_json_text(TRY(read_client(*db, args.client_id)));
}

// ---- contacts ---------------------------------------------------------------------------------------

Result<JsonText> get_client_contacts(AppState& state, ClientIdArgs const& args)
{
    auto db = TRY(state.db.lock());
    return to_json_text(TRY(query_records(
        *db, std::string(contact_columns) + "FROM client_contact WHERE client_id=?1 ORDER BY name ASC",
        params(args.client_id), contact_layout())));
}

Result<JsonText> create_client_contact(AppState& state, CreateClientContactArgs const& args)
{
    auto db = TRY(state.db.lock());
    auto const id = new_uuid_v4();
    auto const now = command_timestamp_now();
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

Result<JsonText> update_client_contact(AppState& state, UpdateClientContactArgs const& args)
{
    auto db = TRY(state.db.lock());
    TRY(execute(*db,
                "UPDATE client_contact SET name=?1, email=?2, role=?3, phone=?4, updated_at=?5 WHERE id=?6",
                params(args.name, args.email, args.role, args.phone, command_timestamp_now(), args.id)));
    return to_json_text(
        TRY(query_record(*db, std::string(contact_columns) + "FROM client_contact WHERE id=?1",
                         params(args.id), contact_layout())));
}

Result<void> delete_client_contact(AppState& state, IdArgs const& args)
{
    auto db = TRY(state.db.lock());
    return execute(*db, "DELETE FROM client_contact WHERE id=?1", params(args.id));
}

// ---- reference lists --------------------------------------------------------------------------------

Result<JsonText> get_severity_levels(AppState& state)
{
    static RecordLayout const layout{
        {"id", ColumnKind::Text},        {"name", ColumnKind::Text},
        {"shortName", ColumnKind::Text}, {"numericRank", ColumnKind::Integer},
        {"colorHex", ColumnKind::Text},
    };
    auto db = TRY(state.db.lock());
    return to_json_text(TRY(query_records(
        *db,
        "SELECT id, name, short_name, numeric_rank, color_hex FROM severity_level ORDER BY numeric_rank DESC",
        no_params(), layout)));
}

Result<JsonText> get_classification_markings(AppState& state)
{
    static RecordLayout const layout{
        {"id", ColumnKind::Text},       {"name", ColumnKind::Text},      {"shortCode", ColumnKind::Text},
        {"colorHex", ColumnKind::Text}, {"isDefault", ColumnKind::Flag},
    };
    auto db = TRY(state.db.lock());
    return to_json_text(TRY(query_records(*db,
                                          "SELECT id, name, short_code, color_hex, is_default FROM "
                                          "classification_marking ORDER BY is_default DESC, name ASC",
                                          no_params(), layout)));
}

// ---- scans of an engagement -------------------------------------------------------------------------

Result<JsonText> get_scans(AppState& state, EngagementIdArgs const& args)
{
    static RecordLayout const layout{
        {"id", ColumnKind::Text},           {"engagementId", ColumnKind::Text},
        {"name", ColumnKind::Text},         {"scannerType", ColumnKind::Text},
        {"hostCount", ColumnKind::Integer}, {"findingCount", ColumnKind::Integer},
        {"status", ColumnKind::Text},       {"createdAt", ColumnKind::Text},
    };
    auto db = TRY(state.db.lock());
    return to_json_text(
        TRY(query_records(*db,
                          "SELECT id, engagement_id, name, scanner_type, host_count, finding_count, "
                          "status, created_at FROM scan WHERE engagement_id=?1 AND is_deleted=0 "
                          "ORDER BY created_at DESC",
                          params(args.engagement_id), layout)));
}

Result<void> update_scan_name(AppState& state, UpdateScanNameArgs const& args)
{
    auto db = TRY(state.db.lock());
    return execute(*db, "UPDATE scan SET name=?1, updated_at=?2 WHERE id=?3",
                   params(args.name, command_timestamp_now(), args.scan_id));
}

Result<void> delete_scan(AppState& state, ScanIdArgs const& args)
{
    auto db = TRY(state.db.lock());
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
