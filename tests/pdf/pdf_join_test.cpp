// Joining the PDFs of a report printed in parts, and what the join says when its output cannot take it.

#include "support/temp_dir.hpp"

#include "core/file_io.hpp"
#include "pdf/pdf_join.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <fstream>
#include <iostream>
#include <stop_token>
#include <string>
#include <thread>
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

// A PDF of `sheets` sheets, each with a content stream of `content_size` bytes, with its
// cross-reference section, so that reading it takes no rebuilding.
std::string large_pdf_of(int sheets, std::size_t content_size)
{
    std::vector<std::size_t> offsets;
    std::string pdf = "%PDF-1.4\n";
    auto object = [&](std::string const& body) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    std::string kids;
    for (int i = 0; i < sheets; ++i)
        kids += std::to_string(3 + 2 * i) + " 0 R ";
    object("<</Type/Catalog/Pages 2 0 R>>");
    object("<</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(sheets) + ">>");
    std::string content;
    while (content.size() + 16 <= content_size)
        content += "0 0 100 100 re\n";
    for (int i = 0; i < sheets; ++i) {
        object("<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/Contents " + std::to_string(4 + 2 * i) +
               " 0 R>>");
        object("<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream");
    }
    auto const xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (auto const offset : offsets) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<</Root 1 0 R/Size " + std::to_string(offsets.size() + 1) + ">>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// The CPU time a thread has used so far: what a join did, however busy the machine was meanwhile.
std::chrono::nanoseconds cpu_time(clockid_t thread_clock)
{
    timespec now{};
    ::clock_gettime(thread_clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Four parts of 32 MB and 2,000 sheets each: a cancel while they are joined, or the end of the export's time,
// ends the join within a second, where the whole join takes far longer. What the join does after it was
// asked to end is counted in the CPU time of its thread: on a loaded machine the wall clock also counts
// the time the thread waited for a core, which no check inside the join can shorten.
TEST(PdfJoinTest, ACancelOrTheEndOfTimeEndsAJoinOfLargePartsWithinASecond)
{
    TempDir dir;
    int const sheets_per_part = 2000;
    std::vector<std::filesystem::path> parts;
    for (int i = 0; i < 4; ++i) {
        parts.push_back(dir / (std::to_string(i) + ".pdf"));
        std::ofstream(parts.back(), std::ios::binary) << large_pdf_of(sheets_per_part, 16 << 10);
    }
    auto const joined = dir / "joined.pdf";
    auto const join_into = [&](std::stop_token stop, std::chrono::steady_clock::time_point end) {
        std::filesystem::remove(joined);
        FileDescriptor out(::open(joined.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        return join_pdfs(parts, out.get(), std::move(stop), end);
    };
    clockid_t joiner{};
    ASSERT_EQ(::pthread_getcpuclockid(::pthread_self(), &joiner), 0);

    // The quicker of two whole joins (the first reads the parts from the disk), in the wall clock's time
    // and in the CPU time of the joining thread.
    auto whole_join = std::chrono::steady_clock::duration::max();
    auto whole_join_cpu = std::chrono::nanoseconds::max();
    for (int round = 0; round < 2; ++round) {
        auto const started = std::chrono::steady_clock::now();
        auto const started_cpu = cpu_time(joiner);
        ASSERT_TRUE(join_into({}, std::chrono::steady_clock::time_point::max()).ok());
        whole_join = std::min(whole_join, std::chrono::steady_clock::now() - started);
        whole_join_cpu = std::min(whole_join_cpu, cpu_time(joiner) - started_cpu);
    }
    EXPECT_EQ(pdf_sheet_count(joined).value(), 4u * sheets_per_part);

    struct Case {
        char const* name;
        bool by_cancel; // or by the end of time
    };
    for (auto const& c : {Case{"a cancel", true}, Case{"the end of time", false}}) {
        SCOPED_TRACE(c.name);
        std::stop_source stop;
        // The joining thread's CPU time at the moment the join is to end: once a first piece of the
        // output is written, or at the end of its time.
        std::atomic<std::chrono::nanoseconds> asked{std::chrono::nanoseconds::max()};
        auto const end = c.by_cancel ? std::chrono::steady_clock::time_point::max()
                                     : std::chrono::steady_clock::now() + whole_join / 4;
        // Not the output of the join before.
        std::filesystem::remove(joined);
        std::jthread watching([&](std::stop_token over) {
            if (!c.by_cancel) {
                std::this_thread::sleep_until(end);
                asked = cpu_time(joiner);
                return;
            }
            while (!over.stop_requested()) {
                std::error_code ignored;
                if (std::filesystem::file_size(joined, ignored) > 0) {
                    asked = cpu_time(joiner);
                    stop.request_stop();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        auto const result = join_into(stop.get_token(), end);
        auto const answered = cpu_time(joiner);
        watching.request_stop();
        watching.join();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, "the join was stopped");
        // The watcher may look only once the join has ended: then nothing was done after the end.
        auto const latency = std::max(answered - asked.load(), std::chrono::nanoseconds(0));
        // Within a second on a machine that joins the parts in about a second and a half; a slower
        // machine gets as much more as the whole join takes it.
        EXPECT_LT(latency, std::max<std::chrono::nanoseconds>(std::chrono::seconds(1), whole_join_cpu / 5));
        EXPECT_LT(latency * 2, whole_join_cpu) << "the join was not under way";
        std::cout << c.name << ": answered after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(latency).count()
                  << " ms of the joining thread's time; the whole join takes "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(whole_join_cpu).count()
                  << " ms of it ("
                  << std::chrono::duration_cast<std::chrono::milliseconds>(whole_join).count() << " ms)\n";
    }
}

// The memory mappings of this process, a thread's stack among them (kept until the thread is joined).
std::size_t mapping_count()
{
    std::ifstream maps("/proc/self/maps");
    std::size_t count = 0;
    for (std::string line; std::getline(maps, line);)
        ++count;
    return count;
}

// What joins stopped one after another read is taken apart by one thread: they do not leave a thread
// (and its stack) each behind until the program ends.
TEST(PdfJoinTest, StoppedJoinsLeaveNoThreadOfTheirOwnBehind)
{
    TempDir dir;
    std::vector<std::filesystem::path> const parts{dir / "1.pdf", dir / "2.pdf"};
    for (auto const& part : parts)
        std::ofstream(part) << pdf_of(2);
    std::stop_source stop;
    stop.request_stop();
    auto const join_stopped = [&] {
        FileDescriptor out(
            ::open((dir / "joined.pdf").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        auto const joined = join_pdfs(parts, out.get(), stop.get_token());
        EXPECT_EQ(joined.ok() ? "(joined)" : joined.error().message, "the join was stopped");
    };
    // The first may start the thread that takes them apart.
    join_stopped();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto const before = mapping_count();
    for (int i = 0; i < 20; ++i)
        join_stopped();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LT(mapping_count(), before + 10);
}

} // namespace
