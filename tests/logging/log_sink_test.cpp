/*
 * Runs LogSink against real files in a temporary folder, with the time supplied by a ManualClock.
 * Lines pass through a queue that a worker writes out, so a test calls flush() or destroys the
 * sink before it reads a file. The cases cover the change of day, appending, a full queue, and two
 * ways in which the log file cannot be opened and the sink turns to the descriptor in its options.
 * The folder and clock are declared before the sink, so they outlive it.
 */
#include "logging/log_sink.hpp"

#include "core/os_error.hpp"
#include "logging_test_support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

using namespace orvanta;
using namespace orvanta::testing_support;
using namespace std::chrono;

namespace {

void write_line(LogSink& sink, std::string_view message)
{
    sink.write(LogLevel::Info, "orvanta_report_lib", message, {});
}

// A directory iterator gives no fixed order. Sorting makes the result comparable, and with dates
// written year first it also puts the daily files in order of time.
std::vector<std::string> file_names(std::filesystem::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(LogSink, WritesTheFileOfTheUtcDateAndMovesOnAtMidnight)
{
    TempFolder temp;
    // Neither data nor logs exists yet; the sink has to create both.
    auto const folder = temp.path() / "data" / "logs";
    auto const before_midnight = sys_days{2025y / March / 1} + 23h + 59min + 59s + 500ms;
    ManualClock clock(before_midnight);
    LogSink sink(LogSinkOptions{folder, log_queue_capacity, clock.clock()});
    // Asked before the first write, so the file must already be open when the constructor returns.
    ASSERT_TRUE(sink.writes_to_file());

    write_line(sink, "late");
    // The line "late" may still be queued when the clock moves. It must keep the time at which
    // write() was called, or it would land in the file of 2 March.
    clock.set(sys_days{2025y / March / 2} + 250ms);
    write_line(sink, "early");
    sink.flush();

    EXPECT_EQ(file_names(folder),
              (std::vector<std::string>{"orvanta-report.log.2025-03-01", "orvanta-report.log.2025-03-02"}));
    EXPECT_EQ(read_text(folder / "orvanta-report.log.2025-03-01"),
              "2025-03-01T23:59:59.500000Z  INFO orvanta_report_lib: late\n");
    EXPECT_EQ(read_text(folder / "orvanta-report.log.2025-03-02"),
              "2025-03-02T00:00:00.250000Z  INFO orvanta_report_lib: early\n");
    // Only the owner gets access, and that goes for the parent folder made on the way as well as
    // for the logs folder itself.
    EXPECT_EQ(permission_bits(folder), 0700u);
    EXPECT_EQ(permission_bits(temp.path() / "data"), 0700u);
    EXPECT_EQ(permission_bits(folder / "orvanta-report.log.2025-03-01"), 0600u);
    EXPECT_EQ(permission_bits(folder / "orvanta-report.log.2025-03-02"), 0600u);
}

TEST(LogSink, AppendsToTheDaysFileAndWritesTheQueueOutWhenDestroyed)
{
    TempFolder temp;
    auto const file = temp.path() / "orvanta-report.log.2025-03-01";
    write_text(file, "earlier line\n");
    ManualClock clock(example_time);
    {
        LogSink sink(LogSinkOptions{temp.path(), log_queue_capacity, clock.clock()});
        // There is no flush() here on purpose: the end of the scope destroys the sink, and its
        // destructor has to write the queued line.
        write_line(sink, "later line");
    }
    EXPECT_EQ(read_text(file),
              "earlier line\n2025-03-01T08:15:02.418230Z  INFO orvanta_report_lib: later line\n");
}

TEST(LogSink, DropsTheNewLineWhenTheQueueIsFull)
{
    TempFolder temp;
    ManualClock clock(example_time);
    LogSink sink(LogSinkOptions{temp.path(), 2, clock.clock()});
    // With the worker running, "first" might leave the queue before "third" arrives, and nothing
    // would be dropped. Paused, the queue of two is surely full at the third write.
    sink.pause_worker();
    write_line(sink, "first");
    write_line(sink, "second");
    write_line(sink, "third");
    EXPECT_EQ(sink.dropped_lines(), 1u);
    // The worker must run again before flush(), since the two queued lines are still to be
    // written.
    sink.resume_worker();
    sink.flush();

    auto const lines = lines_of(read_text(temp.path() / "orvanta-report.log.2025-03-01"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(": first"));
    EXPECT_TRUE(lines[1].ends_with(": second"));
}

TEST(LogSink, FallsBackToStandardErrorWithTheSameLineFormat)
{
    TempFolder temp;
    write_text(temp.path() / "not-a-folder", "");
    // A regular file stands where a parent folder is needed, so creating the folder and opening
    // the file both fail with ENOTDIR.
    auto const folder = temp.path() / "not-a-folder" / "logs";
    auto const stderr_path = temp.path() / "stderr.txt";
    int const fd = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ManualClock clock(example_time);
    {
        // The descriptor takes the place of standard error, so the test can read back what was
        // written. It is closed only after the sink is gone.
        LogSink sink(LogSinkOptions{folder, log_queue_capacity, clock.clock(), fd});
        EXPECT_FALSE(sink.writes_to_file());
        sink.write(LogLevel::Warn, "orvanta_report_lib::commands::settings", "[FE] Logo missing",
                   std::vector{field("source", "frontend")});
        sink.flush();
    }
    ::close(fd);

    auto const reason = os_error_text(ENOTDIR);
    // The order matters: the folder warning, then the file warning, and then the event in the same
    // format as in a file.
    EXPECT_EQ(
        read_text(stderr_path),
        "Warning: could not create log directory " + folder.string() + ": " + reason + "\n" +
            "Warning: could not initialize file logging: could not open log file " +
            (folder / "orvanta-report.log.2025-03-01").string() + ": " + reason + ". Logging to stderr.\n" +
            "2025-03-01T08:15:02.418230Z  WARN orvanta_report_lib::commands::settings: [FE] Logo missing "
            "source=\"frontend\"\n");
}

// Something other than a file at today's path (a named pipe nobody reads) must not hold up start-up: the
// program logs to standard error instead.
TEST(LogSink, ANamedPipeAtTheFilesPathIsRefusedWithoutWaiting)
{
    TempFolder temp;
    auto const folder = temp.path() / "logs";
    std::filesystem::create_directories(folder);
    auto const pipe = folder / "orvanta-report.log.2025-03-01";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto const stderr_path = temp.path() / "stderr.txt";
    int const fd = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ManualClock clock(example_time);
    // Opening a pipe for writing can block until a reader comes, so the sink is built on another
    // thread. The future is declared last and its destructor waits for that thread, which keeps
    // the captured locals alive long enough.
    auto opening = std::async(std::launch::async, [&] {
        LogSink sink(LogSinkOptions{folder, log_queue_capacity, clock.clock(), fd});
        return sink.writes_to_file();
    });
    if (opening.wait_for(seconds(20)) != std::future_status::ready) {
        // Let the blocked open go, so that the test can end.
        ::close(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK));
        FAIL() << "opening the log file waited for a reader of the pipe";
    }
    EXPECT_FALSE(opening.get());
    ::close(fd);
    // The folder exists, so there is no warning about creating it, only the one about the file.
    EXPECT_EQ(read_text(stderr_path), "Warning: could not initialize file logging: could not open log file " +
                                          pipe.string() +
                                          ": not a regular file (a named pipe). Logging to stderr.\n");
}
