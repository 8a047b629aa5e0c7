#pragma once

#include "bridge/command.hpp"

#include <string_view>

namespace orvanta {

// Commands that only the end-to-end test build offers the page, next to the program's own:
// `automation_delayed_echo` (delayMs, text) answers `text` from the task runtime after the delay,
// so a test can watch a task's answer overtake or trail the answers of other calls, or make a call
// that outlives the web view's idle time (up to a minute); `automation_command_thread_echo` does the
// same on the command thread, as every command of the program's own does, holding up the page's later
// commands but not the window.
CommandEntry const* find_automation_command(std::string_view name);

// The go of a test that started the program with `--hold-app-ready`: the splash watchdog is armed
// and the page's ready signal, held until now, is taken (the shell answers this one itself).
inline constexpr std::string_view automation_release_app_ready = "automation_release_app_ready";

} // namespace orvanta
