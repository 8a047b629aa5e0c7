#include "core/data_folder_lock.hpp"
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

TEST(OrvantaInvoke, ListsEveryCommandWithItsArgumentKindsAndResultKind)
{
    TempDir home;
    auto const result = invoke(home, "", "--list");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // One line of each argument kind, result kind and mode.
    for (char const* line : {
             "export_logs task text\n",
             "get_settings sync json\n",
             "signal_app_ready sync null\n",
             "check_bootstrap_exists sync bool\n",
             "unlock_with_password sync null masterPassword:secret\n",
             "create_engagement sync text clientId:string name:string engagementType:string? "
             "referenceNumber:string? startDate:string? endDate:string? consultantName:string?\n",
             "update_finding sync null findingId:string consultantTitle:string? "
             "consultantDescription:string? "
             "consultantSolution:string? consultantSeverity:integer?\n",
             "bulk_update_findings sync null findingIds:strings action:string value:string?\n",
             "set_debug_mode sync null enabled:bool\n",
         }) {
        SCOPED_TRACE(line);
        EXPECT_NE(result.out.find(line), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(home / "orvanta-report")) << "--list must not touch the data folder";
}

TEST(OrvantaInvoke, ListsTheRecordKeysOfEveryJsonCommandAndOfNoOther)
{
    TempDir home;
    auto const result = invoke(home, "", "--records");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // A record's keys, a list's element's, a nested record's, a map's, and none for a list of texts.
    for (char const* line : {
             "get_severity_levels colorHex id name numericRank shortName\n",
             "update_client_contact clientId createdAt email id name phone role updatedAt\n",
             "get_settings *\n",
             "get_library_categories\n",
             "get_report_history_stats count totalBytes\n",
         }) {
        SCOPED_TRACE(line);
        EXPECT_NE(result.out.find(line), std::string::npos);
    }
    EXPECT_NE(result.out.find(" affectedHosts.ipAddress affectedHosts.operatingSystem "), std::string::npos);
    EXPECT_NE(result.out.find(" findingHosts.*.fqdn "), std::string::npos);
    EXPECT_EQ(result.out.find("\nget_debug_mode"), std::string::npos);
    EXPECT_EQ(result.out.find("\nexport_logs"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home / "orvanta-report"))
        << "--records must not touch the data folder";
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

// The program holds its data folder; a tool run on it meanwhile would write behind the program's back.
TEST(OrvantaInvoke, RefusesADataFolderThatTheProgramHolds)
{
    TempDir home;
    auto const data = home / "orvanta-report";
    std::filesystem::create_directories(data);
    auto held = orvanta::DataFolderLock::try_acquire(data);
    ASSERT_TRUE(held && held.value());

    auto const refused = invoke(home, "{\"cmd\":\"get_clients\"}\n");
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "orvanta-invoke: OrvantaReport is already running on this data folder: " +
                               data.string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(data / "orvanta.db"));

    held.value().reset();
    auto const after = invoke(home, "{\"cmd\":\"log_frontend_event\",\"args\":{\"level\":\"info\","
                                    "\"message\":\"x\"}}\n");
    EXPECT_EQ(after.exit_code, 0) << after.err;
    EXPECT_EQ(after.out, "{\"ok\":null}\n");
}
