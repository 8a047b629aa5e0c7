/*
 * Exercises the path from a file on disk to a parsed scan: opening, the size check, and the read
 * that checks UTF-8 and feeds the parser. Files are made in a temporary folder, and the refusals
 * are mostly judged through read_error_of, which takes the steps in order and gives back the first
 * error text. The UTF-8 checker is also tested alone, in pieces. Later tests hold the parse to a
 * memory budget measured beforehand with a bare parser, and compare real exports with counts taken
 * from the raw text.
 */
#include "nessus/nessus_file.hpp"
#include "core/utf8.hpp"
#include "nessus/nessus_counts.hpp"
#include "support/shared_testdata.hpp"
#include "support/temp_dir.hpp"
#include "support/time_limit.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvanta;
using orvanta::testing::TempDir;

namespace {

// Complete by itself, so in cut.nessus the two bytes appended after it are the fault.
std::string const small_document = "<r><Report name=\"tiny\"><ReportHost name=\"10.0.0.1\">"
                                   "<ReportItem pluginID=\"1\" severity=\"1\"/></ReportHost></Report></r>";

void write_file(std::filesystem::path const& path, std::string const& bytes)
{
    // Binary mode keeps the bytes as given. The stream is a temporary, destroyed at the end of the
    // statement, so the file is flushed and closed before a test opens it.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file of `size` bytes that takes no disk space: zeros, which are well-formed UTF-8 (and no XML).
void write_sparse_file(std::filesystem::path const& path, std::uint64_t size)
{
    // A failed ASSERT returns from this helper alone, not from the calling test, and needs a
    // function that returns void.
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Growing the new, empty file leaves a hole that reads back as zeros, so a file of 500 MiB is
    // made without writing its contents.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

// NessusFile::open gives back no error here, so a missing file or a folder shows itself in the
// message of one of the two later steps.
std::string read_error_of(std::filesystem::path const& path)
{
    auto file = NessusFile::open(path);
    // An oversized file returns here, before read_and_parse is reached.
    if (auto checked = file.check_size(); !checked)
        return checked.error().message;
    auto parsed = file.read_and_parse();
    return parsed ? "(parsed)" : parsed.error().message;
}

} // namespace

// Every sample is judged whole and again split in two at each position, so a sequence divided
// between two feeds must get the same verdict as an undivided one.
TEST(Utf8Checker, AcceptsWellFormedUtf8OnlyWhereverThePiecesAreCut)
{
    struct Case {
        char const* name;
        std::string bytes;
        bool valid;
    };
    // The refused samples sit next to valid ranges: f4 8f bf bf is U+10FFFF, the last code point,
    // while f4 90 80 80 would be U+110000. The overlong e0 80 af would decode to U+002F, which
    // fits in one byte.
    Case const cases[] = {
        {"ascii", "plain text, long enough for the fast path", true},
        {"two to four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", true},
        {"NUL is a character", std::string("a\0b", 3), true},
        {"lone continuation", "abc\x80", false},
        {"overlong two bytes", "\xc0\x80", false},
        {"overlong three bytes", "\xe0\x80\xaf", false},
        {"overlong four bytes", "\xf0\x8f\xbf\xbf", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"past U+10FFFF", "\xf4\x90\x80\x80", false},
        {"invalid lead", "\xf5\x80\x80\x80", false},
        {"lead without continuation", "\xc3(", false},
        {"cut at the end", "ok \xe2\x82", false},
        {"latin-1", "caf\xe9", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
        // The cuts run from 0 to the full length inclusive, so an empty first piece and an empty
        // second piece are both fed.
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            Utf8Checker checker;
            // feed has to accept an unfinished sequence, since the next piece may complete it.
            // That leaves finish to refuse "ok \xe2\x82", which ends one byte short.
            bool const ok = checker.feed(std::string_view(c.bytes).substr(0, cut)) &&
                            checker.feed(std::string_view(c.bytes).substr(cut)) && checker.finish();
            EXPECT_EQ(ok, c.valid) << "cut at " << cut;
        }
    }
}

// The limit is 500 * 1024 * 1024 = 524288000 bytes and is inclusive: one byte more is refused by
// size, while the limit itself gets as far as the parser.
TEST(NessusFile, EnforcesTheSizeLimitBeforeReading)
{
    TempDir dir;
    write_sparse_file(dir / "over.nessus", nessus_file_size_limit + 1);
    EXPECT_EQ(read_error_of(dir / "over.nessus"),
              "File too large (524288001 bytes). Maximum supported size is 524288000 bytes.");

    // Exactly at the limit the file is read (and then refused as XML, being zeros).
    write_sparse_file(dir / "limit.nessus", nessus_file_size_limit);
    // rfind with position 0 can match at the start alone, so a result of 0 means the message
    // begins with the prefix.
    auto const at_limit = read_error_of(dir / "limit.nessus");
    EXPECT_EQ(at_limit.rfind(nessus_xml_error_prefix, 0), 0u) << at_limit;
}

TEST(NessusFile, ReportsUnreadableFilesAndBytesThatAreNotUtf8)
{
    TempDir dir;
    write_file(dir / "empty.nessus", "");
    write_file(dir / "latin1.nessus", "<r><Report name=\"caf\xe9\"/></r>");
    // e2 82 begins a three-byte character that never gets its last byte, so the fault is known
    // only at the end of the file.
    write_file(dir / "cut.nessus", small_document + "\xe2\x82");
    // An XML fault near the start does not hide bad bytes further on.
    write_file(dir / "both.nessus", "<<<" + std::string(3 << 20, ' ') + "\xff");
    std::filesystem::create_directory(dir / "folder.nessus");

    struct Case {
        char const* name;
        std::filesystem::path path;
        std::string expected;
    };
    // The texts are compared whole, including the system's error numbers: 2 for a missing file, 21
    // for a folder. The path with a NUL is built with an explicit length, because a plain C string
    // would end at "a".
    Case const cases[] = {
        {"missing", dir / "missing.nessus", "Failed to read file: No such file or directory (os error 2)"},
        {"a folder", dir / "folder.nessus", "Failed to read file: Is a directory (os error 21)"},
        {"NUL in the path", std::string("a\0b", 3),
         "Failed to read file: file name contained an unexpected NUL byte"},
        {"empty", dir / "empty.nessus", "File is empty"},
        {"latin-1", dir / "latin1.nessus", "Failed to read file: stream did not contain valid UTF-8"},
        {"cut sequence at the end", dir / "cut.nessus",
         "Failed to read file: stream did not contain valid UTF-8"},
        {"bad bytes after an XML fault", dir / "both.nessus",
         "Failed to read file: stream did not contain valid UTF-8"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_error_of(c.path), c.expected);
    }
}

// Opening a pipe for reading normally blocks until some process opens it for writing, and none
// does here.
TEST(NessusFile, ANamedPipeIsRefusedWithoutWaitingForAWriter)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "scan.nessus").c_str(), 0600), 0);
    // The read runs under a time limit, so a blocked open shows as an empty outcome instead of
    // hanging the whole test run.
    auto const outcome =
        orvanta::testing::run_with_time_limit([&] { return read_error_of(dir / "scan.nessus"); });
    ASSERT_TRUE(outcome.has_value()) << "the read waited for a writer of the pipe";
    EXPECT_EQ(*outcome, "Failed to read file: not a regular file (a named pipe)");
}

TEST(NessusFile, ParsesAcrossReadBoundaries)
{
    // Long texts and a multi-byte character on the boundary of the first read.
    std::string const description(std::size_t{1} << 20, 'x');
    std::string document = "<r><Report name=\"big\"><ReportHost name=\"h\"><ReportItem pluginID=\"1\">";
    document += "<description>";
    // The padding stops one byte short of 1 MiB: 81 bytes of markup plus 1048494 of padding make
    // 1048575. The euro sign's first byte is then the last of the first MiB, and its other two
    // bytes open the next.
    std::string const padding((std::size_t{1} << 20) - document.size() - 1, 'a');
    document += padding + "\xe2\x82\xac" + description + "</description>";
    // One attribute longer than several reads.
    document += "</ReportItem><ReportItem pluginID=\"2\" pluginName=\"" + std::string(5 << 20, 'n') + "\"/>";
    document += "</ReportHost></Report></r>";

    TempDir dir;
    write_file(dir / "big.nessus", document);
    auto file = NessusFile::open(dir / "big.nessus");
    // The size is known after open, before anything is read.
    EXPECT_EQ(file.size(), document.size());
    auto const scan = file.read_and_parse();
    ASSERT_TRUE(scan.ok()) << scan.error().message;
    ASSERT_EQ(scan->findings.size(), 2u);
    EXPECT_EQ(scan->findings[0].description, padding + "\xe2\x82\xac" + description);
    EXPECT_EQ(scan->findings[1].plugin_name.size(), std::size_t{5} << 20);
}

// Far under the size limit, millions of empty hosts once parsed into many gigabytes of records and took
// the process down. The parse is held to its budget: a file of such hosts that fits is read in full, one
// that needs a byte more is refused with a clear error, and so is a token too long to hold.
TEST(NessusFile, RefusesAFileWhoseRecordsPassTheBudget)
{
    // At 13 bytes a host the document is about 1.3 MB, far below the file size limit, so only the
    // budget can refuse it.
    std::size_t const hosts = 100'000;
    std::string document = "<NessusClientData_v2><Report name=\"crafted\">";
    for (std::size_t i = 0; i < hosts; ++i)
        document += "<ReportHost/>";
    document += "</Report></NessusClientData_v2>";
    TempDir dir;
    write_file(dir / "hosts.nessus", document);
    auto const read = [&](std::filesystem::path const& path, std::size_t budget) {
        auto file = NessusFile::open(path);
        return file.read_and_parse(budget);
    };

    // A budget of 1 GiB is ample for this document, so the peak taken after finish is its true
    // need and not a figure cut short by a refusal.
    NessusParser measuring(std::size_t{1} << 30);
    measuring.feed(document);
    ASSERT_TRUE(measuring.finish().ok());
    std::size_t const peak = measuring.peak_parsed_size();
    // 20 times 1.3 MB is 26 MB, or more than 260 bytes for each host.
    EXPECT_GT(peak, 20 * document.size()) << "each empty host costs far more than its 13 bytes";

    // The budget is inclusive: exactly the peak is enough. The peak was measured with the document
    // fed in one piece, so reading it from a file must not need more.
    auto const fits = read(dir / "hosts.nessus", peak);
    ASSERT_TRUE(fits.ok()) << fits.error().message;
    EXPECT_EQ(fits->hosts.size(), hosts);

    struct Case {
        char const* name;
        std::size_t budget;
        std::string expected;
    };
    // The first case pins the exact edge. The second lies far below the peak and spells out the
    // wording for a budget in whole MiB.
    Case const cases[] = {
        {"one byte under the peak", peak - 1, nessus_too_large_text(peak - 1)},
        {"a budget of 4 MiB", std::size_t{4} << 20,
         "Nessus file is too large to import: its parsed contents exceed 4 MiB"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const refused = read(dir / "hosts.nessus", c.budget);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message, c.expected);
    }

    // expat holds a token whole until it ends, records or not: a comment longer than the budget.
    write_file(dir / "comment.nessus",
               "<r><Report name=\"c\"><!--" + std::string(std::size_t{5} << 20, 'c') + "--></Report></r>");
    // The same file passes at 64 MiB and is refused at 2 MiB, so its 5 MiB comment is well formed
    // and the budget alone decides.
    EXPECT_TRUE(read(dir / "comment.nessus", std::size_t{64} << 20).ok());
    auto const long_token = read(dir / "comment.nessus", std::size_t{2} << 20);
    ASSERT_FALSE(long_token.ok());
    EXPECT_EQ(long_token.error().message, nessus_too_large_text(std::size_t{2} << 20));
}

// The real exports: hosts, findings and links as the files hold them.
TEST(NessusFile, ParsesEveryRealExport)
{
    // Without the shared folder the list is empty, and the test ends here instead of passing over
    // nothing unnoticed.
    auto const files = orvanta::testing::real_nessus_exports();
    if (files.empty())
        return orvanta::testing::shared_testdata_missing();
    for (auto const& path : files) {
        SCOPED_TRACE(path.filename().string());
        auto const counts = orvanta::testing::count_nessus_text(orvanta::testing::read_whole_file(path));
        auto file = NessusFile::open(path);
        ASSERT_TRUE(file.check_size().ok());
        auto const scan = file.read_and_parse();
        ASSERT_TRUE(scan.ok()) << scan.error().message;
        EXPECT_EQ(scan->hosts.size(), counts.hosts);
        EXPECT_EQ(scan->findings.size(), counts.plugins.size());
        // A finding stands for one plugin id and a link for one reported item. A plugin seen on
        // two ports of a host gives one finding and two links, so the links, not the findings,
        // must add up to the item count.
        std::size_t links = 0;
        for (auto const& finding : scan->findings) {
            links += finding.affected_hosts.size();
            EXPECT_TRUE(counts.plugins.contains(finding.plugin_id)) << finding.plugin_id;
        }
        EXPECT_EQ(links, counts.items);
        EXPECT_FALSE(scan->scan_name.empty());
        // Starting at 1 leaves an empty or single-entry list without a comparison; equal
        // neighbours are allowed.
        for (std::size_t i = 1; i < scan->findings.size(); ++i)
            EXPECT_GE(scan->findings[i - 1].severity, scan->findings[i].severity);
    }
}
