#include "commands/reports/report_history.hpp"
#include "logging/logging_test_support.hpp"
#include "support/json_answers.hpp"
#include "support/recording_desktop.hpp"
#include "support/unlocked_database.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;
using namespace std::chrono_literals;

namespace {

using testing_support::permission_bits;
using testing_support::read_text;

HistoryIdArgs entry_of(nlohmann::json const& entry)
{
    return HistoryIdArgs{entry["id"].get<std::string>()};
}

class ReportHistory : public testing_support::GlobalLogFixture, public UnlockedDatabase {
protected:
    nlohmann::json save(std::string const& name, std::string const& html)
    {
        SaveReportHistoryArgs args{name, "Client " + name, "Engagement", "Scan", "Template", html};
        auto entry = parse(save_report_history(args, state()));
        clock().advance(1s);
        return entry;
    }

    nlohmann::json history() { return parse(get_report_history(state())); }
    nlohmann::json stats() { return parse(get_report_history_stats(state())); }

    // A row as an older program or a hand edit may have left it, with a path of its own.
    void insert_entry(std::string const& id, std::string const& path)
    {
        insert(report_history_row(id).set("html_path", path));
    }

    std::filesystem::path reports() const { return folder() / "orvanta-report" / "reports"; }

    ScopedEnv data_home{"XDG_DATA_HOME", folder().path().string()};
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    std::shared_ptr<AppHandle> app = desktop;
};

TEST_F(ReportHistory, SavesOwnerOnlyFilesListsThemNewestFirstAndDeletesFileAndRow)
{
    auto const first = save("Q1 \"final\" — Ärger", "<html>one</html>");
    auto const second = save("Q1 \"final\" — Ärger", "");

    EXPECT_EQ(permission_bits(reports()), 0700u);
    EXPECT_NE(first["id"], second["id"]) << "the same document saved twice is two entries";
    for (auto const& [entry, content] : {std::pair{first, "<html>one</html>"}, std::pair{second, ""}}) {
        SCOPED_TRACE(entry.dump());
        std::filesystem::path const file = entry["htmlPath"].get<std::string>();
        EXPECT_EQ(file, reports() / (entry["id"].get<std::string>() + ".html"));
        EXPECT_EQ(read_text(file), content);
        EXPECT_EQ(permission_bits(file), 0600u);
        EXPECT_EQ(entry["name"], "Q1 \"final\" — Ärger");
    }
    EXPECT_EQ(first["generatedAt"], "2025-03-01T08:15:02.418230+00:00");
    EXPECT_EQ(keys_of(first),
              (std::vector<std::string>{"clientName", "engagementName", "generatedAt", "htmlPath", "id",
                                        "name", "scanName", "templateName"}));

    // The list answers what was saved, as it was saved, newest first.
    EXPECT_EQ(history(), (nlohmann::json{second, first}));
    EXPECT_EQ(stats(), (nlohmann::json{{"count", 2}, {"totalBytes", 16}}));

    ASSERT_TRUE(delete_report_history(state(), entry_of(first)).ok());
    EXPECT_FALSE(std::filesystem::exists(first["htmlPath"].get<std::string>()));
    EXPECT_EQ(history(), (nlohmann::json{second}));
    EXPECT_EQ(error_text(delete_report_history(state(), entry_of(first))), "Query returned no rows");
    EXPECT_EQ(history(), (nlohmann::json{second})) << "a failed delete changes nothing";
}

TEST_F(ReportHistory, AFileRemovedByHandStillListsAndDeletes)
{
    EXPECT_EQ(history(), nlohmann::json::array());
    EXPECT_EQ(stats(), (nlohmann::json{{"count", 0}, {"totalBytes", 0}}));

    auto const kept = save("kept", "12345");
    auto const gone = save("gone", "1234567890");
    std::filesystem::remove(gone["htmlPath"].get<std::string>());

    EXPECT_EQ(history().size(), 2u);
    EXPECT_EQ(stats(), (nlohmann::json{{"count", 2}, {"totalBytes", 5}}));
    EXPECT_EQ(error_text(show_report_in_folder(state(), app, entry_of(gone))),
              "Report file no longer exists on disk.");
    EXPECT_TRUE(desktop->revealed.empty());

    ASSERT_TRUE(delete_report_history(state(), entry_of(gone)).ok());
    EXPECT_EQ(history(), (nlohmann::json{kept}));
}

// What stands at the path and is not a file is never taken away: the delete fails and the row stays
// with it.
TEST_F(ReportHistory, ADirectoryInPlaceOfTheFileIsNotDeleted)
{
    auto const entry = save("report", "x");
    std::filesystem::path const path = entry["htmlPath"].get<std::string>();
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);

    EXPECT_EQ(error_text(delete_report_history(state(), entry_of(entry))),
              "Failed to delete report file: Is a directory (os error 21)");
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(history().size(), 1u) << "the row stays with the file";
}

// Clearing removes every file it can; the rows of files that are gone now go with them, and a file that
// could not be removed keeps its row, so the history still leads to it.
TEST_F(ReportHistory, ClearAllKeepsTheRowsOfFilesItCouldNotRemove)
{
    auto const removable = save("removable", "<html/>");
    auto const missing = save("missing", "<html/>");
    auto const stuck = save("stuck", "<html/>");
    std::filesystem::remove(missing["htmlPath"].get<std::string>());
    std::filesystem::path const stuck_path = stuck["htmlPath"].get<std::string>();
    std::filesystem::remove(stuck_path);
    std::filesystem::create_directory(stuck_path);
    std::ofstream(stuck_path / "inside") << "x";

    ASSERT_TRUE(clear_all_report_history(state()).ok());

    EXPECT_FALSE(std::filesystem::exists(removable["htmlPath"].get<std::string>()));
    EXPECT_TRUE(std::filesystem::exists(stuck_path / "inside"));
    EXPECT_EQ(history(), (nlohmann::json{stuck}));
    EXPECT_EQ(logged(),
              (std::vector<std::string>{" WARN orvanta_report_lib::commands::reports: Failed to delete "
                                        "report file \"" +
                                        stuck_path.string() + "\": Is a directory (os error 21)"}));

    // With nothing left in the way, a second clear empties the history.
    std::filesystem::remove_all(stuck_path);
    ASSERT_TRUE(clear_all_report_history(state()).ok());
    EXPECT_EQ(history(), nlohmann::json::array());
    ASSERT_TRUE(clear_all_report_history(state()).ok()) << "clearing an empty history succeeds";
}

// At the first unlock, the reports folder keeps only what a row names or what is not the program's own.
TEST_F(ReportHistory, FilesNoRowNamesAndUnfinishedSavesAreRemovedAtStart)
{
    auto const kept = save("kept", "<html/>");
    std::string const kept_name = std::filesystem::path(kept["htmlPath"].get<std::string>()).filename();
    // A copied data folder's row names another folder's file of the same name: that name is owned too.
    std::string const copied = "0b0d3c56-1f2a-4c4e-9a7b-3d2e1f0a9b8c.html";
    insert_entry("0b0d3c56-1f2a-4c4e-9a7b-3d2e1f0a9b8c", "/elsewhere/reports/" + copied);
    std::string const orphan = "7e1c2d3b-4a5f-4e6d-8c7b-9a0b1c2d3e4f.html";
    std::string const unfinished = "." + orphan + ".a1B2c3";
    std::string const folder_named_like_a_report = "1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d.html";
    // A delete stopped after moving its file aside: the file goes back while its row is there, and goes
    // with a row that is gone.
    std::filesystem::rename(reports() / kept_name, reports() / ("." + kept_name + ".removed"));
    std::string const deleted_aside = "." + orphan + ".removed";
    for (auto const& name : {copied, orphan, unfinished, deleted_aside, std::string("notes.html"),
                             std::string("7E1C2D3B-4A5F-4E6D-8C7B-9A0B1C2D3E4F.html"), "." + orphan + ".abc"})
        std::ofstream(reports() / name) << "x";
    std::filesystem::create_directory(reports() / folder_named_like_a_report);

    auto db = unwrap(state().db.lock());
    EXPECT_EQ(remove_unowned_report_files(*db), 3u);
    auto names = std::vector<std::string>();
    for (auto const& entry : std::filesystem::directory_iterator(reports()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {kept_name,
                                         copied,
                                         folder_named_like_a_report,
                                         "7E1C2D3B-4A5F-4E6D-8C7B-9A0B1C2D3E4F.html",
                                         "." + orphan + ".abc",
                                         "notes.html"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

// Rows hold absolute paths: in a copy of a data folder they name the original folder's files, which
// neither a delete nor a clear may take away. Those are left and logged; only the rows go.
TEST_F(ReportHistory, FilesOutsideTheReportsFolderAreLeftInPlace)
{
    TempDir original;
    auto const elsewhere = original / "report.html";
    std::ofstream(elsewhere) << "<html>the original's</html>";
    auto const ours = save("ours", "<html/>");
    std::filesystem::create_directories(reports() / "nested");
    std::ofstream(reports() / "nested" / "deep.html") << "x";
    std::ofstream(folder() / "orvanta-report" / "beside.html") << "x";
    std::vector<std::pair<std::string, std::filesystem::path>> const outside{
        {"copied", elsewhere},
        {"climbs out", reports() / ".." / "beside.html"},
        {"in a subfolder", reports() / "nested" / "deep.html"},
        {"relative", "beside.html"},
    };
    for (auto const& [id, path] : outside)
        insert_entry(id, path.string());

    ASSERT_TRUE(delete_report_history(state(), {"copied"}).ok());
    ASSERT_TRUE(clear_all_report_history(state()).ok());

    EXPECT_EQ(history(), nlohmann::json::array());
    EXPECT_FALSE(std::filesystem::exists(ours["htmlPath"].get<std::string>()));
    EXPECT_EQ(read_text(elsewhere), "<html>the original's</html>");
    EXPECT_TRUE(std::filesystem::exists(reports() / "nested" / "deep.html"));
    EXPECT_TRUE(std::filesystem::exists(folder() / "orvanta-report" / "beside.html"));
    auto const lines = logged();
    ASSERT_EQ(lines.size(), outside.size());
    EXPECT_EQ(lines[0], " WARN orvanta_report_lib::commands::reports: Report file outside the reports "
                        "folder left in place: \"" +
                            elsewhere.string() + "\"");
}

TEST_F(ReportHistory, AReportWhoseRowCannotBeWrittenLeavesNoFile)
{
    execute("DROP TABLE report_history");
    EXPECT_EQ(error_text(save_report_history({"n", "c", "e", "s", "t", "<html/>"}, state())),
              "no such table: report_history");
    EXPECT_TRUE(std::filesystem::is_empty(reports()));
}

TEST_F(ReportHistory, AnUnreadableRowIsLeftOutAndLogged)
{
    auto const entry = save("readable", "abc");
    // A BLOB keeps its storage class in a TEXT column, so the row cannot be read as text.
    insert_entry("blob-path", "placeholder");
    execute("UPDATE report_history SET html_path = X'2F746D70' WHERE id = 'blob-path'");

    EXPECT_EQ(history(), (nlohmann::json{entry}));
    EXPECT_EQ(stats(), (nlohmann::json{{"count", 2}, {"totalBytes", 3}}));
    auto const lines = logged();
    ASSERT_EQ(lines.size(), 2u);
    for (auto const& line : lines)
        EXPECT_EQ(
            line.rfind(" WARN orvanta_report_lib::commands::reports: Failed to parse row in report query: ",
                       0),
            0u)
            << line;
}

TEST_F(ReportHistory, OpensTheFileAsAFileUrlAndRevealsIt)
{
    // The stored path is the row's, whatever it holds; it reaches the desktop only as a URL.
    auto const odd = reports() / "a b#1?x=%41;$(id)'é.html";
    std::filesystem::create_directories(reports());
    std::ofstream(odd) << "<html/>";
    insert_entry("odd", odd.string());

    ASSERT_TRUE(open_report_from_history(state(), app, {"odd"}).ok());
    EXPECT_EQ(desktop->opened,
              (std::vector<std::string>{"file://" + reports().string() +
                                        "/a%20b%231%3Fx%3D%2541%3B%24%28id%29%27%C3%A9.html"}));
    ASSERT_TRUE(show_report_in_folder(state(), app, {"odd"}).ok());
    EXPECT_EQ(desktop->revealed, (std::vector<std::filesystem::path>{odd}));

    // A file that is gone is still handed over: the handler says what it makes of it.
    insert_entry("gone", (reports() / "gone.html").string());
    ASSERT_TRUE(open_report_from_history(state(), app, {"gone"}).ok());
    EXPECT_EQ(desktop->opened.size(), 2u);

    desktop->failure = "No application is registered as handling this file";
    EXPECT_EQ(error_text(open_report_from_history(state(), app, {"odd"})),
              "Failed to open report: No application is registered as handling this file");
    EXPECT_EQ(error_text(show_report_in_folder(state(), app, {"odd"})),
              "Failed to open folder: No application is registered as handling this file");

    desktop->opened.clear();
    desktop->revealed.clear();
    EXPECT_EQ(error_text(open_report_from_history(state(), app, {"unknown"})), "Query returned no rows");
    EXPECT_EQ(error_text(show_report_in_folder(state(), app, {"unknown"})), "Query returned no rows");
    EXPECT_TRUE(desktop->opened.empty());
    EXPECT_TRUE(desktop->revealed.empty());
}

TEST_F(ReportHistory, AReportsPathThatIsAFileFailsBeforeAnythingIsRecorded)
{
    std::filesystem::create_directories(reports().parent_path());
    std::ofstream(reports()) << "not a folder";

    EXPECT_EQ(error_text(save_report_history({"n", "c", "e", "s", "t", "<html/>"}, state())),
              "Failed to create reports directory: Not a directory (os error 20)");
    EXPECT_EQ(count("SELECT COUNT(*) FROM report_history"), 0);
}

} // namespace
