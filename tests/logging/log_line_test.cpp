/*
 * Pins the exact text that format_log_line, field, display_field and log_quote produce. The
 * expected strings are written out in full, so a change in spacing, escaping or cutting shows up
 * as a failed comparison. The tests settle the layout of a whole line first, then how a field's
 * kind and value follow from its C++ type, and last how long text is cut by the size of its
 * escaped form. Whole lines are formatted at example_time, which keeps the output the same on
 * every run.
 */
#include "logging/log_line.hpp"

#include "logging_test_support.hpp"

#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::testing_support::example_time;

TEST(LogLine, StartsWithTimeLevelAndTarget)
{
    // The level is right-aligned in five columns: INFO and WARN get one more space in front than
    // TRACE, so the targets line up.
    struct Case {
        LogLevel level;
        char const* expected;
    } const cases[] = {
        {LogLevel::Trace, "2025-03-01T08:15:02.418230Z TRACE orvanta_report_lib: hello\n"},
        {LogLevel::Debug, "2025-03-01T08:15:02.418230Z DEBUG orvanta_report_lib: hello\n"},
        {LogLevel::Info, "2025-03-01T08:15:02.418230Z  INFO orvanta_report_lib: hello\n"},
        {LogLevel::Warn, "2025-03-01T08:15:02.418230Z  WARN orvanta_report_lib: hello\n"},
        {LogLevel::Error, "2025-03-01T08:15:02.418230Z ERROR orvanta_report_lib: hello\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(format_log_line(example_time, c.level, "orvanta_report_lib", "hello", {}), c.expected);
    }
}

TEST(LogLine, FieldsFollowInOrderAndOutsideTextCannotBreakTheLine)
{
    // The lone byte 0xFF is not UTF-8 and becomes U+FFFD, while the valid é right after it must
    // come through unchanged, so decoding has to resume at the very next byte.
    std::string const hostile = std::string("a\"b\\c\nd\re\tf\x1b[31m\x7f") + "\u0085\u2028\xff" + "é";
    LogField const fields[] = {
        field("name", hostile),        field("ok", true),       field("count", std::int64_t{-42}),
        field("size", std::size_t{7}), field("empty", nullptr), display_field("location", "src/a.cpp:3:9"),
    };
    auto const line = format_log_line(example_time, LogLevel::Warn, "orvanta_report_lib::commands::clients",
                                      "Import failed\nFAKE ERROR line", fields);
    // Text from field() is quoted and nullptr gives empty quotes, while display_field() writes its
    // value bare. The message is escaped but gets no quotes.
    EXPECT_EQ(line, "2025-03-01T08:15:02.418230Z  WARN orvanta_report_lib::commands::clients: "
                    "Import failed\\nFAKE ERROR line "
                    "name=\"a\\\"b\\\\c\\nd\\re\\tf\\u{1b}[31m\\u{7f}\\u{85}\\u{2028}\uFFFDé\" "
                    "ok=true count=-42 size=7 empty=\"\" location=src/a.cpp:3:9\n");
    // The first newline is also the last byte, so the line holds no other.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
}

TEST(LogLine, FieldOverloadsKeepTextAsText)
{
    std::string const owned = "owned";
    // A literal converts to bool by a built-in conversion, which C++ prefers to the class
    // conversion to std::string_view. Without an overload for char pointers this call could end up
    // as a flag.
    EXPECT_EQ(field("a", "literal").kind, LogField::Kind::Text);
    EXPECT_EQ(field("a", owned).kind, LogField::Kind::Text);
    EXPECT_EQ(field("a", std::string_view("view")).kind, LogField::Kind::Text);
    EXPECT_EQ(field("a", 5).kind, LogField::Kind::Integer);
    EXPECT_EQ(field("a", 5).value, "5");
    EXPECT_EQ(field("a", false).value, "false");
    EXPECT_EQ(log_quote("C:\\logs\n"), "\"C:\\\\logs\\n\"");
}

TEST(LogLine, TextFromOutsideIsCutAtABoundWithItsLength)
{
    constexpr std::size_t value_limit = 1024;
    constexpr std::size_t message_limit = 4096;
    std::string const a_limit(value_limit, 'a');
    std::string const before_e_acute(value_limit - 1, 'a');
    // The note after a cut gives the length of the whole text, not of the part left out: one byte
    // over the bound reads 1,025 bytes.
    struct Case {
        char const* label;
        std::string text;
        std::string logged;
    } const cases[] = {
        {"at the bound", a_limit, a_limit},
        {"one byte over", a_limit + "b", a_limit + "\u2026 (1,025 bytes)"},
        // é takes bytes 1,023 and 1,024: it goes whole.
        {"a character across the bound", before_e_acute + "\u00e9", before_e_acute + "\u2026 (1,025 bytes)"},
        {"ten million bytes", std::string(10'000'000, 'a'), a_limit + "\u2026 (10,000,000 bytes)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        // value holds the escaped text without quotes. log_quote adds them outside the bound, so
        // 1,024 letters are still written whole.
        EXPECT_EQ(field("id", c.text).value, c.logged);
        EXPECT_EQ(log_quote(c.text), "\"" + c.logged + "\"");
    }

    // A message that carries such values is bounded as a whole too, and the line stays one line.
    std::string const huge(1'000'000, '\n');
    LogField const fields[] = {field("id", huge)};
    auto const line = format_log_line(example_time, LogLevel::Info, "orvanta_report_lib",
                                      "Failed for " + huge + ": " + huge, fields);
    // The limits allow 10,240 bytes here; the extra 200 leave room for the time, level, target,
    // field name and length notes.
    EXPECT_LT(line.size(), 2 * (message_limit + value_limit) + 200);
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    // The raw message has 11 + 1,000,000 + 2 + 1,000,000 = 2,000,013 bytes. The cut must come
    // after a complete \n escape, not between its backslash and its letter.
    EXPECT_NE(line.find("\\n\u2026 (2,000,013 bytes) id=\"\\n"), std::string::npos);
    EXPECT_NE(line.find("\\n\u2026 (1,000,000 bytes)\"\n"), std::string::npos);
}

// The bound holds for what is written: a value whose characters grow when escaped (up to nine bytes for
// one character) is cut where its escaped form would pass 1 KiB, between two escapes, and still says how
// long the value was.
TEST(LogLine, ValuesThatGrowWhenEscapedAreBoundedAsWritten)
{
    constexpr std::size_t value_limit = 1024;
    // std::string(count, char) repeats a single byte only, and some units here have two or three.
    auto const repeated = [](std::string const& unit, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i)
            text += unit;
        return text;
    };
    struct Case {
        char const* label;
        std::string unit;
        std::string escape; // how one unit is written
        char const* length; // of a thousand units
    } const cases[] = {
        {"line separators", "\u2028", "\\u{2028}", "3,000"},
        {"control bytes", "\x01", "\\u{1}", "1,000"},
        {"escape bytes", "\x1b", "\\u{1b}", "1,000"},
        {"C1 controls", "\u0085", "\\u{85}", "2,000"},
        {"new lines", "\n", "\\n", "1,000"},
        {"quotes", "\"", "\\\"", "1,000"},
        {"bytes that are not UTF-8", "\xff", "\uFFFD", "1,000"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        std::string const text = repeated(c.unit, 1000);
        std::size_t const fitting = value_limit / c.escape.size();
        std::string const written = repeated(c.escape, fitting) + "\u2026 (" + c.length + " bytes)";
        EXPECT_EQ(field("id", text).value, written);
        EXPECT_EQ(log_quote(text), "\"" + written + "\"");
    }

    // A message and its values together: the line stays within the bounds of what is written.
    std::string const controls(100'000, '\x07');
    LogField const fields[] = {field("a", controls), field("b", controls)};
    auto const line =
        format_log_line(example_time, LogLevel::Info, "orvanta_report_lib", "Failed: " + controls, fields);
    EXPECT_LT(line.size(), 4096 + 2 * value_limit + 200);
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_NE(line.find("\\u{7}\u2026 (100,008 bytes) a=\"\\u{7}"), std::string::npos);
}
