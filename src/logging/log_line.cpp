#include "logging/log_line.hpp"

#include "core/timestamp.hpp"
#include "core/utf8.hpp"

#include <algorithm>
#include <cstdio>

namespace orvanta {
namespace {

// A text value may have come from outside (an id, a name, a path, an error that repeats them) and be of
// any size: it is written escaped, kept to the characters whose escapes fit the bound, and followed by
// how long it was. The bound holds for what is written, as an escape is several times as long as its
// character (six bytes for a control byte, nine for the three of U+2028). A message, which may carry
// such values, is bounded the same way.
constexpr std::size_t log_value_limit = 1024;
constexpr std::size_t log_message_limit = 4 * log_value_limit;

// Controls, DEL, the C1 controls and the two Unicode line and paragraph separators: everything a
// viewer might take as the end of a line or as a terminal command.
bool needs_code_escape(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

void append_code_escape(std::string& out, char32_t c)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
    out += buffer;
}

// One character as it is written. In quoted text, quotes and backslashes are escaped too so that the
// value's end is unambiguous.
void append_escaped_character(std::string& out, char32_t c, bool quoted)
{
    switch (c) {
    case U'\n':
        out += "\\n";
        break;
    case U'\r':
        out += "\\r";
        break;
    case U'\t':
        out += "\\t";
        break;
    case U'"':
        out += quoted ? "\\\"" : "\"";
        break;
    case U'\\':
        out += quoted ? "\\\\" : "\\";
        break;
    default:
        if (needs_code_escape(c))
            append_code_escape(out, c);
        else
            append_utf8(out, c);
    }
}

// 10000000 -> "10,000,000".
std::string grouped_digits(std::size_t value)
{
    std::string const digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

LogField make_field(std::string_view name, LogField::Kind kind, std::string value)
{
    return LogField{std::string(name), kind, std::move(value)};
}

// `text` escaped, as it is written under `limit` bytes: whole, or the characters whose escapes fit
// followed by "… (N bytes)", N the length of the whole text.
std::string escaped_log_text(std::string_view text, bool quoted, std::size_t limit = log_value_limit)
{
    std::string out;
    out.reserve(std::min(text.size(), limit) + 2);
    std::string character;
    std::size_t pos = 0;
    while (pos < text.size()) {
        character.clear();
        append_escaped_character(character, next_code_point(text, pos), quoted);
        if (out.size() + character.size() > limit) {
            out += "\u2026 (";
            out += grouped_digits(text.size());
            out += " bytes)";
            break;
        }
        out += character;
    }
    return out;
}

// Text of our own (a target, a field's name, a number or display value), escaped unquoted and whole.
void append_escaped(std::string& out, std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size())
        append_escaped_character(out, next_code_point(text, pos), false);
}

} // namespace

LogField field(std::string_view name, std::string_view text)
{
    return make_field(name, LogField::Kind::Text, escaped_log_text(text, true));
}

LogField field(std::string_view name, char const* text)
{
    return field(name, std::string_view(text == nullptr ? "" : text));
}

LogField field(std::string_view name, std::string const& text)
{
    return field(name, std::string_view(text));
}

LogField field(std::string_view name, bool value)
{
    return make_field(name, LogField::Kind::Bool, value ? "true" : "false");
}

LogField field(std::string_view name, std::int64_t value)
{
    return make_field(name, LogField::Kind::Integer, std::to_string(value));
}

LogField display_field(std::string_view name, std::string_view text)
{
    return make_field(name, LogField::Kind::Display, std::string(text));
}

LogField detail::unsigned_field(std::string_view name, std::uint64_t value)
{
    return make_field(name, LogField::Kind::Integer, std::to_string(value));
}

std::string log_quote(std::string_view text)
{
    return '"' + escaped_log_text(text, true) + '"';
}

std::string_view log_level_text(LogLevel level)
{
    switch (level) {
    case LogLevel::Trace:
        return "TRACE";
    case LogLevel::Debug:
        return "DEBUG";
    case LogLevel::Info:
        return " INFO";
    case LogLevel::Warn:
        return " WARN";
    case LogLevel::Error:
        return "ERROR";
    }
    return "ERROR";
}

std::string format_log_line(std::chrono::system_clock::time_point when, LogLevel level,
                            std::string_view target, std::string_view message,
                            std::span<LogField const> fields)
{
    std::string line;
    std::string const written_message = escaped_log_text(message, false, log_message_limit);
    line.reserve(40 + target.size() + written_message.size() + fields.size() * 24);
    line += format_log_timestamp(when);
    line += ' ';
    line += log_level_text(level);
    line += ' ';
    append_escaped(line, target);
    line += ": ";
    line += written_message;
    for (auto const& f : fields) {
        line += ' ';
        append_escaped(line, f.name);
        line += '=';
        if (f.kind == LogField::Kind::Text) {
            // Escaped and bounded when the field was made.
            line += '"';
            line += f.value;
            line += '"';
        } else {
            append_escaped(line, f.value);
        }
    }
    line += '\n';
    return line;
}

} // namespace orvanta
