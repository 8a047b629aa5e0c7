/*
 * Checks how a message sent by the frontend becomes a log line: first the cleaning of the text and
 * the choice of level, each as a table of cases, then both together through log_frontend_event.
 * That last test reads back the lines the global log collected. The order of its calls matters,
 * because debug mode is switched on partway and decides which events appear.
 */
#include "commands/settings/frontend_log.hpp"

#include "logging/logging_test_support.hpp"

#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::testing_support;

namespace {

// Repeats a whole string, which std::string's own fill constructor cannot do for a character of
// several bytes such as é.
std::string repeated(std::string const& piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

} // namespace

TEST(FrontendLogMessage, DropsControlCharactersThenKeepsTheFirst1024)
{
    // Controls go before the cut: of 1023 a's, two line feeds and "bc", b is the 1024th character
    // and c is lost. Cutting first would leave only the a's.
    struct Case {
        char const* name;
        std::string message;
        std::string expected;
    } const cases[] = {
        {"line feeds, tabs and returns", "line one\nline two\r\n\tend", "line oneline twoend"},
        {"C0, DEL and C1 controls", std::string("a\0b", 3) + "\x1b\x7f\u0085\u009f" + "c", "abc"},
        {"2,000 characters", std::string(2000, 'x'), std::string(1024, 'x')},
        {"controls do not count", std::string(1023, 'a') + "\n\n" + "bc", std::string(1023, 'a') + "b"},
        {"counted in code points", repeated("é", 1030), repeated("é", 1024)},
        {"not UTF-8", "a\xff", "a\uFFFD"},
        {"empty", "", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clean_frontend_message(c.message), c.expected);
    }
}

TEST(FrontendLogMessage, TakesTheLevelOnlyFromAnExactLowerCaseName)
{
    struct Case {
        char const* level;
        LogLevel expected;
    } const cases[] = {
        {"error", LogLevel::Error},   {"warn", LogLevel::Warn},   {"info", LogLevel::Info},
        {"debug", LogLevel::Debug},   {"trace", LogLevel::Debug}, {"Warn", LogLevel::Debug},
        {"WARNING", LogLevel::Debug}, {"ERROR", LogLevel::Debug}, {"", LogLevel::Debug},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(frontend_log_level(c.level), c.expected);
    }
}

class FrontendLog : public GlobalLogFixture {};

TEST_F(FrontendLog, LogsUnderTheSettingsTargetWithTheSourceField)
{
    log_frontend_event("warn", "Logo missing");
    log_frontend_event("Warn", "hidden while debug mode is off");
    log_frontend_event("debug", "hidden as well");
    log_frontend_event("info", "first\nsecond");
    log_frontend_event("error", "");
    // Switching debug mode on logs an INFO line itself, so five lines are expected although four
    // of the six events get through.
    set_log_debug(true);
    log_frontend_event("WARNING", "shown in debug mode");

    EXPECT_EQ(logged(),
              (std::vector<std::string>{
                  " WARN orvanta_report_lib::commands::settings: [FE] Logo missing source=\"frontend\"",
                  " INFO orvanta_report_lib::commands::settings: [FE] firstsecond source=\"frontend\"",
                  "ERROR orvanta_report_lib::commands::settings: [FE]  source=\"frontend\"",
                  " INFO orvanta_report_lib::logging: Debug mode ENABLED — log level set to DEBUG",
                  "DEBUG orvanta_report_lib::commands::settings: [FE] shown in debug mode "
                  "source=\"frontend\"",
              }));
}
