#pragma once

#include "bridge/command.hpp"

#include <string_view>

namespace orvanta {

// Commands that only the end-to-end test build offers the page, next to the program's own:
// `automation_delayed_echo` (delayMs, text) answers `text` from the task runtime after the delay,
// so a test can watch a task's answer overtake or trail the answers of other calls.
CommandEntry const* find_automation_command(std::string_view name);

} // namespace orvanta
