#pragma once

#include "logging/log_line.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace orvanta {

inline constexpr std::size_t frontend_message_max_chars = 1024;

// The page's text with every control character (U+0000–U+001F, U+007F–U+009F) removed, cut to its first
// 1,024 code points. Bytes that are not UTF-8 become U+FFFD.
std::string clean_frontend_message(std::string_view message);

// "error", "warn" and "info", compared exactly; any other text means debug.
LogLevel frontend_log_level(std::string_view level);

// The command body: logs "[FE] {cleaned message}" with source="frontend". Never fails.
void log_frontend_event(std::string_view level, std::string_view message);

} // namespace orvanta
