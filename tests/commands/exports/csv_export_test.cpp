/*
 * Checks the CSV export from its path checks to the bytes on disk, working in a temporary folder
 * for nearly all cases. A path passes through several refusals in a fixed order before anything is
 * written, and the tests pin both that order and the exact messages. The later tests cover targets
 * that are links, pipes or folders, and a write that fails halfway, where the old file has to
 * survive. Cases that could block or that need a process-wide limit run through
 * run_with_time_limit.
 */
#include "support/temp_dir.hpp"
#include "support/time_limit.hpp"

#include "commands/exports/csv_export.hpp"
#include "commands/support/save_path.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Folds success and failure into one string, so a case that wrongly succeeds shows up as "(no
// error)" against the expected message.
std::string answer(std::string const& path, std::string const& contents = "a,b\r\n1,2\r\n")
{
    auto const result = write_csv_export({path, contents});
    return result.ok() ? "(no error)" : result.error().message;
}

std::string read_file(std::filesystem::path const& file)
{
    // Binary mode and a whole-buffer copy keep CR, LF and non-ASCII bytes as they are on disk,
    // which the exact comparisons need.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class CsvExportTest : public ::testing::Test {
protected:
    std::string at(std::string const& name) const { return (dir_ / name).string(); }
    TempDir dir_;
};

TEST_F(CsvExportTest, WritesTheBytesExactly)
{
    // Mixes CRLF, a bare LF inside quotes and a two-byte UTF-8 character, so any newline or
    // encoding conversion would change the result. The upper-case extension of the target is
    // accepted too.
    std::string const contents = "title,note\r\n\"Caf\xc3\xa9\",\"a\nb\"\n";
    ASSERT_EQ(answer(at("Findings.CSV"), contents), "(no error)");
    EXPECT_EQ(read_file(dir_ / "Findings.CSV"), contents);

    // An existing file is overwritten, and empty contents truncate it.
    ASSERT_EQ(answer(at("Findings.CSV"), "x"), "(no error)");
    EXPECT_EQ(read_file(dir_ / "Findings.CSV"), "x");
    ASSERT_EQ(answer(at("Findings.CSV"), ""), "(no error)");
    EXPECT_EQ(std::filesystem::file_size(dir_ / "Findings.CSV"), 0u);
}

TEST_F(CsvExportTest, RefusalsComeInTheirOrder)
{
    std::filesystem::create_directory(dir_ / "sub");
    // The order is traversal, extension, parent folder, system folder. For example
    // "/nonexistent-folder/out.csv" passes the first two and stops at the parent, so it gets the
    // resolve error. A bare "out.csv" has an empty parent, which does not resolve either, and
    // ".csv" is a file name without an extension.
    struct Case {
        std::string path;
        std::string error;
    } const cases[] = {
        {at("a..b.csv"), "Path traversal ('..') is not allowed"},
        {at("sub/../out.csv"), "Path traversal ('..') is not allowed"},
        {at("../out.txt"), "Path traversal ('..') is not allowed"}, // before the extension test
        {at("out.csv.txt"), "Only .csv files may be written by this command"},
        {at("out"), "Only .csv files may be written by this command"},
        {at(".csv"), "Only .csv files may be written by this command"},
        {at("out.cs"), "Only .csv files may be written by this command"},
        {at("out.csvx"), "Only .csv files may be written by this command"},
        {at("sub/"), "Only .csv files may be written by this command"},
        {"", "Only .csv files may be written by this command"},
        {at("missing/out.csv"), "Cannot resolve parent directory: No such file or directory (os error 2)"},
        {"out.csv", "Cannot resolve parent directory: No such file or directory (os error 2)"},
        {"/etc/out.csv", "Writing to system directories is not allowed"},
        {"/usr/share/out.csv", "Writing to system directories is not allowed"},
        {"/var/out.csv", "Writing to system directories is not allowed"},
        {"/proc/self/out.csv", "Writing to system directories is not allowed"},
        {"/nonexistent-folder/out.csv",
         "Cannot resolve parent directory: No such file or directory (os error 2)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(answer(c.path), c.error);
    }
    // A refusal must come before the file is opened, or an empty file would be left behind.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.csv.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out"));
}

TEST_F(CsvExportTest, SystemFoldersAreComparedByWholeComponents)
{
    // A plain prefix test would wrongly catch "/usrdata" and "/variable". "/var" counts with what
    // lies below it, except "/var/tmp" and its subfolders, and "/opt/etc" shows that the match
    // starts at the root.
    struct Case {
        char const* folder;
        bool system;
    } const cases[] = {
        {"/usr", true},        {"/usr/local/share", true},
        {"/etc", true},        {"/var", true},
        {"/var/lib", true},    {"/run/user/1000", true},
        {"/lib64", true},      {"/var/tmp", false},
        {"/var/tmp/x", false}, {"/usrdata", false},
        {"/variable", false},  {"/home/me", false},
        {"/tmp", false},       {"/", false},
        {"/opt/etc", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(is_system_folder(c.folder), c.system);
    }
}

TEST_F(CsvExportTest, LinksAreResolvedBeforeTheSystemTest)
{
    // A linked parent folder is judged where it leads.
    std::filesystem::create_directory_symlink("/etc", dir_ / "config");
    EXPECT_EQ(answer(at("config/out.csv")), "Writing to system directories is not allowed");

    // So is a file name that is itself a link, even one that points at nothing yet.
    std::filesystem::create_symlink("/etc/orvanta-test-never-there.csv", dir_ / "link.csv");
    EXPECT_EQ(answer(at("link.csv")), "Writing to system directories is not allowed");
}

TEST_F(CsvExportTest, ALinkAsTheFileNameIsNeverWrittenThrough)
{
    // Writing through the link would change a file the user never chose, whatever its name.
    std::ofstream(dir_ / ".bashrc") << "keep";
    std::ofstream(dir_ / "elsewhere.csv") << "keep";
    // Each link name ends in .csv and so passes the extension test; the relative targets resolve
    // inside the temporary folder, so the system-folder test does not catch them and the link
    // refusal itself is reached.
    std::filesystem::create_symlink(".bashrc", dir_ / "rc.csv");
    std::filesystem::create_symlink("elsewhere.csv", dir_ / "local.csv");
    std::filesystem::create_symlink("not-there-yet.txt", dir_ / "dangling.csv");
    for (char const* name : {"rc.csv", "local.csv", "dangling.csv"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(answer(at(name), "new"),
                  "Failed to write CSV file: the path is a symbolic link, which is not followed");
        // The link must also remain a link: replacing it with a regular file would leave the
        // targets intact but still be wrong here.
        EXPECT_TRUE(std::filesystem::is_symlink(dir_ / name));
    }
    EXPECT_EQ(read_file(dir_ / ".bashrc"), "keep");
    EXPECT_EQ(read_file(dir_ / "elsewhere.csv"), "keep");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "not-there-yet.txt"));
}

TEST_F(CsvExportTest, APathWithANulByteIsRefusedBeforeAnyCheck)
{
    // The extension test would see ".csv" while the system call stops at the NUL and opens ".bashrc".
    std::ofstream(dir_ / ".bashrc") << "keep";
    // Built by count, because a "\0" literal converted to std::string would end at the NUL and
    // give an empty string.
    std::string const nul(1, '\0');
    // Each path would also fail or mislead a later check: the second contains "..", the third has
    // no extension, and the last leads into /etc. The NUL message for all of them shows that this
    // check runs first.
    for (std::string const& path :
         {at(".bashrc") + nul + ".csv", at("..") + nul + ".csv", nul, "/etc/passwd" + nul + ".csv"}) {
        SCOPED_TRACE(path.substr(0, path.find('\0')));
        EXPECT_EQ(answer(path), "Invalid path: it contains a NUL byte");
    }
    EXPECT_EQ(read_file(dir_ / ".bashrc"), "keep");
}

TEST_F(CsvExportTest, AFailedWriteLeavesTheOldFileWhole)
{
    std::ofstream(dir_ / "findings.csv") << "the previous export";
    // A child with a small file-size limit stands in for a full disk: its writes past 1 KiB fail.
    auto const outcome = run_with_time_limit([&] {
        // The limit is set inside the child, so the test process keeps its own. SIGXFSZ has to be
        // ignored as well, since its default action kills the process before the write can return
        // the error.
        struct rlimit limit {
            1024, 1024
        };
        ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // 64 KiB against a limit of 1024 bytes, so the write cannot complete.
        return answer(at("findings.csv"), std::string(64 * 1024, 'x'));
    });
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, "Failed to write CSV file: File too large (os error 27)");
    EXPECT_EQ(read_file(dir_ / "findings.csv"), "the previous export");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                            std::filesystem::directory_iterator()),
              1); // no temporary left
}

TEST_F(CsvExportTest, ANamedPipeAsTheTargetIsRefusedWithoutWaiting)
{
    // Opening a pipe for writing normally blocks until a reader appears, and none does here; the
    // time limit turns such a hang into a missing outcome.
    ASSERT_EQ(::mkfifo((dir_ / "pipe.csv").c_str(), 0600), 0);
    auto const outcome = run_with_time_limit([&] { return answer(at("pipe.csv")); });
    ASSERT_TRUE(outcome.has_value()) << "the export waited for a reader of the pipe";
    EXPECT_EQ(*outcome, "Failed to write CSV file: not a regular file (a named pipe)");
    EXPECT_TRUE(std::filesystem::is_fifo(dir_ / "pipe.csv"));
}

TEST_F(CsvExportTest, WriteFailureNamesTheSystemError)
{
    // The name ends in .csv and the parent exists, so the path passes the earlier checks and fails
    // only at the write stage.
    std::filesystem::create_directory(dir_ / "taken.csv");
    EXPECT_EQ(answer(at("taken.csv")), "Failed to write CSV file: Is a directory (os error 21)");
}

} // namespace

TEST(CsvExportVarTmp, VarTmpIsNotASystemFolder)
{
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name afterwards
    // and serves for both the file path and the clean-up.
    std::string pattern = "/var/tmp/orvanta-csv-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    auto const file = std::filesystem::path(pattern) / "out.csv";
    auto const result = write_csv_export({file.string(), "a\n"});
    // The checks after the folder is made are EXPECT, not ASSERT, so a failure still reaches
    // remove_all below.
    EXPECT_TRUE(result.ok()) << result.error().message;
    EXPECT_TRUE(std::filesystem::exists(file));
    std::filesystem::remove_all(pattern);
}
