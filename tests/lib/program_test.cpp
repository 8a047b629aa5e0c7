#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <sys/stat.h>

using namespace orvanta::testing;

namespace {
unsigned mode_of(std::filesystem::path const& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}
// The program's own standard-error lines: the sandboxed web process writes its own warnings (no
// accessibility bus under Xvfb, say) to the same stream.
std::string own_lines(std::string const& err)
{
    std::string kept, line;
    std::istringstream lines(err);
    while (std::getline(lines, line)) {
        if (line.empty() || line.starts_with("** (WebKitWebProcess") ||
            line.starts_with("** (WebKitNetworkProcess"))
            continue;
        kept += line + "\n";
    }
    return kept;
}
} // namespace

// The real program on the real desktop shell: it is stopped after a few seconds of running.
TEST(Program, NormalStartCreatesItsFilesAndWritesOnlyTheStartupLines)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (the test script provides Xvfb)";
    TempDir home;
    auto const result = run_command_line("env XDG_DATA_HOME=" + shell_quote(home.path().string()) +
                                             " timeout -s TERM 3 " + shell_quote(ORVANTA_REPORT_BINARY),
                                         "", home.path());
    EXPECT_EQ(result.exit_code, 124) << "the program should still be running when it is stopped\n"
                                     << result.err;
    auto const data = home / "orvanta-report";
    EXPECT_EQ(own_lines(result.err),
              "[STARTUP] Data directory ready: " + data.string() + "\n[STARTUP] Logging initialized\n");
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(data / "logs"), 0700u);
    EXPECT_EQ(mode_of(data / "orvanta.db"), 0600u);
    EXPECT_EQ(std::filesystem::file_size(data / "orvanta.db"), 0u);
}

// Only the end-to-end build lets a test drive the windows or answer the file dialogs.
TEST(Program, TheNormalBuildRefusesTheTestOptions)
{
    for (char const* option : {"--automation", "--dialog-answers=/tmp/answers.txt", "--hold-app-ready"}) {
        SCOPED_TRACE(option);
        TempDir home;
        auto const result =
            run_command_line("env XDG_DATA_HOME=" + shell_quote(home.path().string()) + " " +
                                 shell_quote(ORVANTA_REPORT_BINARY) + " " + shell_quote(option),
                             "", home.path());
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.err, std::string("orvanta-report: unknown argument: ") + option + "\n");
    }
}

// Two copies on one data folder corrupt each other's vault and database: the second start brings the
// first one's window forward and ends, and the first runs on. Files a killed copy left behind (its lock
// file and socket) block neither.
TEST(Program, ASecondStartOnTheSameDataFolderBringsTheFirstForwardAndEnds)
{
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (the test script provides Xvfb)";
    TempDir home;
    TempDir first_work;
    TempDir second_work;
    auto const data = home / "orvanta-report";
    std::filesystem::create_directories(data);
    std::ofstream(data / "orvanta-report.lock") << "left by a killed copy";
    std::ofstream(data / "orvanta-report.sock") << "left by a killed copy";
    // Each copy runs under a generous `timeout`, which only ends one that hangs: the test stops the
    // first itself once it has seen what it waits for.
    auto const command = "env XDG_DATA_HOME=" + shell_quote(home.path().string()) + " timeout -s TERM 120 " +
                         shell_quote(ORVANTA_REPORT_BINARY);
    auto const log = [&] {
        std::string text;
        std::error_code missing;
        for (auto const& entry : std::filesystem::directory_iterator(data / "logs", missing))
            text += read_text_file(entry.path());
        return text;
    };
    // Asks `done` every 50 ms for up to 60 s, while the first copy runs.
    auto const wait_while_first_runs = [](BackgroundProcess& first, auto const& done) {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && first.running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return done();
    };

    BackgroundProcess first(command, first_work.path());
    // The first copy listens once its windows exist, on a socket made owner-only just after it is bound
    // (the folder keeps everyone else out in between).
    struct stat info {};
    ASSERT_TRUE(wait_while_first_runs(first,
                                      [&] {
                                          return ::stat((data / "orvanta-report.sock").c_str(), &info) == 0 &&
                                                 S_ISSOCK(info.st_mode) && (info.st_mode & 0777) == 0600;
                                      }))
        << "mode " << std::oct << (info.st_mode & 0777) << "\n"
        << first.stop().err;

    auto const second = run_command_line(command, "", second_work.path());
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(own_lines(second.err),
              "[STARTUP] Data directory ready: " + data.string() +
                  "\n[STARTUP] OrvantaReport is already running on this data folder; its window was "
                  "brought forward\n");
    // The first copy logs the hand-over once it has brought its window forward, and runs on.
    EXPECT_TRUE(wait_while_first_runs(first, [&] {
        return log().find("A second start on this data folder brought the window forward") !=
               std::string::npos;
    }));
    EXPECT_TRUE(first.running()) << "the first copy should still be running when it is stopped\n"
                                 << first.stop().err;
    first.stop();
    auto const written = log();
    EXPECT_EQ(written.find("OrvantaReport starting up"), written.rfind("OrvantaReport starting up"))
        << "only one copy started up";
}
