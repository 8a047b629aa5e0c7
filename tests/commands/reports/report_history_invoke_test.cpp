// The report history through the real dispatcher: a report saved by the page is listed, opened
// through the desktop as a file URL, and deleted with its file.

#include "core/file_url.hpp"
#include "support/invoke_session.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace orvanta::testing;

// Uses two sessions on one home directory, so the second can only find the report through what the
// first left on disk. Answers are matched to requests by position.
TEST(ReportHistoryThroughInvoke, ASavedReportIsListedOpenedAndDeletedWithItsFile)
{
    TempDir home;
    auto const desktop_log = home / "desktop.log";
    auto const options = "--desktop-log " + shell_quote(desktop_log.string());
    auto const saved =
        invoke_lines(home,
                     {invoke_request("create_bootstrap", {{"masterPassword", "a long test password"}}),
                      invoke_request("save_report_history", {{"name", "Q1 report"},
                                                             {"clientName", "Acme"},
                                                             {"engagementName", "Q1"},
                                                             {"scanName", "Scan"},
                                                             {"templateName", "Executive Report"},
                                                             {"htmlContent", "<html>r</html>"}}),
                      invoke_request("get_report_history")},
                     options);
    // Ends the test with the whole answer printed if the save failed, since the next line needs
    // the ok member. That member is itself JSON in a string, hence the second parse.
    ASSERT_TRUE(saved[1].contains("ok")) << saved[1].dump();
    auto const entry = nlohmann::json::parse(saved[1]["ok"].get<std::string>());
    EXPECT_EQ(nlohmann::json::parse(saved[2]["ok"].get<std::string>()), nlohmann::json::array({entry}));
    std::filesystem::path const file = entry["htmlPath"].get<std::string>();
    // The file is named after the entry's id: an id of abc would give abc.html in the reports
    // folder.
    EXPECT_EQ(file, home / "orvanta-report" / "reports" / (entry["id"].get<std::string>() + ".html"));

    auto const id = entry["id"];
    // A new session starts locked, so the unlock must come first. Opening and revealing precede
    // the deletion because both need the entry; the last request repeats the open to show that the
    // id is no longer known.
    auto const later = invoke_lines(
        home,
        {invoke_request("unlock_with_password", {{"masterPassword", "a long test password"}}),
         invoke_request("open_report_from_history", {{"historyId", id}}),
         invoke_request("show_report_in_folder", {{"historyId", id}}),
         invoke_request("delete_report_history", {{"historyId", id}}), invoke_request("get_report_history"),
         invoke_request("open_report_from_history", {{"historyId", id}})},
        options);
    EXPECT_EQ(later[1], (nlohmann::json{{"ok", nullptr}}));
    EXPECT_EQ(later[2], (nlohmann::json{{"ok", nullptr}}));
    EXPECT_EQ(later[3], (nlohmann::json{{"ok", nullptr}}));
    // The empty list arrives as the two-character string, not as a JSON array.
    EXPECT_EQ(later[4], (nlohmann::json{{"ok", "[]"}}));
    EXPECT_EQ(later[5], (nlohmann::json{{"err", "Query returned no rows"}}));
    EXPECT_FALSE(std::filesystem::exists(file));

    std::ifstream log(desktop_log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    // Opening passes a file URL while revealing passes the plain path. Exactly two lines also
    // proves that the failed open after the deletion never reached the desktop.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"open " + orvanta::file_url(file), "reveal " + file.string()}));
}

// Before the unlock the insert fails on the still keyless database; the file written for it goes too.
TEST(ReportHistoryThroughInvoke, AReportThatCannotBeRecordedLeavesNoFile)
{
    TempDir home;
    auto const answers =
        invoke_lines(home, {invoke_request("create_bootstrap", {{"masterPassword", "a long test password"}}),
                            invoke_request("get_report_history")});
    // Shows that the history can be read in the session that created the database, so the refusal
    // below comes from the missing unlock and not from a failed setup.
    ASSERT_TRUE(answers[1].contains("ok")) << answers[1].dump();
    auto const refused =
        invoke_lines(home, {invoke_request("save_report_history", {{"name", "Q1 report"},
                                                                   {"clientName", "Acme"},
                                                                   {"engagementName", "Q1"},
                                                                   {"scanName", "Scan"},
                                                                   {"templateName", "T"},
                                                                   {"htmlContent", "<html/>"}})});
    // SQLite's own message when it can't read a file's contents as a database, as happens with an
    // encrypted one opened without its key.
    EXPECT_EQ(refused[0], (nlohmann::json{{"err", "file is not a database"}}));
    auto const reports = home / "orvanta-report" / "reports";
    // The existence check must come first, because is_empty throws for a missing path. Either
    // outcome is accepted: no folder at all, or one with nothing in it.
    EXPECT_TRUE(!std::filesystem::exists(reports) || std::filesystem::is_empty(reports));
}
