// The browser lookup and the print run, with small shell scripts standing in for the browser.

#include "support/forked_child.hpp"
#include "support/run_process.hpp"
#include "support/stand_in_browser.hpp"
#include "support/temp_dir.hpp"

#include "logging/logger.hpp"
#include "pdf/browser.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <grp.h>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

template <class Answer>
std::string error_of(Answer const& result)
{
    return result.ok() ? "(no error)" : result.error().message;
}

TEST(FindBrowserTest, FirstExistingAbsoluteCandidateWins)
{
    TempDir dir;
    std::ofstream(dir / "chrome") << "";
    std::ofstream(dir / "edge") << "";
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink(dir / "chrome", dir / "link");
    auto const cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());

    struct Case {
        char const* name;
        std::vector<std::filesystem::path> candidates;
        std::optional<std::filesystem::path> found;
    };
    std::vector<Case> const cases{
        {"missing ones are passed over", {dir / "none", dir / "edge", dir / "chrome"}, dir / "edge"},
        {"order decides", {dir / "chrome", dir / "edge"}, dir / "chrome"},
        {"a relative name is never looked up, not even in the working folder",
         {"chrome", "./edge"},
         std::nullopt},
        {"a link counts", {dir / "link"}, dir / "link"},
        {"any entry counts, a folder too", {dir / "folder", dir / "edge"}, dir / "folder"},
        {"none at all", {}, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find_browser_executable(c.candidates), c.found);
    }
    std::filesystem::current_path(cwd);
}

TEST(FindBrowserTest, SystemCandidatesAreAbsoluteAndStartWithChromium)
{
    auto const candidates = system_browser_candidates();
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates.front(), "/usr/bin/chromium");
    for (auto const& candidate : candidates)
        EXPECT_TRUE(candidate.is_absolute()) << candidate;
}

TEST(FileUrlTest, PercentEncodesEverythingButUnreservedCharactersAndSlashes)
{
    struct Case {
        std::string path;
        std::string url;
    };
    std::vector<Case> const cases{
        {"/tmp/orvanta-report-Ab1_x~.html", "file:///tmp/orvanta-report-Ab1_x~.html"},
        {"/tmp/a b/#1?x=%", "file:///tmp/a%20b/%231%3Fx%3D%25"},
        {"/home/zo\xC3\xAB/r.html", "file:///home/zo%C3%AB/r.html"},
        {"/a\\b:c", "file:///a%5Cb%3Ac"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(file_url(c.path), c.url);
    }
}

TEST(PrintArgumentsTest, HeadlessOverThePipeWithTheSandboxSwitchOnlyForRoot)
{
    for (bool const as_root : {false, true}) {
        SCOPED_TRACE(as_root);
        auto const arguments = print_arguments("/tmp/profile", as_root);
        auto const has = [&](std::string const& argument) {
            return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
        };
        EXPECT_EQ(arguments.front(), "--headless=new");
        EXPECT_TRUE(has("--remote-debugging-pipe"));
        EXPECT_TRUE(has("--user-data-dir=/tmp/profile"));
        EXPECT_EQ(has("--no-sandbox"), as_root);
        // Nothing on the command line is printed or opened by the browser itself.
        for (auto const& argument : arguments)
            EXPECT_TRUE(argument.starts_with("--")) << argument;
    }
}

class PrintPdfTest : public ::testing::Test {
protected:
    TempDir scripts_;
    TempDir out_;
    TempDir temp_;
    // The browser's folder is made here, so the test sees whether it went again.
    ScopedEnv tmpdir_{"TMPDIR", temp_.path().string()};
    std::filesystem::path const document_ = scripts_ / "report.html";
    std::filesystem::path const target_ = out_ / "report.pdf";

    void SetUp() override { std::ofstream(document_) << "<html><body>r</body></html>"; }

    // A line of script that starts a helper that would outlive it, notes both process ids, then waits
    // for good.
    std::string hang_with_a_helper() const
    {
        auto const pids = shell_quote((scripts_ / "pids.txt").string());
        return "sleep 300 & echo $! > " + pids + "; echo $$ >> " + pids + "; wait";
    }

    // Both processes noted by hang_with_a_helper have ended.
    void expect_the_noted_processes_gone() const
    {
        std::istringstream listed(read_text_file(scripts_ / "pids.txt"));
        int count = 0;
        for (pid_t pid = 0; listed >> pid; ++count) {
            SCOPED_TRACE(pid);
            EXPECT_TRUE(process_is_gone(pid));
        }
        EXPECT_EQ(count, 2);
    }

    PrintResult print(std::string const& script_body,
                      std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        auto const browser = write_stand_in_browser(scripts_.path(), script_body);
        return print_pdf(browser, document_, target_, {.time_limit = limit});
    }
};

TEST_F(PrintPdfTest, BrowserOutcomesThatAreNotAPdfAreErrors)
{
    struct Case {
        char const* name;
        std::string script;
        std::string error;
        PrintFailure kind;
    };
    std::vector<Case> cases{
        {"exits 0 without writing", "exit 0", pdf_not_created_text, PrintFailure::NotCreated},
        {"exits 0 after writing something else", "printf 'hello' > \"$out\"", pdf_not_created_text,
         PrintFailure::NotCreated},
        {"exits 0 after emptying the file", ": > \"$out\"", pdf_not_created_text, PrintFailure::NotCreated},
        {"exits 3 with a message", "echo 'noise on stdout'; printf 'cannot print: no fonts\\n' >&2; exit 3",
         "PDF export failed: cannot print: no fonts\n", PrintFailure::BrowserFailed},
        {"exits 3 in silence", "exit 3", "PDF export failed: the browser exited with code 3",
         PrintFailure::BrowserFailed},
        {"killed by a signal", "kill -TERM $$", "PDF export failed: the browser was ended by signal 15",
         PrintFailure::BrowserFailed},
        {"no sandbox to be had", "printf 'No usable sandbox! See the docs.\\n' >&2; exit 1", no_sandbox_text,
         PrintFailure::NoSandbox},
    };
    auto const pdf = complete_pdf("new");
    auto const xref = std::to_string(pdf.find("xref\n"));
    auto with_offset = [&](std::string const& offset) {
        auto changed = pdf;
        changed.replace(changed.rfind(xref), xref.size(), offset);
        return changed;
    };
    // What a browser that stops short hands over: the start of a PDF cut off anywhere before its end.
    std::vector<std::pair<char const*, std::string>> const incomplete{
        {"cut after the header", pdf.substr(0, 9)},
        {"cut inside the cross-reference section", pdf.substr(0, pdf.find("trailer"))},
        {"cut before %%EOF", pdf.substr(0, pdf.rfind("%%EOF"))},
        {"startxref beyond the end", with_offset("99999")},
        {"startxref at no cross-reference section", with_offset("9")},
        {"startxref without a number", with_offset("")},
    };
    for (auto const& [name, content] : incomplete)
        cases.push_back({name, write_output_script(scripts_.path(), content), pdf_incomplete_text,
                         PrintFailure::Incomplete});
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(target_) << "old report";
        auto const printed = print(c.script);
        EXPECT_EQ(error_of(printed), c.error);
        EXPECT_TRUE(!printed.ok() && printed.failure() == c.kind);
        // The old file is untouched and no temporary output is left beside it.
        EXPECT_EQ(read_text_file(target_), "old report");
        EXPECT_EQ(entries_of(out_.path()), std::vector<std::string>{"report.pdf"});
        EXPECT_EQ(entries_of(temp_.path()), std::vector<std::string>{});
    }
}

TEST_F(PrintPdfTest, WrittenPdfReplacesTheTargetOwnerOnly)
{
    std::ofstream(target_) << "old report";
    // A desktop session's buses and display, none of which the browser is to reach.
    ScopedEnv const session_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus");
    ScopedEnv const display("DISPLAY", ":0");
    ScopedEnv const wayland("WAYLAND_DISPLAY", "wayland-0");
    ASSERT_EQ(
        error_of(print(record_arguments_script(scripts_ / "args.txt") + "printf '%s' \"$doc\" > " +
                       shell_quote((scripts_ / "url.txt").string()) + "\n" +
                       "printf '%s\\n' \"$HOME\" \"$XDG_CONFIG_HOME\" \"$XDG_CACHE_HOME\" \"$XDG_DATA_HOME\" "
                       "\"$XDG_STATE_HOME\" \"$XDG_RUNTIME_DIR\" \"$TMPDIR\" > " +
                       shell_quote((scripts_ / "env.txt").string()) + "\n" +
                       "printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\" \"$DBUS_SYSTEM_BUS_ADDRESS\" "
                       "\"${DISPLAY-none}\" \"${WAYLAND_DISPLAY-none}\" > " +
                       shell_quote((scripts_ / "session.txt").string()) + "\n" +
                       write_output_script(scripts_.path(), complete_pdf("new")))),
        "(no error)");
    EXPECT_EQ(read_text_file(target_), complete_pdf("new"));
    EXPECT_EQ(std::filesystem::status(target_).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(entries_of(out_.path()), std::vector<std::string>{"report.pdf"});
    EXPECT_EQ(entries_of(temp_.path()), std::vector<std::string>{});

    // It opened the document's URL, with a profile in a folder of its own that is gone now.
    EXPECT_EQ(read_text_file(scripts_ / "url.txt"), file_url(document_));
    std::istringstream lines(read_text_file(scripts_ / "args.txt"));
    std::vector<std::string> arguments;
    for (std::string line; std::getline(lines, line);)
        arguments.push_back(line);
    auto const profile = std::find_if(arguments.begin(), arguments.end(),
                                      [](auto const& a) { return a.starts_with("--user-data-dir="); });
    ASSERT_NE(profile, arguments.end());
    auto const browser_folder = std::filesystem::path(profile->substr(16)).parent_path();
    EXPECT_EQ(browser_folder.parent_path(), temp_.path());
    // Whatever it writes of its own accord stays inside that folder: its home, its desktop folders and
    // its temporary folder are there.
    std::istringstream folders(read_text_file(scripts_ / "env.txt"));
    int count = 0;
    for (std::string folder; std::getline(folders, folder); ++count)
        EXPECT_TRUE(folder.starts_with(browser_folder.string() + "/")) << folder;
    EXPECT_EQ(count, 7);
    // Both buses lead into that folder, where nothing listens, and there is no display.
    auto const no_bus = "unix:path=" + (browser_folder / "no-bus").string();
    EXPECT_EQ(read_text_file(scripts_ / "session.txt"), no_bus + "\n" + no_bus + "\nnone\nnone\n");
}

TEST_F(PrintPdfTest, HangingBrowserIsKilledWithItsHelpersAfterTheLimit)
{
    auto const started = std::chrono::steady_clock::now();
    // Its single-instance lock in its temporary folder goes with it.
    auto const result = print("mkdir \"$TMPDIR/org.chromium.Chromium.lock\"; " + hang_with_a_helper(),
                              std::chrono::seconds(2));
    auto const took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(error_of(result), "PDF export failed: the browser did not finish within 2 seconds");
    EXPECT_GE(took, std::chrono::seconds(2));
    EXPECT_LT(took, std::chrono::seconds(15));
    expect_the_noted_processes_gone();
    EXPECT_FALSE(std::filesystem::exists(target_));
    EXPECT_EQ(entries_of(out_.path()), std::vector<std::string>{});
    EXPECT_EQ(entries_of(temp_.path()), std::vector<std::string>{});
}

TEST_F(PrintPdfTest, ABrowserThatStaysOnceThePdfIsInIsEndedWithItsHelpers)
{
    auto const browser = write_stand_in_browser(
        scripts_.path(), write_output_script(scripts_.path(), complete_pdf("new")), hang_with_a_helper());
    auto const started = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of(print_pdf(browser, document_, target_, {.time_limit = std::chrono::seconds(60)})),
              "(no error)");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "not the time limit";
    EXPECT_EQ(read_text_file(target_), complete_pdf("new"));
    expect_the_noted_processes_gone();
    EXPECT_EQ(entries_of(temp_.path()), std::vector<std::string>{});
}

TEST_F(PrintPdfTest, StopAskedBeforehandStartsNoBrowser)
{
    std::ofstream(target_) << "old report";
    auto const marker = scripts_ / "ran";
    std::stop_source stop;
    stop.request_stop();
    auto const browser = write_stand_in_browser(scripts_.path(), "touch " + shell_quote(marker.string()));
    EXPECT_EQ(error_of(print_pdf(browser, document_, target_,
                                 {.time_limit = std::chrono::seconds(5), .stop = stop.get_token()})),
              pdf_export_cancelled_text);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(read_text_file(target_), "old report");
    EXPECT_EQ(entries_of(out_.path()), std::vector<std::string>{"report.pdf"});
    EXPECT_EQ(entries_of(temp_.path()), std::vector<std::string>{});
}

TEST_F(PrintPdfTest, BrowserThatCannotBeStartedSaysWhy)
{
    auto const not_executable = scripts_ / "chromium";
    std::ofstream(not_executable) << "#!/bin/sh\n";
    std::filesystem::permissions(not_executable, std::filesystem::perms::owner_read);
    EXPECT_EQ(
        error_of(print_pdf(not_executable, document_, target_, {.time_limit = std::chrono::seconds(5)})),
        "Failed to launch browser: Permission denied (os error 13)");
    EXPECT_EQ(entries_of(out_.path()), std::vector<std::string>{});
    EXPECT_EQ(entries_of(temp_.path()), std::vector<std::string>{});
}

// The real browser, traced: every file or folder it creates or opens for writing lies inside its own
// folder (its profile, home, desktop folders and temporary folder), which is gone afterwards.
TEST_F(PrintPdfTest, TheRealBrowserWritesNothingOutsideItsOwnFolder)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup.sh installs chromium";
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/strace")) << "scripts/setup.sh installs strace";
    auto const trace = scripts_ / "trace.txt";
    auto const traced = scripts_ / "traced-chromium";
    std::ofstream(traced)
        << "#!/bin/sh\nexec /usr/bin/strace -f -qq -y -s 4096 -o " << shell_quote(trace.string())
        << " -e trace=execve,open,openat,creat,mkdir,mkdirat,rename,renameat,renameat2,link,symlink"
           " /usr/bin/chromium \"$@\"\n";
    std::filesystem::permissions(traced, std::filesystem::perms::owner_all);
    ASSERT_EQ(error_of(print_pdf(traced, document_, target_)), "(no error)");

    std::istringstream lines(read_text_file(trace));
    std::string folder;
    std::vector<std::string> outside;
    for (std::string line; std::getline(lines, line);) {
        if (auto const at = line.find("--user-data-dir="); folder.empty() && at != std::string::npos)
            folder = std::filesystem::path(line.substr(at + 16, line.find('"', at) - at - 16)).parent_path();
        bool const writes =
            line.find("mkdir") != std::string::npos || line.find("rename") != std::string::npos ||
            line.find("link(") != std::string::npos || line.find("creat(") != std::string::npos ||
            line.find("O_WRONLY") != std::string::npos || line.find("O_RDWR") != std::string::npos ||
            line.find("O_CREAT") != std::string::npos;
        if (!writes)
            continue;
        // Every name the call creates or opens (a link's target is only its text), each relative one
        // after the path strace shows (-y) of the folder it is relative to.
        std::vector<std::string> paths;
        for (auto quote = line.find('"'); quote != std::string::npos;) {
            auto const end = line.find('"', quote + 1);
            auto path = line.substr(quote + 1, end - quote - 1);
            if (auto const relative_to = line.rfind('<', quote);
                !path.starts_with("/") && relative_to != std::string::npos)
                path =
                    line.substr(relative_to + 1, line.find('>', relative_to) - relative_to - 1) + "/" + path;
            paths.push_back(path);
            quote = end == std::string::npos ? end : line.find('"', end + 1);
        }
        if (line.find("symlink(") != std::string::npos && !paths.empty())
            paths.erase(paths.begin());
        auto const inside = [&](std::string const& path) {
            return path.starts_with("/dev/") || path.starts_with("/proc/") ||
                   (!folder.empty() && path.starts_with(folder + "/"));
        };
        if (std::all_of(paths.begin(), paths.end(), inside))
            continue;
        outside.push_back(line);
    }
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(outside, std::vector<std::string>{});
    EXPECT_EQ(entries_of(temp_.path()), std::vector<std::string>{});
}

// What a traced browser tried on the network: its name lookups (anything sent to port 53), and the
// connections and datagrams to any address but the loopback that the system let through, each as
// strace wrote it.
struct NetworkAttempts {
    std::vector<std::string> lookups;
    std::vector<std::string> let_through;
};

NetworkAttempts network_attempts(std::string const& trace)
{
    static std::regex const call(R"re(^(\d+) +(connect|sendto|sendmsg|sendmmsg)\()re");
    static std::regex const resumed(R"re(^(\d+) +<\.\.\. (connect|sendto|sendmsg|sendmmsg) resumed>)re");
    static std::regex const port(R"re(sin6?_port=htons\((\d+)\))re");
    static std::regex const address(R"re(inet_addr\("([^"]+)"\)|inet_pton\(AF_INET6, "([^"]+)")re");
    NetworkAttempts attempts;
    // A call that another thread's interrupted, by process id, until its result comes.
    std::map<std::string, std::string> unfinished;
    auto judge = [&](std::string const& line) {
        if (line.find("sa_family=AF_INET") == std::string::npos)
            return;
        std::smatch found;
        if (std::regex_search(line, found, port) && found[1] == "53") {
            attempts.lookups.push_back(line);
            return;
        }
        std::string const to =
            std::regex_search(line, found, address) ? (found[1].matched ? found[1] : found[2]).str() : "";
        bool const loopback = to.starts_with("127.") || to == "::1" || to.starts_with("::ffff:127.");
        // The result follows the last " = " (after padding, in a call that was resumed).
        auto const result = line.rfind(" = ");
        bool const refused = result != std::string::npos && line.compare(result, 5, " = -1") == 0;
        if (!loopback && !refused)
            attempts.let_through.push_back(line);
    };
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        std::smatch found;
        if (std::regex_search(line, found, resumed)) {
            auto const start = unfinished.find(found[1]);
            if (start != unfinished.end()) {
                judge(start->second + line.substr(line.find("resumed>") + 8));
                unfinished.erase(start);
            }
        } else if (std::regex_search(line, found, call)) {
            if (auto const cut = line.find(" <unfinished ...>"); cut != std::string::npos)
                unfinished[found[1]] = line.substr(0, cut);
            else
                judge(line);
        }
    }
    for (auto const& [pid, line] : unfinished)
        judge(line + " (no result)");
    return attempts;
}

// A stand-in for the browser that runs the real one under strace, writing its network calls to
// `trace`.
std::filesystem::path network_traced_browser(std::filesystem::path const& folder,
                                             std::filesystem::path const& trace)
{
    auto const traced = folder / "network-traced-chromium";
    std::ofstream(traced) << "#!/bin/sh\nexec /usr/bin/strace -f -qq -o " << shell_quote(trace.string())
                          << " -e trace=connect,sendto,sendmsg,sendmmsg /usr/bin/chromium \"$@\"\n";
    std::filesystem::permissions(traced, std::filesystem::perms::owner_all);
    return traced;
}

// The real browser, traced: it looks up no name and nothing it sends or connects to, but for the
// loopback, gets through. Its own network namespace has no device but a loopback that is down.
TEST_F(PrintPdfTest, TheRealBrowserLooksUpNothingAndReachesNoAddress)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup.sh installs chromium";
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/strace")) << "scripts/setup.sh installs strace";
    auto const trace = scripts_ / "trace.txt";
    ASSERT_EQ(error_of(print_pdf(network_traced_browser(scripts_.path(), trace), document_, target_)),
              "(no error)");
    EXPECT_TRUE(read_text_file(target_).starts_with("%PDF-"));
    auto const attempts = network_attempts(read_text_file(trace));
    EXPECT_EQ(attempts.lookups, std::vector<std::string>{});
    EXPECT_EQ(attempts.let_through, std::vector<std::string>{});
}

// Where the system allows no network namespace (here: a user namespace whose limit for them is 0), the
// browser prints with its switches alone, still looking up no name, and the log says that it ran
// without a network namespace of its own. The namespace the test sets up has no network either, so
// nothing the browser might try leaves the machine.
TEST_F(PrintPdfTest, WhereNoNetworkNamespaceCanBeHadTheRealBrowserPrintsAndTheLogSaysSo)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup.sh installs chromium";
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/strace")) << "scripts/setup.sh installs strace";
    if (::geteuid() != 0)
        GTEST_SKIP() << "as another user the browser's own sandbox needs a network namespace as well, so "
                        "where none can be had it does not start at all";
    auto const logs = scripts_ / "logs";
    std::filesystem::create_directory(logs);
    auto const trace = scripts_ / "trace.txt";
    auto const answer = scripts_ / "answer.txt";
    int const code = run_in_forked_child([&] {
        if (!enter_namespace_without_network_namespaces())
            return 2;
        (void)install_log_sink(std::make_shared<LogSink>(LogSinkOptions{logs}));
        auto const printed = print_pdf(network_traced_browser(scripts_.path(), trace), document_, target_);
        flush_logs();
        std::ofstream(answer) << error_of(printed);
        return 0;
    });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(read_text_file(answer), "(no error)");
    EXPECT_TRUE(read_text_file(target_).starts_with("%PDF-"));
    EXPECT_EQ(network_attempts(read_text_file(trace)).lookups, std::vector<std::string>{});

    std::string logged;
    for (auto const& entry : std::filesystem::directory_iterator(logs))
        logged += read_text_file(entry.path());
    EXPECT_NE(logged.find("WARN orvanta_report_lib::pdf: The browser ran without a network namespace of its "
                          "own reason=\"No space left on device (os error 28)\""),
              std::string::npos)
        << logged;
    EXPECT_EQ(entries_of(temp_.path()), std::vector<std::string>{});
}

// A folder straight under /tmp, whatever TMPDIR the test has set: short, and open to other users where
// its mode lets them in.
std::unique_ptr<TempDir> folder_in_tmp()
{
    ScopedEnv const tmpdir("TMPDIR", "/tmp");
    return std::make_unique<TempDir>();
}

// A stand-in that notes the real browser's profile folder (its --user-data-dir) and then runs it.
std::filesystem::path noting_browser(std::filesystem::path const& folder, std::filesystem::path const& noted)
{
    auto const browser = folder / "noting-chromium";
    std::ofstream(browser) << "#!/bin/sh\nfor a in \"$@\"; do case $a in --user-data-dir=*) printf '%s' "
                              "\"${a#--user-data-dir=}\" > "
                           << shell_quote(noted.string()) << ";; esac; done\nexec /usr/bin/chromium \"$@\"\n";
    std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    return browser;
}

// Where the temporary folder's path is too long for the browser's sockets (the single-instance socket
// below its TMPDIR), the real browser prints from a folder of its own in the user's runtime folder, or
// else in /tmp; nothing is left anywhere.
TEST_F(PrintPdfTest, TheRealBrowserPrintsWhateverTheTemporaryFolderIs)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup.sh installs chromium";
    // Folders of 36 characters and more used to fail every export.
    auto const long_tmp = temp_ / std::string(80, 'l');
    std::filesystem::create_directory(long_tmp);
    auto const runtime = folder_in_tmp();
    auto const noted = scripts_ / "profile.txt";
    struct Case {
        char const* name;
        std::optional<std::filesystem::path> runtime;
        std::filesystem::path made_in;
    };
    std::vector<Case> const cases{
        {"in the runtime folder", runtime->path(), runtime->path()},
        {"without one, in /tmp", std::nullopt, "/tmp"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv const tmpdir("TMPDIR", long_tmp.string());
        ScopedEnv const runtime_dir("XDG_RUNTIME_DIR",
                                    c.runtime ? std::optional(c.runtime->string()) : std::nullopt);
        ASSERT_EQ(error_of(print_pdf(noting_browser(scripts_.path(), noted), document_, target_)),
                  "(no error)");
        EXPECT_TRUE(read_text_file(target_).starts_with("%PDF-"));
        auto const browser_folder = std::filesystem::path(read_text_file(noted)).parent_path();
        EXPECT_EQ(browser_folder.parent_path(), c.made_in);
        EXPECT_FALSE(std::filesystem::exists(browser_folder));
        EXPECT_EQ(entries_of(long_tmp), std::vector<std::string>{});
        EXPECT_EQ(entries_of(runtime->path()), std::vector<std::string>{});
    }
}

// A listening socket at a path, standing in for a desktop session's bus.
class BusListener {
public:
    explicit BusListener(std::filesystem::path const& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 64) != 0)
            ADD_FAILURE() << "cannot listen at " << path;
    }
    BusListener(BusListener const&) = delete;
    BusListener& operator=(BusListener const&) = delete;
    ~BusListener() { ::close(fd_); }
    // How many connections came.
    int connections() const
    {
        int count = 0;
        for (int accepted; (accepted = ::accept(fd_, nullptr, nullptr)) >= 0; ++count)
            ::close(accepted);
        return count;
    }

private:
    int fd_ = -1;
};

// The real browser reaches neither the session bus nor the system bus: both given by their addresses,
// neither is connected to (it used to connect to the session bus many times a print).
TEST_F(PrintPdfTest, TheRealBrowserConnectsToNeitherBus)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup.sh installs chromium";
    BusListener const session(scripts_ / "session-bus");
    BusListener const system(scripts_ / "system-bus");
    ScopedEnv const session_address("DBUS_SESSION_BUS_ADDRESS",
                                    "unix:path=" + (scripts_ / "session-bus").string());
    ScopedEnv const system_address("DBUS_SYSTEM_BUS_ADDRESS",
                                   "unix:path=" + (scripts_ / "system-bus").string());
    ASSERT_EQ(error_of(print_pdf("/usr/bin/chromium", document_, target_)), "(no error)");
    EXPECT_EQ(session.connections(), 0);
    EXPECT_EQ(system.connections(), 0);
}

enum class Nobody {
    // As a program with a file capability is, or one that gave up root: its id maps are refused.
    NotDumpable,
    // Inside a user namespace in which no further one may be made, as where the system allows this user
    // none.
    WithoutUserNamespaces,
};

// Runs `body` (as run_in_forked_child does) as the user nobody, in one of the ways above. Needs root.
int run_as_nobody(Nobody how, std::function<int()> const& body)
{
    auto const become_nobody = [] {
        return ::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
               ::setresuid(65534, 65534, 65534) == 0;
    };
    if (how == Nobody::NotDumpable)
        return run_in_forked_child([&] { return become_nobody() ? body() : 2; });
    return run_in_forked_child([&] {
        int made[2];
        int mapped[2];
        if (::pipe(made) != 0 || ::pipe(mapped) != 0)
            return 2;
        // A namespace that maps nobody is given its maps from outside it, by a helper.
        pid_t const writer = ::fork();
        if (writer == 0) {
            pid_t inner = 0;
            char const byte = 1;
            bool const done =
                ::read(made[0], &inner, sizeof inner) == sizeof inner &&
                write_to_file(("/proc/" + std::to_string(inner) + "/uid_map").c_str(), "0 0 65536\n") &&
                write_to_file(("/proc/" + std::to_string(inner) + "/gid_map").c_str(), "0 0 65536\n") &&
                ::write(mapped[1], &byte, 1) == 1;
            ::_exit(done ? 0 : 1);
        }
        int const code = run_in_forked_child([&] {
            pid_t const self = ::getpid();
            char byte = 0;
            if (::unshare(CLONE_NEWUSER) != 0 || ::write(made[1], &self, sizeof self) != sizeof self ||
                ::read(mapped[0], &byte, 1) != 1 ||
                !write_to_file("/proc/sys/user/max_user_namespaces", "0\n") || !become_nobody() ||
                ::prctl(PR_SET_DUMPABLE, 1) != 0)
                return 3;
            return body();
        });
        (void)::kill(writer, SIGKILL);
        (void)::waitpid(writer, nullptr, 0);
        return code;
    });
}

// As nobody where the id maps of a user namespace are refused, the real browser prints with its switches
// alone and the log says why; where the system allows this user no user namespace at all, the browser
// has no sandbox, and the answer says so in one sentence, with the browser's own words kept for the log.
TEST_F(PrintPdfTest, AsAUserTheSystemGivesFewerNamespacesTheRealBrowserPrintsOrSaysWhyNot)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup.sh installs chromium";
    if (::geteuid() != 0)
        GTEST_SKIP() << "gives up root in a child to run as another user";
    // Everything nobody reads or writes.
    auto const folder = folder_in_tmp();
    auto const& shared = *folder;
    std::filesystem::permissions(shared.path(), std::filesystem::perms::all);
    auto const document = shared / "report.html";
    std::filesystem::copy_file(document_, document);
    std::filesystem::permissions(document, std::filesystem::perms::all);
    auto const target = shared / "report.pdf";
    auto const logs = shared / "logs";
    auto const answer = shared / "answer.txt";
    struct Case {
        char const* name;
        Nobody how;
        std::string error;
        std::string logged;
        std::string detail; // in the failure's detail: what the browser said
    };
    std::vector<Case> const cases{
        {"id maps refused", Nobody::NotDumpable, "(no error)", "reason=\"Permission denied (os error 13)\"",
         ""},
        {"no user namespace at all", Nobody::WithoutUserNamespaces, no_sandbox_text,
         "reason=\"No space left on device (os error 28)\"", "No usable sandbox!"},
    };
    ScopedEnv const tmpdir("TMPDIR", shared.path().string());
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(logs);
        std::filesystem::create_directory(logs);
        std::filesystem::permissions(logs, std::filesystem::perms::all);
        std::filesystem::remove(target);
        int const code = run_as_nobody(c.how, [&] {
            (void)install_log_sink(std::make_shared<LogSink>(LogSinkOptions{logs}));
            auto const printed = print_pdf("/usr/bin/chromium", document, target);
            flush_logs();
            std::ofstream(answer) << error_of(printed) << "\n"
                                  << (printed.ok() ? "" : printed.error().detail);
            return 0;
        });
        ASSERT_EQ(code, 0);
        auto const said = read_text_file(answer);
        EXPECT_TRUE(said.starts_with(c.error + "\n")) << said << " (" << code << ")";
        EXPECT_NE(said.find(c.detail), std::string::npos) << said;
        EXPECT_EQ(std::filesystem::exists(target), c.error == "(no error)");
        std::string logged;
        for (auto const& entry : std::filesystem::directory_iterator(logs))
            logged += read_text_file(entry.path());
        EXPECT_NE(logged.find("The browser ran without a network namespace of its own " + c.logged),
                  std::string::npos)
            << logged;
        // Nothing else of the print's is left.
        std::filesystem::remove(answer);
        std::filesystem::remove(target);
        EXPECT_EQ(entries_of(shared.path()), (std::vector<std::string>{"logs", "report.html"}));
    }
}

} // namespace
