#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

using namespace orvanta::testing;

namespace {

ProcessOutput invoke(TempDir const& home, std::string const& input, std::string const& options = "")
{
    return run_command_line("env XDG_DATA_HOME=" + shell_quote(home.path().string()) + " " +
                                shell_quote(ORVANTA_INVOKE_BINARY) + " " + options,
                            input, home.path());
}

std::string day_log(TempDir const& home)
{
    std::string text;
    for (auto const& entry : std::filesystem::directory_iterator(home / "orvanta-report" / "logs"))
        text += read_text_file(entry.path());
    return text;
}

} // namespace

TEST(OrvantaInvoke, AnswersEachLineInOrderThroughTheRealDispatcher)
{
    TempDir home;
    auto const result =
        invoke(home, "{\"cmd\":\"Get_Clients\"}\n"
                     "\n"
                     "{\"cmd\":\"log_frontend_event\",\"args\":{\"level\":\"error\",\"message\":"
                     "\"Logo missing\"}}\n"
                     "{\"cmd\":\"log_frontend_event\"}\n"
                     "not json\n");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "{\"err\":\"Command Get_Clients not found\"}\n"
              "{\"ok\":null}\n"
              "{\"err\":\"invalid args `level` for command `log_frontend_event`: command "
              "log_frontend_event missing required key level\"}\n"
              "{\"err\":\"invalid request line: expected {\\\"cmd\\\": NAME, \\\"args\\\": VALUE}\"}\n");
    EXPECT_NE(day_log(home).find(
                  "ERROR orvanta_report_lib::commands::settings: [FE] Logo missing source=\"frontend\"\n"),
              std::string::npos);
}

// Copying a JSON value recurses once per level: a request this deep once overflowed the stack.
TEST(OrvantaInvoke, RefusesARequestNestedTooDeeplyAndGoesOn)
{
    TempDir home;
    std::size_t const levels = 300'000;
    std::string const deep = "{\"cmd\":\"log_frontend_event\",\"args\":{\"level\":\"info\",\"message\":\"x\","
                             "\"data\":" +
                             std::string(levels, '[') + std::string(levels, ']') + "}}\n";
    auto const result = invoke(home, deep + "{\"cmd\":\"Get_Clients\"}\n");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "{\"err\":\"Request nested too deeply: more than 512 levels of arrays and objects\"}\n"
              "{\"err\":\"Command Get_Clients not found\"}\n");
}
