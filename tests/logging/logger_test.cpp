/*
 * Tests the process-wide logging functions: the installed sink, the debug switch, the hook for
 * fatal errors, start-up and the clean-up of old files. These functions share state that outlives
 * a single test, so each test that changes it puts it back, either by hand or through
 * GlobalLogFixture. The fixture tests compare whole lines without their time stamp. Start-up runs
 * in a child process, and the clean-up test needs no sink because it works on a folder alone.
 */
#include "logging/logger.hpp"

#include "commands/settings/frontend_log.hpp"
#include "core/panic.hpp"
#include "core/timestamp.hpp"
#include "logging_test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace orvanta;
using namespace orvanta::testing_support;
using namespace std::chrono;

namespace {

// The leading space belongs to the level, which is padded to five columns. It remains after
// logged() has cut off the time stamp and the one space behind it.
char const* const enabled_line =
    " INFO orvanta_report_lib::logging: Debug mode ENABLED — log level set to DEBUG";

} // namespace

TEST(Logger, DiscardsEventsWhileNoSinkIsInstalled)
{
    // The call returns the sink it replaces, which is kept so that the end of the test can put it
    // back.
    auto previous = install_log_sink(nullptr);
    EXPECT_FALSE(log_enabled(LogLevel::Error));
    log_event(LogLevel::Error, target_lib, "nowhere to go");
    flush_logs();

    // Without a sink the switch is only recorded; a sink installed later starts at "info".
    set_log_debug(true);
    // The switch and the level in force are separate: the mode reads as on, yet Debug stays
    // disabled because there is no sink to apply it to.
    EXPECT_TRUE(log_debug_mode());
    EXPECT_FALSE(log_enabled(LogLevel::Debug));
    TempFolder temp;
    LogSinkOptions options;
    options.folder = temp.path();
    // Installing a sink sets the level back to info even though the switch was turned on before.
    install_log_sink(std::make_shared<LogSink>(std::move(options)));
    EXPECT_TRUE(log_enabled(LogLevel::Info));
    EXPECT_FALSE(log_enabled(LogLevel::Debug));

    // The temporary folder is removed when the test ends, so the sink that writes into it is
    // replaced first.
    install_log_sink(previous);
    set_log_debug(false);
}

// An empty subclass gives the tests a suite name of their own. GoogleTest does not allow TEST and
// TEST_F with different fixture classes in one suite, so Logger itself could not be used.
class LoggerDebugSwitch : public GlobalLogFixture {};

TEST_F(LoggerDebugSwitch, LetsDebugLinesThroughOnlyWhileOn)
{
    log_event(LogLevel::Debug, target_lib, "hidden while off");
    EXPECT_FALSE(log_debug_mode());

    set_log_debug(true);
    // Turning the mode on again is announced again, hence the two equal lines expected below.
    // Turning it off logs nothing.
    set_log_debug(true);
    EXPECT_TRUE(log_debug_mode());
    log_event(LogLevel::Debug, target_lib, "shown while on", {field("command", "create_client")});
    // Debug is the lowest level the switch opens; Trace is dropped even while it is on.
    log_event(LogLevel::Trace, target_lib, "trace never passes");

    set_log_debug(false);
    EXPECT_FALSE(log_debug_mode());
    log_event(LogLevel::Debug, target_lib, "hidden again");
    log_event(LogLevel::Info, target_lib, "info passes");

    EXPECT_EQ(logged(), (std::vector<std::string>{
                            enabled_line,
                            enabled_line,
                            "DEBUG orvanta_report_lib: shown while on command=\"create_client\"",
                            " INFO orvanta_report_lib: info passes",
                        }));
}

class LoggerFatalErrorHook : public GlobalLogFixture {};

TEST_F(LoggerFatalErrorHook, LogsAndFlushesBeforeThePreviousHookRuns)
{
    struct Seen {
        std::optional<std::string> payload;
        std::string file_at_that_moment;
    };
    std::vector<Seen> seen;
    // The hooks form a chain: the recorder is set first, and install_fatal_error_hook then wraps
    // it. Reversing the two calls would replace the logging hook with the recorder.
    PanicHook const original = take_panic_hook();
    // Reads the file directly, not through logged(), because logged() flushes and would hide a
    // hook that forgot to.
    set_panic_hook([&](PanicInfo const& info) { seen.push_back({info.payload, read_text(log_file())}); });
    install_fatal_error_hook();

    report_panic(PanicInfo{std::nullopt, "src/lib/startup.cpp:12:5"});
    report_panic(PanicInfo{"index out of range", "src/state/app_state.cpp:40:9"});
    // The recorder refers to locals of this test, so it must be out of the chain before they go.
    set_panic_hook(original);

    std::string const first = "ERROR orvanta_report_lib::logging: PANIC: unknown panic panic=true "
                              "location=src/lib/startup.cpp:12:5";
    std::string const second = "ERROR orvanta_report_lib::logging: PANIC: index out of range panic=true "
                               "location=src/state/app_state.cpp:40:9";
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].payload, std::nullopt);
    // At the first call the file holds just the first line, which shows that the line was on disk
    // before the recorder ran. A missing payload is logged as "unknown panic".
    EXPECT_EQ(seen[0].file_at_that_moment, std::string(example_time_text) + " " + first + "\n");
    EXPECT_EQ(seen[1].payload, "index out of range");
    EXPECT_EQ(logged(), (std::vector<std::string>{first, second}));
}

TEST(Logger, InitLoggingLogsToTodaysFileInTheDataFolder)
{
    TempFolder temp;
    auto const today = format_utc_date(system_clock::now());
    // In a child process: the process-wide logger can be set up only once.
    EXPECT_EXIT(
        {
            ::setenv("XDG_DATA_HOME", temp.path().c_str(), 1);
            log_event(LogLevel::Info, target_lib, "before init");
            init_logging();
            log_event(LogLevel::Debug, target_lib, "debug is off");
            log_event(LogLevel::Info, target_lib, "after init", {field("step", 4)});
            std::exit(0); // the exit handler writes out the queue
        },
        ::testing::ExitedWithCode(0), "");

    auto const folder = temp.path() / "orvanta-report" / "logs";
    std::vector<std::filesystem::path> files;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    auto const name = files[0].filename().string();
    // The date is taken before and after the child runs, as midnight may pass in between; the file
    // may carry either one.
    auto const later = format_utc_date(system_clock::now());
    EXPECT_TRUE(name == "orvanta-report.log." + today || name == "orvanta-report.log." + later) << name;
    auto const lines = lines_of(read_text(files[0]));
    // Of the three events only the last is left: the first came before there was a sink, and the
    // second is below the info level.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("Z  INFO orvanta_report_lib: after init step=4")) << lines[0];
    EXPECT_EQ(permission_bits(temp.path() / "orvanta-report"), 0700u);
    EXPECT_EQ(permission_bits(folder), 0700u);
    EXPECT_EQ(permission_bits(files[0]), 0600u);
}

// Only names ending in exactly .log count as plain files. In the first case there are seven, and
// the two oldest, f.log at 8 hours and c.log at 9, are removed. x.LOG, notes.txt and the daily
// files stay although they are older still. The second case has seven daily files, more than the
// limit of five, and keeps them all.
TEST(LogCleanup, KeepsTheFiveNewestPlainLogFilesAndNeverTouchesDailyFiles)
{
    struct Case {
        char const* name;
        std::vector<std::pair<char const*, int>> files; // name, age in hours
        std::vector<std::string> left;
    } const cases[] = {
        {"seven plain files among others",
         {{"a.log", 1},
          {"b.log", 2},
          {"c.log", 9},
          {"d.log", 3},
          {"e.log", 4},
          {"f.log", 8},
          {"g.log", 5},
          {"x.LOG", 20},
          {"notes.txt", 30},
          {"orvanta-report.log.2025-01-01", 40},
          {"orvanta-report.log.2025-01-02", 39}},
         {"a.log", "b.log", "d.log", "e.log", "g.log", "notes.txt", "orvanta-report.log.2025-01-01",
          "orvanta-report.log.2025-01-02", "x.LOG"}},
        {"only daily files",
         {{"orvanta-report.log.2025-01-01", 8},
          {"orvanta-report.log.2025-01-02", 7},
          {"orvanta-report.log.2025-01-03", 6},
          {"orvanta-report.log.2025-01-04", 5},
          {"orvanta-report.log.2025-01-05", 4},
          {"orvanta-report.log.2025-01-06", 3},
          {"orvanta-report.log.2025-01-07", 2}},
         {"orvanta-report.log.2025-01-01", "orvanta-report.log.2025-01-02", "orvanta-report.log.2025-01-03",
          "orvanta-report.log.2025-01-04", "orvanta-report.log.2025-01-05", "orvanta-report.log.2025-01-06",
          "orvanta-report.log.2025-01-07"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        auto const now = std::filesystem::file_time_type::clock::now();
        for (auto const& [name, age] : c.files) {
            write_text(temp.path() / name, "x\n");
            // Files written one after another have nearly the same time, so the age is set by
            // hand, counted back from one shared moment.
            std::filesystem::last_write_time(temp.path() / name, now - hours{age});
        }
        prune_plain_log_files(temp.path());

        std::vector<std::string> left;
        for (auto const& entry : std::filesystem::directory_iterator(temp.path()))
            left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left);
    }
    prune_plain_log_files("/nonexistent/orvanta/logs"); // an unlistable folder is no error
}
