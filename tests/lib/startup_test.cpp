#include "commands/app/splash.hpp"
#include "lib/startup.hpp"
#include "state/app_state.hpp"
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <vector>

using namespace orvanta;
using orvanta::testing::ScopedEnv;
using orvanta::testing::TempDir;

namespace {

// A shell that records what start-up registers and prints it, so a test can read it from the child
// process's standard error.
struct StandInOptions {
    // With the defaults a start succeeds and exits with 0. A test names just the field it changes,
    // as in {.loop_exit_code = 7}.
    bool context_panics = false;
    bool build_fails = false;
    int loop_exit_code = 0;
};

// Keeps a message of several lines on one line of error output, so that a pattern can match it
// whole: "a\n\nb" becomes "a||b".
std::string one_line(std::string text)
{
    for (auto& c : text)
        if (c == '\n')
            c = '|';
    return text;
}

// Returns at once instead of waiting for events, so a start finishes by itself with the chosen
// code.
class StandInApp final : public ShellApp {
public:
    explicit StandInApp(int code) : code_(code) {}
    int run() override
    {
        std::fprintf(stderr, "standin: event loop\n");
        return code_;
    }

private:
    int code_;
};

// The states, setup hook and invoke handler are inherited members that start-up fills in before it
// calls build; this class just reports whether they are there.
class StandInBuilder final : public ShellBuilder {
public:
    explicit StandInBuilder(StandInOptions options) : options_(options) {}
    void add_plugin(std::string const& name) override
    {
        std::fprintf(stderr, "standin: plugin %s\n", name.c_str());
    }
    Result<std::unique_ptr<ShellApp>> build(AppContext context) override
    {
        // Each value prints as 0 or 1, so "states=1,1 hook=1 handler=1" means that everything was
        // registered by the time build was called.
        std::fprintf(stderr, "standin: build %s states=%d,%d hook=%d handler=%d\n",
                     context.product_name.c_str(), states_.get<AppState>() != nullptr,
                     states_.get<SplashControl>() != nullptr, static_cast<bool>(setup_hook_),
                     static_cast<bool>(invoke_handler_));
        // Tested after the line above is printed, so a failing build still shows what had been
        // registered.
        if (options_.build_fails)
            return Error("no display");
        // The pointer is converted to the base type explicitly, which leaves just one conversion
        // for the returned Result.
        return std::unique_ptr<ShellApp>(std::make_unique<StandInApp>(options_.loop_exit_code));
    }

private:
    StandInOptions options_;
};

class StandInPlatform final : public Platform {
public:
    explicit StandInPlatform(StandInOptions options) : options_(options) {}
    void show_fatal_error(std::string const& message) override
    {
        // Takes the place of a message box, so the text can be checked without a display and
        // nothing waits for a click.
        std::fprintf(stderr, "standin: fatal box [%s]\n", one_line(message).c_str());
    }
    AppContext build_app_context() override
    {
        if (options_.context_panics)
            panic("configuration is broken");
        return AppContext{"StandIn", "0.0.1", "test.standin", {}};
    }
    std::unique_ptr<ShellBuilder> make_shell_builder() override
    {
        // The builder receives its own copy of the options and does not depend on the platform
        // object afterwards.
        return std::make_unique<StandInBuilder>(options_);
    }
    std::string shell_name() const override { return "stand-in shell"; }

private:
    StandInOptions options_;
};

// Meant for the child of a death test: std::exit would end the whole test program if this were
// called directly. It turns the result of run into the exit code that EXPECT_EXIT checks.
[[noreturn]] void start_and_exit(StandInOptions options)
{
    StandInPlatform platform(options);
    std::exit(run(platform));
}

std::string read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Joins the text of all files in the folder. Starts made earlier in the same test add to it, so a
// search can also find their lines. The folder must exist, because the iterator throws otherwise.
std::string read_only_log(std::filesystem::path const& logs)
{
    std::string text;
    for (auto const& entry : std::filesystem::directory_iterator(logs))
        text += read_file(entry.path());
    return text;
}

// The mask drops the file type bits, so folders and files compare alike. If stat fails, the zeroed
// struct gives 0, which matches none of the expected modes.
unsigned mode_of(std::filesystem::path const& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

class Startup : public ::testing::Test {
protected:
    // The default "fast" death-test style forks, so the child sees this fixture's folder.
    TempDir temp;
    // Uses `temp`, so it has to be declared after it; members are initialized in the order of
    // their declaration.
    ScopedEnv xdg{"XDG_DATA_HOME", temp.path().string()};
    // This is only the path. Start-up creates the folder, or a test does so first when it needs
    // files in it.
    std::filesystem::path data = temp / "orvanta-report";
};

} // namespace

TEST_F(Startup, NormalStartCreatesTheFolderLogsAndDatabaseAndRunsTheLoop)
{
    // The pattern is anchored at both ends, so one extra line of error output fails the test, and
    // the plugins must be registered in this order. Exit code 7 is not used by the failure cases,
    // which shows that it comes from the event loop.
    EXPECT_EXIT(
        start_and_exit({.loop_exit_code = 7}), ::testing::ExitedWithCode(7),
        "^\\[STARTUP\\] Data directory ready: [^\n]*/orvanta-report\n"
        "\\[STARTUP\\] Logging initialized\n"
        "standin: plugin opener\nstandin: plugin dialog\nstandin: plugin updater\nstandin: plugin process\n"
        "standin: build StandIn states=1,1 hook=1 handler=1\n"
        "standin: event loop\n$");

    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(data / "logs"), 0700u);
    ASSERT_TRUE(std::filesystem::exists(data / "orvanta.db"));
    // Opening creates the file but writes nothing to it, so the next start would still treat the
    // database as new.
    EXPECT_EQ(std::filesystem::file_size(data / "orvanta.db"), 0u);
    EXPECT_EQ(mode_of(data / "orvanta.db"), 0600u);

    auto const log = read_only_log(data / "logs");
    auto const starting = log.find(" INFO orvanta_report_lib: OrvantaReport starting up\n");
    auto const opened = log.find(" INFO orvanta_report_lib: Database opened: ");
    auto const created = log.find(" INFO orvanta_report_lib: AppState created (db_file_is_new=true)\n");
    auto const shell = log.find(" INFO orvanta_report_lib: Starting the stand-in shell runtime\n");
    // All four are asserted before the comparisons, because npos is the largest value and would
    // make a missing line look like a late one.
    ASSERT_NE(starting, std::string::npos) << log;
    ASSERT_NE(opened, std::string::npos) << log;
    ASSERT_NE(created, std::string::npos) << log;
    ASSERT_NE(shell, std::string::npos) << log;
    EXPECT_LT(starting, opened);
    EXPECT_LT(opened, created);
    EXPECT_LT(created, shell);
}

// Checks the rule on the function alone first, then through a whole start. Only the size matters:
// a missing or zero-byte file is new, and any content makes it old, even if it is no database.
TEST_F(Startup, DatabaseFileIsNewOnlyWhenMissingOrEmpty)
{
    std::filesystem::path const db = temp / "orvanta.db";
    EXPECT_TRUE(database_file_is_new(db));
    std::ofstream(db).close();
    EXPECT_TRUE(database_file_is_new(db));
    // The temporary stream is destroyed at the end of the statement, so the text is on disk before
    // the next check.
    std::ofstream(db) << "not a database at all";
    EXPECT_FALSE(database_file_is_new(db));

    std::filesystem::create_directories(data);
    std::ofstream(data / "orvanta.db") << "anything non-empty";
    // The start still reaches the event loop with this content, so opening the file does not yet
    // check that it is a database.
    EXPECT_EXIT(start_and_exit({}), ::testing::ExitedWithCode(0), "standin: event loop");
    EXPECT_NE(read_only_log(data / "logs").find("AppState created (db_file_is_new=false)"),
              std::string::npos);
}

// The blocks share one data folder and its logs, so each has to remove whatever would make a later
// start fail for the wrong reason.
TEST_F(Startup, FailuresEndWithTheirMessagesAndExitCodes)
{
    {
        SCOPED_TRACE("data folder cannot be created");
        // A regular file stands where the parent folder should be, so creating a folder below it
        // fails with error 20, "Not a directory".
        std::ofstream(temp / "blocker").close();
        ScopedEnv blocked("XDG_DATA_HOME", (temp / "blocker").string());
        // No startup line comes first, as the failure precedes both of them. Each '|' in the box
        // text is a line break turned by one_line.
        EXPECT_EXIT(
            start_and_exit({}), ::testing::ExitedWithCode(1),
            "^Failed to create data directory [^\n]*/blocker/orvanta-report: Not a directory \\(os error "
            "20\\)\nstandin: fatal box \\[OrvantaReport could not create its data directory\\.\\|Please "
            "check file permissions and try again\\.\\]\n$");
    }
    {
        SCOPED_TRACE("database cannot be opened");
        // A directory with the database's name makes the open fail, while the data folder itself
        // remains usable for the logs.
        std::filesystem::create_directories(data / "orvanta.db");
        EXPECT_EXIT(
            start_and_exit({}), ::testing::ExitedWithCode(1),
            "standin: fatal box \\[OrvantaReport could not open its database\\.\\|The file may be locked "
            "or corrupted\\.\\|\\|See logs for details\\.\\]\n$");
        // Logging is ready before the database is opened, so the log can hold the failure that the
        // box only refers to.
        EXPECT_NE(read_only_log(data / "logs").find("ERROR orvanta_report_lib: Failed to open database"),
                  std::string::npos);
        // The next blocks need the database to open; otherwise they would stop here and never
        // reach their own failure.
        std::filesystem::remove(data / "orvanta.db");
    }
    {
        SCOPED_TRACE("configuration panics");
        // A panic ends with 101, unlike the reported failures, which end with 1. The end anchor
        // also shows that no fatal box follows the message.
        EXPECT_EXIT(start_and_exit({.context_panics = true}), ::testing::ExitedWithCode(101),
                    "Creating the generated shell context failed: configuration is broken\n$");
        auto const log = read_only_log(data / "logs");
        EXPECT_NE(
            log.find(
                "ERROR orvanta_report_lib::logging: PANIC: configuration is broken panic=true location="),
            std::string::npos)
            << log;
    }
    {
        SCOPED_TRACE("shell cannot be built");
        EXPECT_EXIT(start_and_exit({.build_fails = true}), ::testing::ExitedWithCode(1),
                    "standin: fatal box \\[OrvantaReport failed to start\\.\\|Please check the logs for "
                    "details\\.\\]\n$");
        // The cause, "no display", goes to the log, while the box shows only a general text.
        EXPECT_NE(read_only_log(data / "logs")
                      .find("Error while running the stand-in shell application: no display"),
                  std::string::npos);
    }
}

TEST_F(Startup, WithoutAnyDataHomeTheFolderIsCreatedUnderTheCurrentDirectory)
{
    ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv no_home("HOME", std::nullopt);
    auto const previous = std::filesystem::current_path();
    // The forked child inherits the current directory, so it has to be changed before the start.
    std::filesystem::current_path(temp.path());
    // Absolute: the paths stored under it must not depend on where the program was started.
    EXPECT_EXIT(start_and_exit({}), ::testing::ExitedWithCode(0),
                "^\\[STARTUP\\] Data directory ready: " + temp.path().string() + "/orvanta-report\n");
    // The current directory belongs to the whole process, so it is put back before later tests run
    // and before the temporary folder goes away.
    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::filesystem::exists(data / "orvanta.db"));
}

TEST_F(Startup, TemporaryBootstrapFilesOfAnInterruptedWriteAreRemoved)
{
    // A write killed between its temporary file and the rename leaves the key wrapped under a password
    // that was never confirmed; only such leftovers go, nothing else in the folder.
    std::filesystem::create_directories(data);
    // Both end in exactly six letters or digits, in either case.
    std::vector<std::string> const leftovers = {".orvanta.bootstrap.a1B2c3", ".orvanta.bootstrap.ZZZZZZ"};
    // Each name misses the pattern in one way: no leading dot and suffix, three characters, seven
    // characters, a hyphen among the six, another base name, and text in front of the dot.
    std::vector<std::string> const kept = {"orvanta.bootstrap",          ".orvanta.bootstrap.abc",
                                           ".orvanta.bootstrap.a1B2c3d", ".orvanta.bootstrap.a1-2c3",
                                           ".orvanta.db.a1B2c3",         "notes.orvanta.bootstrap.a1B2c3"};
    for (auto const& name : leftovers)
        std::ofstream(data / name) << "{\"version\": 1}";
    for (auto const& name : kept)
        std::ofstream(data / name) << "mine";
    // "Folder" has six letters, so the name fits the pattern, but a directory is not removed.
    std::filesystem::create_directory(data / ".orvanta.bootstrap.Folder");

    EXPECT_EXIT(start_and_exit({}), ::testing::ExitedWithCode(0), "standin: event loop");

    for (auto const& name : leftovers) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(std::filesystem::exists(data / name));
    }
    for (auto const& name : kept) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_file(data / name), "mine");
    }
    EXPECT_TRUE(std::filesystem::is_directory(data / ".orvanta.bootstrap.Folder"));
    auto const log = read_only_log(data / "logs");
    // The count is 2 because the directory with the fitting name is not included.
    EXPECT_NE(log.find(" INFO orvanta_report_lib: Removed temporary bootstrap files left by an interrupted "
                       "write count=2\n"),
              std::string::npos)
        << log;
}
