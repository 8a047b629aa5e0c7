#pragma once

#include "commands/support/record_shape.hpp"
#include "core/command_args.hpp"
#include "core/json_text.hpp"
#include "core/result.hpp"
#include "state/app_state.hpp"

#include <string>
#include <tuple>

namespace orvanta {

// What get_settings answers: every setting's value under its key.
extern RecordShape const settings_record;

struct LogFrontendEventArgs {
    std::string level;
    std::string message;
    static constexpr auto fields = std::tuple{
        arg("level", &LogFrontendEventArgs::level),
        arg("message", &LogFrontendEventArgs::message),
    };
};

void log_frontend_event_command(LogFrontendEventArgs const& args);

struct SetSettingArgs {
    std::string key;
    std::string value;
    static constexpr auto fields = std::tuple{
        arg("key", &SetSettingArgs::key),
        arg("value", &SetSettingArgs::value),
    };
};

struct SetDebugModeArgs {
    bool enabled = false;
    static constexpr auto fields = std::tuple{
        arg("enabled", &SetDebugModeArgs::enabled),
    };
};

// Stores the value under the key, replacing an earlier one.
Result<void> set_setting(AppState& state, SetSettingArgs const& args);

// Every readable settings row as one compact JSON object, key to value.
Result<JsonText> get_settings(AppState& state);

// Before the unlock: the log filter's debug flag. After it: whether the stored `debugMode` is "true".
// A database problem answers false, never an error.
Result<bool> get_debug_mode(AppState& state);

// Switches the log filter at once and, once the database is unlocked, stores the choice.
Result<void> set_debug_mode(AppState& state, SetDebugModeArgs const& args);

} // namespace orvanta
