#include "support/temp_dir.hpp"

#include "commands/exports/csv_export.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

std::string answer(std::string const& path, std::string const& contents = "a,b\r\n1,2\r\n")
{
    auto const result = write_csv_export({path, contents});
    return result.ok() ? "(no error)" : result.error().message;
}

std::string read_file(std::filesystem::path const& file)
{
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
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.csv.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out"));
}

TEST_F(CsvExportTest, SystemFoldersAreComparedByWholeComponents)
{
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

    std::filesystem::create_symlink("elsewhere.csv", dir_ / "local.csv");
    ASSERT_EQ(answer(at("local.csv"), "ok"), "(no error)");
    EXPECT_EQ(read_file(dir_ / "elsewhere.csv"), "ok");
}

TEST_F(CsvExportTest, WriteFailureNamesTheSystemError)
{
    std::filesystem::create_directory(dir_ / "taken.csv");
    EXPECT_EQ(answer(at("taken.csv")), "Failed to write CSV file: Is a directory (os error 21)");
}

} // namespace

TEST(CsvExportVarTmp, VarTmpIsNotASystemFolder)
{
    std::string pattern = "/var/tmp/orvanta-csv-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    auto const file = std::filesystem::path(pattern) / "out.csv";
    auto const result = write_csv_export({file.string(), "a\n"});
    EXPECT_TRUE(result.ok()) << result.error().message;
    EXPECT_TRUE(std::filesystem::exists(file));
    std::filesystem::remove_all(pattern);
}
