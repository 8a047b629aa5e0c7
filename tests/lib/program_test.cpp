#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sstream>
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
    for (char const* option : {"--automation", "--dialog-answers=/tmp/answers.txt"}) {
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
