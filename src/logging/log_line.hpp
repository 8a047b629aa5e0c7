#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace orvanta {

enum class LogLevel { Trace, Debug, Info, Warn, Error };

// One named value of an event. Text is written quoted and escaped, so a value that came from outside can
// never end the line or fake a field, and cut where its escaped form would pass 1 KiB, followed by its
// length: "… (10,000,000 bytes)". Bools, numbers and display values are written bare; display is for
// text we composed (a source location).
struct LogField {
    enum class Kind { Text, Bool, Integer, Display };

    std::string name;
    Kind kind = Kind::Text;
    std::string value; // text as written between the quotes (escaped, bounded), or the bool or number
};

LogField field(std::string_view name, std::string_view text);
LogField field(std::string_view name, char const* text);
LogField field(std::string_view name, std::string const& text);
LogField field(std::string_view name, bool value);
LogField field(std::string_view name, std::int64_t value);
LogField display_field(std::string_view name, std::string_view text);

namespace detail {
LogField unsigned_field(std::string_view name, std::uint64_t value);

template <typename T>
concept LoggableInteger =
    std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, signed char> &&
    !std::same_as<T, unsigned char> && !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
    !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>;
} // namespace detail

// Any other integer type goes here rather than to the bool overload (an int converts to bool and to
// int64_t equally well, which would be ambiguous). Character types are left out on purpose: a char is
// far more likely meant as text than as a number.
template <detail::LoggableInteger T>
LogField field(std::string_view name, T value)
{
    if constexpr (std::is_signed_v<T>)
        return field(name, static_cast<std::int64_t>(value));
    else
        return detail::unsigned_field(name, static_cast<std::uint64_t>(value));
}

// Text quoted and escaped exactly as a text field's value is, for the rare message that has to carry
// outside text (a path, say) inside the message itself.
std::string log_quote(std::string_view text);

// "TRACE", "DEBUG", " INFO", " WARN" or "ERROR".
std::string_view log_level_text(LogLevel level);

// One finished line, line end included: "TIME LEVEL TARGET: MESSAGE[ name=value]*". The message (cut
// where its escaped form would pass 4 KiB, as text values are at 1 KiB) and display values are written
// bare, control characters escaped.
std::string format_log_line(std::chrono::system_clock::time_point when, LogLevel level,
                            std::string_view target, std::string_view message,
                            std::span<LogField const> fields);

} // namespace orvanta
