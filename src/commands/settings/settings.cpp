/*
 * Backs the settings commands: key-value rows of the settings table are upserted and read back as
 * one JSON object, and debug mode is kept both in the log filter and in the table. The debug
 * commands look at the unlock flag first and touch the database only when it is set.
 */
#include "commands/settings/settings.hpp"

#include "commands/settings/frontend_log.hpp"
#include "commands/support/json_records.hpp"
#include "core/compact_json.hpp"
#include "core/timestamp.hpp"
#include "logging/logger.hpp"
#include "state/unlock.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

namespace orvanta {

namespace {

RecordLayout const setting_layout{
    "setting",
    "FROM settings",
    {
        {"key", "key", ColumnKind::Text},
        {"value", "value", ColumnKind::Text},
    },
};

// Copies the flag out, so its lock is released before a caller takes the database lock.
Result<bool> database_is_unlocked(AppState& state)
{
    auto unlocked = TRY(state.db_unlocked.lock());
    return *unlocked;
}

} // namespace

RecordShape const settings_record{{any_key}};

void log_frontend_event_command(LogFrontendEventArgs const& args)
{
    log_frontend_event(args.level, args.message);
}

Result<void> set_setting(AppState& state, SetSettingArgs const& args)
{
    auto db = TRY(state.db.lock());
    return execute(
        *db,
        "INSERT INTO settings (key, value, updated_at)\n"
        "         VALUES (?1, ?2, datetime('now'))\n"
        "         ON CONFLICT(key) DO UPDATE SET value=excluded.value, updated_at=excluded.updated_at",
        params(args.key, args.value));
}

Result<JsonText> get_settings(AppState& state)
{
    auto db = TRY(state.db.lock());
    auto const rows = TRY(query_records(*db, setting_layout, {}, no_params()));
    nlohmann::json object = nlohmann::json::object();
    // Turns the list of {"key": k, "value": v} records into members k: v, so a row "debugMode",
    // "true" becomes "debugMode":"true".
    for (auto const& row : rows)
        object[row["key"].get<std::string>()] = row["value"];
    try {
        return JsonText{to_compact_json(object)};
    } catch (nlohmann::json::exception const& error) {
        return Error(error.what());
    }
}

Result<bool> get_debug_mode(AppState& state)
{
    if (!TRY(database_is_unlocked(state)))
        return log_debug_mode();
    auto db = TRY(state.db.lock());
    return read_debug_mode_setting(*db);
}

Result<void> set_debug_mode(AppState& state, SetDebugModeArgs const& args)
{
    log_event(LogLevel::Info, target_settings, "Debug mode toggled", {field("enabled", args.enabled)});
    // The filter switches before anything is stored, so it stays switched even when the lock or
    // the write below fails.
    set_log_debug(args.enabled);
    if (!TRY(database_is_unlocked(state)))
        return {};
    auto db = TRY(state.db.lock());
    return execute(
        *db, "INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES ('debugMode', ?1, ?2)",
        params(std::string_view(args.enabled ? "true" : "false"), command_timestamp_now(state.clock)));
}

} // namespace orvanta
