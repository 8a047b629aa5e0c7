// The time limit of a program that talks with us: it starts again with each new piece of work, and
// the run as a whole may have an end of its own. What a program started without network finds.

#include "support/forked_child.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include "core/os_error.hpp"
#include "pdf/child_process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <cstddef>
#include <fcntl.h>
#include <grp.h>
#include <iterator>
#include <optional>
#include <sstream>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Counts each NUL-ended message the program writes as a new piece of work.
class CountingConversation final : public ChildConversation {
public:
    std::string opening() override { return {}; }
    std::string take(std::string_view bytes) override
    {
        for (char const c : bytes)
            pieces_ += c == '\0' ? 1 : 0;
        return {};
    }
    bool over() const override { return false; }
    std::size_t pieces_of_work() const override { return pieces_; }

private:
    std::size_t pieces_ = 0;
};

TEST(ChildProcessTest, TheTimeLimitGuardsEachPieceOfWorkNotTheWholeRun)
{
    struct Case {
        char const* name;
        std::string script;
        // How long the run as a whole may take (none: as long as its pieces keep coming).
        std::optional<std::chrono::milliseconds> run_for;
        ChildOutcome::Ending ending;
    };
    auto const progressing = "for i in 1 2 3 4; do sleep 1; printf 'p\\0' >&4; done; exit 0";
    std::vector<Case> const cases{
        // Four pieces a second apart: twice the limit in all, never the limit without progress.
        {"progress all along", progressing, std::nullopt, ChildOutcome::Ending::Exited},
        {"one piece, then nothing", "printf 'p\\0' >&4; sleep 30", std::nullopt,
         ChildOutcome::Ending::TimedOut},
        {"progress all along past the end of the run", progressing, std::chrono::milliseconds(2500),
         ChildOutcome::Ending::OutOfTime},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CountingConversation conversation;
        auto const started = std::chrono::steady_clock::now();
        auto const end_of_run =
            c.run_for ? started + *c.run_for : std::chrono::steady_clock::time_point::max();
        auto const outcome = run_child_process(
            "/bin/bash", {"-c", c.script},
            {.time_limit = std::chrono::seconds(2), .conversation = &conversation, .end_of_run = end_of_run});
        auto const took = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(outcome.ok()) << outcome.error().message;
        EXPECT_EQ(outcome->ending, c.ending);
        EXPECT_LT(took, std::chrono::seconds(20));
        if (c.ending == ChildOutcome::Ending::Exited) {
            EXPECT_EQ(outcome->code, 0);
            EXPECT_GE(took, std::chrono::seconds(4));
        }
        if (c.run_for) {
            EXPECT_GE(took, *c.run_for);
            EXPECT_LT(took, *c.run_for + std::chrono::seconds(1));
        }
    }
}

// What a script run through run_child_process printed, with the outcome's word on its network.
struct Seen {
    std::string out;
    bool own_network = false;
    int network_refusal = 0;
};

Seen run_script(std::string const& script, ChildNetwork network)
{
    CountingConversation conversation;
    auto const outcome = run_child_process(
        "/bin/bash", {"-c", script},
        {.time_limit = std::chrono::seconds(20), .conversation = &conversation, .network = network});
    if (!outcome.ok()) {
        ADD_FAILURE() << outcome.error().message;
        return {};
    }
    EXPECT_EQ(outcome->ending, ChildOutcome::Ending::Exited) << outcome->err;
    return {outcome->out, outcome->own_network, outcome->network_refusal};
}

// The network devices the script sees, its ids, its open descriptors, and the blocked and ignored
// signals that a program it starts is left with.
constexpr char const* what_the_child_has =
    "tail -n +3 /proc/net/dev | cut -d: -f1 | tr -d ' ' | tr '\\n' ' '; "
    "echo; id -u; id -g; id -G; for fd in /proc/$$/fd/*; do printf '%s ' \"${fd##*/}\"; done; "
    "echo; exec grep -E '^Sig(Blk|Ign)' /proc/self/status";

std::string our_devices()
{
    std::ifstream in("/proc/net/dev");
    std::string line;
    std::string devices;
    for (int number = 0; std::getline(in, line); ++number) {
        if (number < 2)
            continue;
        auto name = line.substr(0, line.find(':'));
        name.erase(0, name.find_first_not_of(' '));
        devices += name + " ";
    }
    return devices;
}

// A program started without network finds only a loopback device of its own and keeps its user and
// group; started as before, it sees our devices. Either way it gets only its standard streams and the
// conversation's descriptors, with no signal blocked or ignored, even when we ignore one.
TEST(ChildProcessTest, AProgramWithoutNetworkHasAnEmptyNetworkNamespaceAndNothingElseOfOurs)
{
    auto const previous = std::signal(SIGPIPE, SIG_IGN);
    auto const ids = std::to_string(::geteuid()) + "\n" + std::to_string(::getegid()) + "\n";
    struct Case {
        char const* name;
        ChildNetwork network;
        std::string devices;
        bool own_network;
    };
    std::vector<Case> const cases{
        {"without network", ChildNetwork::None, "lo ", true},
        {"on our network", ChildNetwork::Shared, our_devices(), false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const seen = run_script(what_the_child_has, c.network);
        std::istringstream lines(seen.out);
        std::string devices, uid, gid, groups, descriptors, blocked, ignored;
        std::getline(lines, devices);
        std::getline(lines, uid);
        std::getline(lines, gid);
        std::getline(lines, groups);
        std::getline(lines, descriptors);
        std::getline(lines, blocked);
        std::getline(lines, ignored);
        EXPECT_EQ(devices, c.devices);
        EXPECT_EQ(uid + "\n" + gid + "\n", ids);
        // The one above 4 is the folder bash reads for the listing.
        EXPECT_TRUE(descriptors.starts_with("0 1 2 3 4 ")) << descriptors;
        EXPECT_EQ(std::count(descriptors.begin(), descriptors.end(), ' '), 6) << descriptors;
        EXPECT_EQ(blocked, "SigBlk:\t0000000000000000");
        EXPECT_EQ(ignored, "SigIgn:\t0000000000000000");
        EXPECT_EQ(seen.own_network, c.own_network);
        EXPECT_EQ(seen.network_refusal, 0);
    }
    std::signal(SIGPIPE, previous);
}

// A user without privilege gets the network namespace inside a user namespace of its own, in which it
// is still itself: the same user, group and groups, and no privilege in ours. Where no network
// namespace can be had, or a user namespace can be had but not its id maps (a process that is not
// dumpable may not write them), the program runs on the network it finds, and the outcome says why.
TEST(ChildProcessTest, AnUnprivilegedUserStaysItselfAndANamespaceRefusedIsReported)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "gives up root in a child to run as another user";
    TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    auto const report = dir / "report.txt";
    enum class As { Nobody, NobodyNotDumpable, RootWithoutNetworkNamespaces };
    struct Case {
        char const* name;
        As as;
        std::string expected;
    };
    std::vector<Case> const cases{
        {"as nobody", As::Nobody, "lo \n65534\n65534\n65534\nown network\n"},
        {"as nobody, not dumpable: the id maps refused", As::NobodyNotDumpable,
         our_devices() + "\n65534\n65534\n65534\nshared network: Permission denied (os error 13)\n"},
        {"where no network namespace can be had", As::RootWithoutNetworkNamespaces,
         "lo \n0\n0\n0\nshared network: No space left on device (os error 28)\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(report);
        int const code = run_in_forked_child([&] {
            if (c.as == As::RootWithoutNetworkNamespaces
                    ? !enter_namespace_without_network_namespaces()
                    : (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                       ::setresuid(65534, 65534, 65534) != 0))
                return 2;
            // As a program started by that user would be: giving up root made this one undumpable,
            // which leaves its /proc files to root (as a file capability would).
            if (c.as == As::Nobody && ::prctl(PR_SET_DUMPABLE, 1) != 0)
                return 3;
            auto const seen = run_script("tail -n +3 /proc/net/dev | cut -d: -f1 | tr -d ' ' | tr '\\n' ' '; "
                                         "echo; id -u; id -g; id -G",
                                         ChildNetwork::None);
            std::ofstream(report) << seen.out
                                  << (seen.own_network
                                          ? std::string("own network")
                                          : "shared network: " + os_error_text(seen.network_refusal))
                                  << "\n";
            return 0;
        });
        ASSERT_EQ(code, 0);
        EXPECT_EQ(read_text_file(report), c.expected);
    }
}

// Makes close_range fail with ENOSYS in this process (a forked child) and what it starts, as an older
// kernel or a seccomp profile would.
bool refuse_close_range()
{
    return refuse_system_call(SYS_close_range, ENOSYS) &&
           ::syscall(SYS_close_range, 5000u, 5000u, 0u) == -1 && errno == ENOSYS;
}

// Descriptors of ours that are not close-on-exec, low and high, never reach the program, whether
// close_range closes them or the system refuses it and they are closed another way.
TEST(ChildProcessTest, NoDescriptorOfOursReachesTheProgramEvenWhereCloseRangeIsRefused)
{
    TempDir dir;
    auto const report = dir / "descriptors.txt";
    for (bool const refused : {false, true}) {
        SCOPED_TRACE(refused ? "close_range refused" : "close_range");
        std::filesystem::remove(report);
        int const code = run_in_forked_child([&] {
            for (int const at : {5, 9, 11, 100, 900})
                if (::fcntl(STDIN_FILENO, F_DUPFD, at) < 0)
                    return 2;
            if (refused && !refuse_close_range())
                return 3;
            auto const seen = run_script("for fd in /proc/$$/fd/*; do printf '%s ' \"${fd##*/}\"; done",
                                         ChildNetwork::Shared);
            std::ofstream(report) << seen.out;
            return 0;
        });
        ASSERT_EQ(code, 0);
        // The one above 4 is the folder bash reads for the listing.
        auto const descriptors = read_text_file(report);
        EXPECT_TRUE(descriptors.starts_with("0 1 2 3 4 ")) << descriptors;
        EXPECT_EQ(std::count(descriptors.begin(), descriptors.end(), ' '), 6) << descriptors;
    }
}

} // namespace
