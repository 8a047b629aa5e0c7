/*
 * Runs check_save_path on real paths in a temporary folder and compares each answer as one string.
 * The rule's messages are short labels, so a wrong label shows which check answered first. The
 * outcome helper puts "target " before an accepted path, which keeps successes and refusals apart
 * in the same table.
 */
#include "commands/support/save_path.hpp"

#include "commands/support/page_path.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace orvanta;
using orvanta::testing::TempDir;

namespace {

// Texts that name their check, so that each refusal shows which rule text it used.
constexpr SavePathRule report_rule{"pdf",
                                   {"traversal", "extension", "parent", "unresolved: ", "name", "system"}};

std::string outcome(std::string const& path)
{
    auto const checked = check_save_path(path, report_rule);
    return checked ? "target " + checked->string() : checked.error().message;
}

} // namespace

TEST(SavePath, EachCheckAnswersWithTheRulesOwnText)
{
    TempDir dir;
    // Accepted paths come back resolved, so the expected ones must start from a folder with no
    // symlinks in it.
    auto const folder = std::filesystem::canonical(dir.path());
    std::filesystem::create_directory(folder / "sub");
    std::filesystem::create_directory_symlink(folder / "sub", folder / "linked");
    std::string const nul(1, '\0');
    struct Case {
        std::string path;
        std::string expected;
    } const cases[] = {
        {(folder / "x..pdf").string() + nul, nul_in_path_text},
        {(folder / "a..b.pdf").string(), "traversal"},
        {(folder / "report.csv").string(), "extension"},
        {(folder / ".pdf").string(), "extension"},
        {(folder / "missing" / "r.pdf").string(), "unresolved: No such file or directory (os error 2)"},
        {"r.pdf", "unresolved: No such file or directory (os error 2)"},
        {"/usr/r.pdf", "system"},
        {(folder / "Report.PDF").string(), "target " + (folder / "Report.PDF").string()},
        {(folder / "linked" / "r.pdf").string(), "target " + (folder / "sub" / "r.pdf").string()},
    };
    for (auto const& c : cases) {
        // The trace text stops at the NUL; without one, find gives npos and the whole path is
        // shown.
        SCOPED_TRACE(c.path.substr(0, c.path.find('\0')));
        EXPECT_EQ(outcome(c.path), c.expected);
    }
}
