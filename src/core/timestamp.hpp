#pragma once

#include "core/clock.hpp"

#include <chrono>
#include <string>

namespace orvanta {

// The timestamp text that commands write: UTC, whole seconds, then a point and 3, 6 or 9 digits of
// fraction (the fewest that hold the sub-second part exactly, none when it is zero), then "+00:00".
// Texts of this form sort in time order byte by byte.
std::string format_command_timestamp(std::chrono::system_clock::time_point when);
std::string command_timestamp_now(); // on the real clock
std::string command_timestamp_now(Clock& clock);

// The time stamp of a log line: UTC with six digits of fraction and "Z".
std::string format_log_timestamp(std::chrono::system_clock::time_point when);

// The UTC calendar date as YYYY-MM-DD.
std::string format_utc_date(std::chrono::system_clock::time_point when);

} // namespace orvanta
