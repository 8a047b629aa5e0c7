// Joining the PDFs of a report printed in parts, and what the join says when its output cannot take it.

#include "support/temp_dir.hpp"

#include "core/file_io.hpp"
#include "pdf/pdf_join.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// A PDF of `sheets` empty sheets, its cross-reference left for the reader to rebuild.
std::string pdf_of(int sheets)
{
    std::string kids;
    std::string pages;
    for (int i = 0; i < sheets; ++i) {
        auto const id = std::to_string(3 + i);
        kids += id + " 0 R ";
        pages += id + " 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]>> endobj\n";
    }
    return "%PDF-1.4\n1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n2 0 obj <</Type/Pages/Kids[" + kids +
           "]/Count " + std::to_string(sheets) + ">> endobj\n" + pages + "trailer <</Root 1 0 R/Size " +
           std::to_string(3 + sheets) + ">>\n%%EOF\n";
}

TEST(PdfJoinTest, TheSheetsOfEveryPartInOrderOrTheOutputsOwnError)
{
    TempDir dir;
    std::vector<std::filesystem::path> const parts{dir / "1.pdf", dir / "2.pdf", dir / "3.pdf"};
    for (int i = 0; i < 3; ++i)
        std::ofstream(parts[i]) << pdf_of(i + 1);

    auto const joined = dir / "joined.pdf";
    {
        FileDescriptor out(::open(joined.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(join_pdfs(parts, out.get()).ok());
    }
    EXPECT_EQ(pdf_sheet_count(joined).value(), 6u);

    struct Case {
        char const* name;
        char const* output;
        int flags;
        std::string error;
    };
    std::vector<Case> const cases{
        {"a full disk", "/dev/full", O_WRONLY,
         "the joined PDF could not be written: No space left on device (os error 28)"},
        {"an output open for reading only", "/dev/null", O_RDONLY,
         "the joined PDF could not be written: Bad file descriptor (os error 9)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FileDescriptor out(::open(c.output, c.flags | O_CLOEXEC));
        ASSERT_TRUE(out.is_open());
        auto const result = join_pdfs(parts, out.get());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, c.error);
    }
    std::ofstream(dir / "broken.pdf") << "not a PDF";
    auto const unreadable = join_pdfs(std::vector<std::filesystem::path>{parts[0], dir / "broken.pdf"}, -1);
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error().message, "the browser's PDF could not be read");
}

} // namespace
