#include "commands/library/library.hpp"

#include "commands/support/json_records.hpp"
#include "core/random.hpp"
#include "core/timestamp.hpp"
#include "db/database.hpp"

#include <nlohmann/json.hpp>
#include <string_view>

namespace orvanta {

namespace {

// "references" is a reserved word of SQL, so the column is a quoted identifier wherever it is named.
RecordLayout const library_finding_layout{
    "library finding",
    "FROM finding_library",
    {
        {"id", "id", ColumnKind::Text},
        {"title", "title", ColumnKind::Text},
        {"severity", "severity", ColumnKind::Integer},
        {"category", "category", ColumnKind::OptionalText},
        {"description", "description", ColumnKind::OptionalText},
        {"recommendation", "recommendation", ColumnKind::OptionalText},
        {"references", "\"references\"", ColumnKind::OptionalText},
        {"triagePriority", "triage_priority", ColumnKind::OptionalText},
        {"createdAt", "created_at", ColumnKind::OptionalText},
    },
};

Result<JsonText> library_finding_json(Database& db, std::string_view id)
{
    return to_json_text(TRY(query_record(db, library_finding_layout, "WHERE id = ?1", params(id))));
}

// Inserts the entry under a new id with both times now, and answers it as read back. The two statements
// share no transaction: should the read fail, the entry stays stored.
Result<JsonText> insert_library_finding(AppState& state, Database& db, CreateLibraryFindingArgs const& entry)
{
    auto const id = new_uuid_v4();
    auto const now = command_timestamp_now(state.clock);
    TRY(execute(db,
                "INSERT INTO finding_library (id, title, severity, category, description, recommendation, "
                "\"references\", triage_priority, created_at, updated_at) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                params(id, entry.title, entry.severity, entry.category, entry.description,
                       entry.recommendation, entry.refs, entry.triage_priority, now, now)));
    return library_finding_json(db, id);
}

// Title, severity, description and recommendation, then one more optional text into `fifth`: the
// references of a finding, the triage priority of an entry.
Result<CreateLibraryFindingArgs>
read_entry_values(Statement const& row, std::optional<std::string> CreateLibraryFindingArgs::*fifth)
{
    CreateLibraryFindingArgs values;
    values.title = TRY(row.text(0));
    values.severity = TRY(row.integer(1));
    values.description = TRY(row.optional_text(2));
    values.recommendation = TRY(row.optional_text(3));
    values.*fifth = TRY(row.optional_text(4));
    return values;
}

// An absent or empty filter text matches everything.
bool has_text(std::optional<std::string> const& text)
{
    return text && !text->empty();
}

} // namespace

RecordShape const library_finding_record{{library_finding_layout}};
RecordShape const library_categories_record{};
RecordShape const custom_finding_record{
    {"id"},
    {"scanId"},
    {"pluginId"},
    {"pluginName"},
    {"consultantTitle"},
    {"originalSeverity"},
    {"consultantSeverity"},
    {"isReviewed"},
    {"isDismissed"},
    {"isCustom"},
};

Result<JsonText> get_library_findings(AppState& state, GetLibraryFindingsArgs const& args)
{
    // The search is bound, never spliced into the SQL; its "%" and "_" stay wildcards on purpose, since
    // the page has always offered them.
    std::string const pattern = has_text(args.search) ? "%" + *args.search + "%" : "%";
    std::optional<std::string_view> const category =
        has_text(args.category) ? std::optional<std::string_view>(*args.category) : std::nullopt;
    auto db = TRY(state.db.lock());
    return to_json_text(
        TRY(query_records(*db, library_finding_layout,
                          "WHERE lower(title) LIKE lower(?1) AND (?2 IS NULL OR category = ?2) "
                          "ORDER BY title ASC",
                          params(pattern, category))));
}

Result<JsonText> get_library_finding(AppState& state, LibraryFindingIdArgs const& args)
{
    auto db = TRY(state.db.lock());
    return library_finding_json(*db, args.id);
}

Result<JsonText> get_library_categories(AppState& state)
{
    auto db = TRY(state.db.lock());
    auto const categories = TRY(query_list(
        *db, "SELECT DISTINCT category FROM finding_library WHERE category IS NOT NULL ORDER BY category ASC",
        no_params(), [](Statement& row) { return row.text(0); }));
    return to_json_text(nlohmann::json(categories));
}

Result<JsonText> create_library_finding(AppState& state, CreateLibraryFindingArgs const& args)
{
    auto db = TRY(state.db.lock());
    return insert_library_finding(state, *db, args);
}

Result<void> update_library_finding(AppState& state, UpdateLibraryFindingArgs const& args)
{
    auto db = TRY(state.db.lock());
    auto const now = command_timestamp_now(state.clock);
    return execute(*db,
                   "UPDATE finding_library SET title = ?1, severity = ?2, category = ?3, description = ?4, "
                   "recommendation = ?5, \"references\" = ?6, triage_priority = ?7, updated_at = ?8 "
                   "WHERE id = ?9",
                   params(args.title, args.severity, args.category, args.description, args.recommendation,
                          args.refs, args.triage_priority, now, args.id));
}

Result<void> delete_library_finding(AppState& state, LibraryFindingIdArgs const& args)
{
    auto db = TRY(state.db.lock());
    return execute(*db, "DELETE FROM finding_library WHERE id = ?1", params(args.id));
}

Result<JsonText> save_finding_to_library(AppState& state, SaveFindingToLibraryArgs const& args)
{
    auto db = TRY(state.db.lock());
    // COALESCE passes over NULL only, so an override stored as the empty text is the value taken.
    auto const entry = TRY(query_one(
        *db,
        "SELECT COALESCE(consultant_title, original_title, plugin_name, 'Untitled Finding'), "
        "COALESCE(consultant_severity, original_severity, 2), "
        "COALESCE(consultant_description, original_description), "
        "COALESCE(consultant_solution, original_solution), cve_references FROM finding WHERE id = ?1",
        params(args.finding_id),
        [](Statement& row) { return read_entry_values(row, &CreateLibraryFindingArgs::refs); }));
    return insert_library_finding(state, *db, entry);
}

Result<JsonText> add_library_finding_to_scan(AppState& state, AddLibraryFindingToScanArgs const& args)
{
    auto db = TRY(state.db.lock());
    auto const id = new_uuid_v4();
    auto const now = command_timestamp_now(state.clock);
    // The first group of the UUID: eight lower-case hex digits.
    auto const plugin_id = "CUSTOM-" + id.substr(0, 8);
    auto const entry =
        TRY(query_one(*db,
                      "SELECT title, severity, description, recommendation, triage_priority "
                      "FROM finding_library WHERE id = ?1",
                      params(args.library_finding_id), [](Statement& row) {
                          return read_entry_values(row, &CreateLibraryFindingArgs::triage_priority);
                      }));
    // The scan's stored finding count, which the scan lists and the dashboard show, counts the new
    // finding with it: both writes land together or neither does. Its host count stays, as the finding
    // has no hosts. A scan that is gone (deleted with its engagement or client, whose rows go for real)
    // or marked deleted (every list leaves it out, so the new finding would vanish) is refused in words,
    // in the same transaction as the writes. A severity outside 0 to 4, which the library allows, fails
    // the finding's range checks.
    auto const written = db->with_transaction([&](Database& connection) -> Result<void> {
        auto const stored =
            TRY(query_one(connection, "SELECT EXISTS (SELECT 1 FROM scan WHERE id = ?1 AND is_deleted = 0)",
                          params(args.scan_id), [](Statement& row) { return row.integer(0); }));
        if (stored == 0)
            return Error(scan_gone_text);
        TRY(execute(connection,
                    "INSERT INTO finding (id, scan_id, plugin_id, plugin_name, consultant_title, "
                    "consultant_description, consultant_solution, original_severity, consultant_severity, "
                    "is_reviewed, is_dismissed, is_custom, is_deleted, triage_priority, created_at, "
                    "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 0, 0, 1, 0, ?10, ?11, ?12)",
                    params(id, args.scan_id, plugin_id, entry.title, entry.title, entry.description,
                           entry.recommendation, entry.severity, entry.severity, entry.triage_priority, now,
                           now)));
        return execute(connection, "UPDATE scan SET finding_count = finding_count + 1 WHERE id = ?1",
                       params(args.scan_id));
    });
    if (!written)
        return written.error();
    nlohmann::json const result{
        {"id", id},
        {"scanId", args.scan_id},
        {"pluginId", plugin_id},
        {"pluginName", entry.title},
        {"consultantTitle", entry.title},
        {"originalSeverity", entry.severity},
        {"consultantSeverity", entry.severity},
        {"isReviewed", false},
        {"isDismissed", false},
        {"isCustom", true},
    };
    return to_json_text(result);
}

} // namespace orvanta
