/*
 * Checks the queue of file dialog answers kept in a text file: take_dialog_answer removes the
 * first line and turns it into the chosen paths, or into nullopt for a cancelled dialog. The tests
 * compare both the answer and the text left for the next dialog.
 */
#include "shell/dialog_answers.hpp"

#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <fstream>
#include <gtest/gtest.h>

using namespace orvanta;
using orvanta::testing::TempDir;

TEST(DialogAnswers, EachDialogTakesTheFirstLineAndLeavesTheRest)
{
    struct Case {
        char const* name;
        char const* queued;
        FileDialogResult answer;
        char const* left;
    };
    using Paths = std::vector<std::string>;
    // A refused line is used up too: "a.csv\n/tmp/b.csv\n" gives nullopt and leaves
    // "/tmp/b.csv\n". One bad path among several refuses the whole line, not just that path.
    Case const cases[] = {
        {"one path", "/tmp/a.csv\n/tmp/b.csv\n", Paths{"/tmp/a.csv"}, "/tmp/b.csv\n"},
        {"the last line without its newline", "/tmp/a.csv", Paths{"/tmp/a.csv"}, ""},
        {"several files on one line", "/tmp/a b.nessus\t/tmp/c.nessus\ncancel\n",
         Paths{"/tmp/a b.nessus", "/tmp/c.nessus"}, "cancel\n"},
        {"cancel", "cancel\n/tmp/a.csv\n", std::nullopt, "/tmp/a.csv\n"},
        {"a line written on Windows", "/tmp/a.csv\r\n", Paths{"/tmp/a.csv"}, ""},
        {"an empty line", "\n/tmp/a.csv\n", std::nullopt, "/tmp/a.csv\n"},
        {"an empty file", "", std::nullopt, ""},
        {"a relative path is a test's mistake", "a.csv\n/tmp/b.csv\n", std::nullopt, "/tmp/b.csv\n"},
        {"one relative path among several", "/tmp/a.csv\tb.csv\n", std::nullopt, ""},
        {"an empty path between tabs", "/tmp/a.csv\t\t/tmp/b.csv\n", std::nullopt, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        auto const file = folder / "dialog-answers.txt";
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before it is read. Binary mode keeps line endings as written.
        std::ofstream(file, std::ios::binary) << c.queued;
        EXPECT_EQ(take_dialog_answer(file), c.answer);
        EXPECT_EQ(orvanta::testing::read_text_file(file), c.left);
    }
}

TEST(DialogAnswers, AMissingFileAnswersCancelAndIsNotCreated)
{
    TempDir folder;
    auto const file = folder / "dialog-answers.txt";
    EXPECT_EQ(take_dialog_answer(file), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(file));
}
