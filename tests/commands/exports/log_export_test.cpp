/*
 * Checks the log export at three levels: the function that zips a folder, the command that asks
 * for a path through a save dialog, and the invoke program run as a separate process. Archives are
 * read back with minizip and also with the unzip tool, so the writer is judged by independent
 * readers. The fixtures point XDG_DATA_HOME at a temporary folder before exporting, because the
 * log folder is found below it. Failure cases check that old archives survive and that no
 * descriptor or temporary file is left.
 */
#include "logging/logging_test_support.hpp"
#include "support/fake_dialog_app.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"
#include "support/time_limit.hpp"

#include "commands/exports/log_export.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unzip.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// One archive member as read back. dos_date packs date and time into one number, and
// external_attributes carries the Unix file mode in its upper 16 bits.
struct ZipEntry {
    std::string name;
    std::string content;
    int method = 0;
    uLong dos_date = 0;
    uLong external_attributes = 0;
    uLong flags = 0;
};

// Reads the archive back with minizip's reader, checking every entry's CRC on the way.
std::vector<ZipEntry> read_zip(std::filesystem::path const& archive)
{
    unzFile zip = unzOpen64(archive.c_str());
    if (zip == nullptr)
        throw std::runtime_error("not a zip archive: " + archive.string());
    std::vector<ZipEntry> entries;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        // Zero-filled, so a name shorter than the buffer is terminated and converts to std::string
        // correctly.
        char name[512] = {};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            throw std::runtime_error("unreadable entry");
        // The content is sized from the header in advance, so that a single read can fill it.
        ZipEntry entry{name,
                       std::string(info.uncompressed_size, '\0'),
                       static_cast<int>(info.compression_method),
                       info.dosDate,
                       info.external_fa,
                       info.flag};
        if (unzOpenCurrentFile(zip) != UNZ_OK)
            throw std::runtime_error("cannot open entry");
        int const read =
            unzReadCurrentFile(zip, entry.content.data(), static_cast<unsigned>(entry.content.size()));
        // The length is tested first because minizip verifies the CRC on closing only when the
        // entry has been read to its end; a short read would otherwise pass unnoticed.
        if (read != static_cast<int>(entry.content.size()) || unzCloseCurrentFile(zip) != UNZ_OK)
            throw std::runtime_error("bad entry data or CRC: " + entry.name);
        entries.push_back(std::move(entry));
    }
    unzClose(zip);
    return entries;
}

void write_file(std::filesystem::path const& file, std::string const& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

// Gives success a text of its own, so the tests can compare outcomes as strings and see the real
// message on a mismatch.
std::string error_of(Result<void> const& result)
{
    return result.ok() ? "(no error)" : result.error().message;
}

// 1980-01-01 00:00:00 in MS-DOS form: date in the high half, time in the low.
constexpr uLong earliest_dos_date = ((0u << 9 | 1u << 5 | 1u) << 16) | 0u;

class LogZipTest : public ::testing::Test {
protected:
    TempDir dir_;
};

TEST_F(LogZipTest, HoldsTheFolderFilesOnlyWithFixedDateAndDeflate)
{
    auto const logs = dir_ / "logs";
    std::filesystem::create_directory(logs);
    // 200,000 equal bytes shrink to almost nothing under deflate, which makes the size bound of
    // 10,000 below a test of real compression.
    std::string const big(200'000, 'x');
    write_file(logs / "orvanta-report.log.2025-03-01", "first day\n");
    write_file(logs / "orvanta-report.log.2025-03-02", big);
    std::filesystem::create_directory(logs / "old");
    write_file(logs / "old" / "inner.log", "not taken");
    // The link leads to a regular file that is itself archived, so following it would add a third
    // entry.
    std::filesystem::create_symlink(logs / "orvanta-report.log.2025-03-01", logs / "link.log");
    // Sets the file 400 days back, so an archive that copied modification times could not pass the
    // fixed-date check.
    std::filesystem::last_write_time(logs / "orvanta-report.log.2025-03-01",
                                     std::filesystem::file_time_type::clock::now() -
                                         std::chrono::hours(24 * 400));

    auto const archive = dir_ / "logs.zip";
    ASSERT_EQ(error_of(write_folder_zip(logs, archive)), "(no error)");

    auto entries = read_zip(archive);
    // Directory order is unspecified, so the entries are sorted before they are checked by index.
    std::sort(entries.begin(), entries.end(), [](auto const& a, auto const& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "orvanta-report.log.2025-03-01");
    EXPECT_EQ(entries[0].content, "first day\n");
    EXPECT_EQ(entries[1].name, "orvanta-report.log.2025-03-02");
    EXPECT_EQ(entries[1].content, big);
    for (auto const& entry : entries) {
        SCOPED_TRACE(entry.name);
        // Method 8 is deflate in the zip format.
        EXPECT_EQ(entry.method, 8);
        // Year offset 0, month 1 and day 1 give 0 + 32 + 1 = 33 for the date half; shifted by 16
        // bits that is 2162688, with a time half of zero.
        EXPECT_EQ(entry.dos_date, earliest_dos_date);
        EXPECT_EQ(entry.external_attributes >> 16, static_cast<uLong>(S_IFREG | 0644));
    }
    EXPECT_LT(std::filesystem::file_size(archive), 10'000u); // really compressed
    // The archive itself is readable by its owner only, whereas the entries inside are marked
    // 0644.
    EXPECT_EQ(std::filesystem::status(archive).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    auto const checked = run_command_line("unzip -t " + shell_quote(archive.string()), "", dir_.path());
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    // Lists the entries in zipinfo form with sortable times, which lets the mode and date be
    // matched as plain text.
    auto const listed = run_command_line("unzip -Z -T " + shell_quote(archive.string()), "", dir_.path());
    EXPECT_NE(listed.out.find("-rw-r--r--"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("19800101.000000"), std::string::npos) << listed.out;
}

TEST_F(LogZipTest, EmptyOrMissingFolderGivesAValidEmptyArchive)
{
    std::filesystem::create_directory(dir_ / "empty");
    // A missing folder is treated like an empty one, not as an error.
    for (auto const& folder : {dir_ / "empty", dir_ / "missing"}) {
        SCOPED_TRACE(folder.string());
        auto const archive = dir_ / (folder.filename().string() + ".zip");
        write_file(archive, "an older file that is replaced");
        ASSERT_EQ(error_of(write_folder_zip(folder, archive)), "(no error)");
        // Nothing but an end-of-central-directory record that counts no entries.
        std::ifstream in(archive, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Four signature bytes and 18 zero bytes make the 22-byte minimum of that record.
        // Comparing the whole file also proves that nothing of the older, longer content remains.
        EXPECT_EQ(bytes, std::string("PK\x05\x06") + std::string(18, '\0'));
        // unzip knows it for an archive (a warning, exit code 1; a file that is no zip gives 9).
        auto const checked = run_command_line("unzip -t " + shell_quote(archive.string()), "", dir_.path());
        EXPECT_EQ(checked.exit_code, 1);
        EXPECT_NE((checked.out + checked.err).find("zipfile is empty"), std::string::npos) << checked.out;
    }
}

TEST_F(LogZipTest, NamesThatAreNotUtf8AreReplaced)
{
    auto const logs = dir_ / "logs";
    std::filesystem::create_directory(logs);
    // The byte 0xff cannot occur in UTF-8, yet Linux accepts it in a file name. The archive must
    // hold U+FFFD in its place, which is ef bf bd in UTF-8.
    write_file(logs / "bad\xff.log", "x");
    auto const archive = dir_ / "logs.zip";
    ASSERT_EQ(error_of(write_folder_zip(logs, archive)), "(no error)");
    auto const entries = read_zip(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "bad\xef\xbf\xbd.log");
    EXPECT_EQ(entries[0].flags & (1u << 11), 1u << 11); // the name is marked as UTF-8
}

TEST_F(LogZipTest, ArchiveThatCannotBeCreatedNamesTheSystemError)
{
    EXPECT_EQ(error_of(write_folder_zip(dir_.path(), dir_ / "missing" / "logs.zip")),
              "Failed to create zip file: No such file or directory (os error 2)");
    // Here the target is an existing folder, so the parent resolves and the error is about the
    // target itself.
    EXPECT_EQ(error_of(write_folder_zip(dir_.path(), dir_.path())),
              "Failed to create zip file: Is a directory (os error 21)");
}

// Counts the entries of /proc/self/fd. The iterator's own descriptor is included each time, so the
// number is meaningful only when compared with another call.
std::size_t open_descriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST_F(LogZipTest, AFailedExportKeepsNoFileOpenAndLeavesNothingHalfWritten)
{
    auto const logs = dir_ / "logs";
    std::filesystem::create_directory(logs);
    // Bytes that do not compress, so that the archive outgrows the limit below.
    std::mt19937 noise(7);
    std::string bytes(256 * 1024, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(noise());
    write_file(logs / "a.log", bytes);
    write_file(dir_ / "old.zip", "the previous archive");

    // Failing before the archive starts, and (in a child with a small file-size limit standing in for
    // a full disk) in the middle of it.
    std::size_t const before = open_descriptors();
    EXPECT_NE(error_of(write_folder_zip(logs, dir_ / "missing" / "logs.zip")), "(no error)");
    // The folder to be zipped is also given as the target, so the export fails because the target
    // is a directory.
    EXPECT_NE(error_of(write_folder_zip(logs, logs)), "(no error)");
    EXPECT_EQ(open_descriptors(), before);

    auto const outcome = run_with_time_limit([&] {
        struct rlimit limit {
            4096, 4096
        };
        ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The child takes its own baseline, since its set of open descriptors need not equal the
        // parent's.
        std::size_t const in_child = open_descriptors();
        auto const error = error_of(write_folder_zip(logs, dir_ / "old.zip"));
        // A leak is reported by lengthening the returned text, because a failed expectation inside
        // the child would not reach the parent's test result.
        return error + (open_descriptors() == in_child ? "" : " (a descriptor was left open)");
    });
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, "Failed to write to zip: File too large (os error 27)");
    EXPECT_TRUE(read_text_file(dir_ / "old.zip") == "the previous archive") << "the old archive was replaced";
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(dir_.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Exactly the two original names may remain; a leftover temporary file would appear as a
    // third.
    EXPECT_EQ(names, (std::vector<std::string>{"logs", "old.zip"}));
}

TEST_F(LogZipTest, ArchiveSavedIntoTheFolderDoesNotContainItself)
{
    // The folder being read is also the one written to, so the new archive could be picked up
    // while files are listed.
    write_file(dir_ / "a.log", "a");
    ASSERT_EQ(error_of(write_folder_zip(dir_.path(), dir_ / "logs.zip")), "(no error)");
    auto const entries = read_zip(dir_ / "logs.zip");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a.log");

    // Saved there again, it takes in neither the archive it replaces nor its own temporary file.
    ASSERT_EQ(error_of(write_folder_zip(dir_.path(), dir_ / "logs.zip")), "(no error)");
    auto const again = read_zip(dir_ / "logs.zip");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].name, "a.log");
}

class ExportLogsTest : public testing_support::GlobalLogFixture {
protected:
    TempDir home_;
    // Declared after home_, whose path it needs. Destruction runs in reverse, so this goes before
    // the folder does.
    ScopedEnv data_home_{"XDG_DATA_HOME", home_.path().string()};
};

TEST_F(ExportLogsTest, AsksWithTheSaveDialogAndAnswersThePath)
{
    auto const logs = home_ / "orvanta-report" / "logs";
    std::filesystem::create_directories(logs);
    write_file(logs / "orvanta-report.log.2025-03-01", "line\n");
    auto const target = home_ / "chosen.zip";
    // Two pointers share one object: app keeps the concrete type so that the recorded dialog
    // requests can be read, and handle has the type the command takes.
    auto app = std::make_shared<FakeDialogApp>(target);
    std::shared_ptr<AppHandle> handle = app;

    auto const answer = export_logs(handle);
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    // On success the command answers the chosen path, not merely that it worked.
    EXPECT_EQ(*answer, target.string());

    ASSERT_EQ(app->asked.size(), 1u);
    EXPECT_EQ(app->asked[0].title, "Export Logs");
    EXPECT_EQ(app->asked[0].filter_name, "Zip Archive");
    EXPECT_EQ(app->asked[0].extensions, std::vector<std::string>{"zip"});
    EXPECT_EQ(app->asked[0].default_file_name, "orvanta-report-logs.zip");

    auto const entries = read_zip(target);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].content, "line\n");
    auto lines = logged();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        " INFO orvanta_report_lib::commands::settings: Logs exported successfully"),
              lines.end());
}

TEST_F(ExportLogsTest, CancelledDialogWritesNothing)
{
    // No path stands for a dialog closed without a choice. The home folder must stay empty, so
    // cancelling creates no log folder either.
    std::shared_ptr<AppHandle> app = std::make_shared<FakeDialogApp>(std::nullopt);
    auto const answer = export_logs(app);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, "Export cancelled");
    EXPECT_TRUE(std::filesystem::is_empty(home_.path()));
}

TEST_F(ExportLogsTest, FailureIsTheAnswerAndNothingIsLogged)
{
    // The dialog does yield a path, but its parent folder is missing, so the failure comes from
    // creating the archive and its message is passed on unchanged.
    std::shared_ptr<AppHandle> app = std::make_shared<FakeDialogApp>(home_ / "missing" / "x.zip");
    auto const answer = export_logs(app);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, "Failed to create zip file: No such file or directory (os error 2)");
    auto lines = logged();
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](std::string const& l) { return l.find("Logs exported") != std::string::npos; }),
        0);
}

// Runs the invoke program in its own process with the data folder set for that process alone.
// Requests go in as lines on standard input, and both paths are quoted because the command passes
// through a shell.
ProcessOutput invoke(TempDir const& home, std::string const& input, std::string const& options = "")
{
    return run_command_line("env XDG_DATA_HOME=" + shell_quote(home.path().string()) + " " +
                                shell_quote(ORVANTA_INVOKE_BINARY) + " " + options,
                            input, home.path());
}

TEST(ExportLogsInvoke, SavesAZipThatUnzipAccepts)
{
    TempDir home;
    auto const target = home / "exported.zip";
    // The event is sent first so that a log file with content exists when the second request zips
    // the folder. The unknown argument "ignored" must not make the export fail.
    auto const result =
        invoke(home,
               "{\"cmd\":\"log_frontend_event\",\"args\":{\"level\":\"info\",\"message\":\"hi\"}}\n"
               "{\"cmd\":\"export_logs\",\"args\":{\"ignored\":1}}\n",
               "--save-path " + shell_quote(target.string()));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // One answer line per request, in order. The path goes through the JSON writer so that quoting
    // and escapes match what the program prints.
    EXPECT_EQ(result.out, "{\"ok\":null}\n{\"ok\":" + nlohmann::json(target.string()).dump() + "}\n");

    auto const checked = run_command_line("unzip -t " + shell_quote(target.string()), "", home.path());
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    // At least one entry is needed, as an archive without entries would be valid too.
    EXPECT_FALSE(read_zip(target).empty());
}

TEST(ExportLogsInvoke, WithoutAChoiceTheExportIsCancelled)
{
    TempDir home;
    // Without --save-path no target is chosen. The cancellation is an ordinary answer under "err",
    // and the process still exits with 0.
    auto const result = invoke(home, "{\"cmd\":\"export_logs\"}\n");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "{\"err\":\"Export cancelled\"}\n");
}

} // namespace
