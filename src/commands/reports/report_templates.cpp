/*
 * Answers the commands for report templates, a scan's executive summary and the HTML of the report
 * preview. Templates and summaries are kept in the database, and each of those commands holds the
 * database lock until it returns, so its steps are not interleaved with those of another holder.
 * The preview is kept in memory behind a separate read-write lock, as a shared pointer to a
 * constant string that is replaced whole and never edited.
 */
#include "commands/reports/report_templates.hpp"

#include "commands/reports/report_rows.hpp"
#include "commands/support/json_records.hpp"
#include "core/random.hpp"
#include "core/timestamp.hpp"
#include "db/database.hpp"

#include <cstdint>
#include <memory>

namespace orvanta {

namespace {

constexpr char const* builtin_template_refused_text = "Cannot delete built-in templates";

RecordLayout const report_template_layout{
    "report template",
    "FROM report_template",
    {
        {"isBuiltin", "is_builtin", ColumnKind::Flag},
        {"id", "id", ColumnKind::Text},
        {"name", "name", ColumnKind::Text},
        {"description", "description", ColumnKind::OptionalText},
        {"templateType", "template_type", ColumnKind::Text},
        {"config", "config", ColumnKind::Text},
        {"createdAt", "created_at", ColumnKind::Text},
        {"updatedAt", "updated_at", ColumnKind::Text},
    },
};

// Puts the lock's own reason behind a fixed prefix, for the reading and the writing side alike.
Error preview_lock_error(Error const& reason)
{
    return Error("Lock error: " + reason.message);
}

} // namespace

// save_report_template writes the layout's keys from the values it bound.
RecordShape const report_template_record{{report_template_layout}};

Result<JsonText> get_report_templates(AppState& state)
{
    auto db = TRY(state.db.lock());
    // Built-in templates come first because their flag is 1 and the order is descending. A row
    // that cannot be read goes to the hook.
    return to_json_text(TRY(query_records(*db, report_template_layout, "ORDER BY is_builtin DESC, name ASC",
                                          no_params(), report_row_hook())));
}

Result<JsonText> save_report_template(AppState& state, SaveReportTemplateArgs const& args)
{
    auto db = TRY(state.db.lock());
    auto const id = new_uuid_v4();
    // Taken once, so that a new template's creation and update times are equal, in the row and in
    // the answer.
    auto const now = command_timestamp_now(state.clock);
    // The built-in flag is a literal 0, so no argument can create a template that
    // delete_report_template would refuse to remove.
    TRY(execute(*db,
                "INSERT INTO report_template (id, name, description, template_type, is_builtin, config, "
                "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 0, ?5, ?6, ?7)",
                params(id, args.name, args.description, args.template_type, args.config, now, now)));
    return to_json_text(nlohmann::json{
        {"id", id},
        {"name", args.name},
        {"description", args.description},
        {"templateType", args.template_type},
        {"isBuiltin", false},
        {"config", args.config},
        {"createdAt", now},
        {"updatedAt", now},
    });
}

Result<void> delete_report_template(AppState& state, TemplateIdArgs const& args)
{
    auto db = TRY(state.db.lock());
    // Read under the same lock as the DELETE below, so the flag cannot change between check and
    // removal by way of another holder. A failed lookup ends the call before anything is deleted.
    auto const builtin =
        TRY(query_one(*db, "SELECT is_builtin FROM report_template WHERE id = ?1", params(args.template_id),
                      [](Statement& row) { return row.integer(0); }));
    if (builtin != 0)
        return Error(builtin_template_refused_text);
    return execute(*db, "DELETE FROM report_template WHERE id = ?1", params(args.template_id));
}

Result<std::string> get_executive_summary(AppState& state, ExecutiveSummaryArgs const& args)
{
    auto db = TRY(state.db.lock());
    auto const summary =
        TRY(query_one(*db, "SELECT executive_summary FROM scan WHERE id = ?1", params(args.scan_id),
                      [](Statement& row) { return row.optional_text(0); }));
    // A NULL summary is answered as an empty text, so the caller cannot tell it from a summary
    // saved empty.
    return summary.value_or(std::string());
}

Result<void> save_executive_summary(AppState& state, SaveExecutiveSummaryArgs const& args)
{
    auto db = TRY(state.db.lock());
    auto const now = command_timestamp_now(state.clock);
    // The scan's update time moves with the summary, in one statement, so neither is stored
    // without the other.
    return execute(*db, "UPDATE scan SET executive_summary = ?1, updated_at = ?2 WHERE id = ?3",
                   params(args.summary, now, args.scan_id));
}

Result<void> open_report_preview(AppState& state, ReportPreviewArgs const& args)
{
    // Made before the lock is taken, so a failure to allocate leaves the slot as it was.
    auto replacement = std::make_shared<std::string const>(args.html_content);
    auto slot = state.report_preview_html.write();
    if (!slot)
        return preview_lock_error(slot.error());
    **slot = std::move(replacement);
    return {};
}

Result<std::string> get_report_preview_html(AppState& state)
{
    // Only the pointer is copied under the read lock; the HTML, which may be long, is copied after
    // the lock is released. A preview opened meanwhile replaces the slot's pointer, while this
    // share keeps the earlier text alive.
    std::shared_ptr<std::string const> kept;
    {
        auto slot = state.report_preview_html.read();
        if (!slot)
            return preview_lock_error(slot.error());
        kept = **slot;
    }
    return *kept;
}

} // namespace orvanta
