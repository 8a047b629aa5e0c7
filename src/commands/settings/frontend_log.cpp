/*
 * Turns a log event from the page into a log line: the level text picks the severity, then the
 * message is cleaned and prefixed.
 */
#include "commands/settings/frontend_log.hpp"

#include "logging/logger.hpp"
#include "core/utf8.hpp"

#include <algorithm>

namespace orvanta {

std::string clean_frontend_message(std::string_view message)
{
    std::string cleaned;
    // A code point takes at most four UTF-8 bytes, so the reservation never exceeds 4096.
    cleaned.reserve(std::min(message.size(), frontend_message_max_chars * 4));
    std::size_t kept = 0;
    std::size_t pos = 0;
    while (pos < message.size() && kept < frontend_message_max_chars) {
        char32_t const c = next_code_point(message, pos);
        // Skipped characters don't count towards the limit: "a\nb" gives "ab" with two kept.
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F))
            continue;
        append_utf8(cleaned, c);
        ++kept;
    }
    return cleaned;
}

LogLevel frontend_log_level(std::string_view level)
{
    if (level == "error")
        return LogLevel::Error;
    if (level == "warn")
        return LogLevel::Warn;
    if (level == "info")
        return LogLevel::Info;
    return LogLevel::Debug;
}

void log_frontend_event(std::string_view level, std::string_view message)
{
    LogLevel const chosen = frontend_log_level(level);
    // Checked first so that a disabled level costs no cleaning.
    if (!log_enabled(chosen))
        return;
    log_event(chosen, target_settings, "[FE] " + clean_frontend_message(message),
              {field("source", "frontend")});
}

} // namespace orvanta
