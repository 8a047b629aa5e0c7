#pragma once

// Runs another program straight from an argument vector (no shell ever parses it) in a process group
// of its own, with its output captured and a time limit after which the whole group is killed.

#include "core/result.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// How much of each output stream is kept; the rest is read and dropped, so a chatty program never
// blocks on a full pipe.
inline constexpr std::size_t max_captured_output = 64 * 1024;

// A conversation with the program over a socket that it finds as descriptors 3 (to read) and 4 (to
// write), beside its output.
class ChildConversation {
public:
    virtual ~ChildConversation() = default;
    // What the program is sent first.
    virtual std::string opening() = 0;
    // Takes what the program wrote, in pieces of any size; answers what to send it next (empty for
    // nothing yet).
    virtual std::string take(std::string_view bytes) = 0;
    // Whether nothing more is wanted of the program: once all that was answered has been sent, it has
    // a moment to exit by itself, and is then ended with its group (the outcome is Dismissed).
    virtual bool over() const = 0;
    // How many pieces of work the program has been set so far (for a browser: the prints it was asked
    // for). Each new one gives the program its time limit afresh, so a long run that keeps making
    // progress is not taken for a hung one.
    virtual std::size_t pieces_of_work() const { return 0; }
};

// How long a program whose conversation is over has to exit.
inline constexpr std::chrono::milliseconds conversation_exit_grace{3000};

struct ChildOutcome {
    // TimedOut: a piece of work overran the time limit; OutOfTime: the run as a whole reached its end.
    enum class Ending { Exited, Signalled, TimedOut, OutOfTime, Stopped, Dismissed };
    Ending ending = Ending::Exited;
    int code = 0; // the exit code, or the signal that ended it
    std::string out;
    std::string err;
    // With ChildNetwork::None: whether the program ran in an empty network namespace of its own, and if
    // not, the error number that the system refused one with.
    bool own_network = false;
    int network_refusal = 0;
};

// Whether the program shares our network, or gets none: an empty network namespace of its own (it then
// reaches no address, not even our loopback). A user without the privilege for a network namespace
// gets it inside a user namespace of its own too, where it keeps its user and group ids and is given no
// privilege. Where the system allows neither (a limit, a container, id maps refused), the program runs
// on our network and the outcome says so; which way works is found out once for each process
// (child_start.hpp).
enum class ChildNetwork { Shared, None };

// A variable of the program's environment that differs from ours: set to `value`, or left out.
struct EnvironmentChange {
    std::string name;
    std::optional<std::string> value;
};

struct ChildOptions {
    // How long the program may take; with a conversation that counts pieces of work, each piece.
    std::chrono::milliseconds time_limit{};
    // Asked to stop, the whole group is killed at once.
    std::stop_token stop;
    // When given, the program also gets descriptors 3 and 4 (one socket) and talks to it while it runs.
    ChildConversation* conversation = nullptr;
    // The program gets our environment with these changes.
    std::vector<EnvironmentChange> environment;
    ChildNetwork network = ChildNetwork::Shared;
    // Whatever its pieces of work do, the whole group is killed here (the outcome is OutOfTime).
    std::chrono::steady_clock::time_point end_of_run = std::chrono::steady_clock::time_point::max();
};

// Starts `program` (an absolute path; argv[0] is that path) with `arguments`, standard input from
// /dev/null and no descriptor of ours but its output pipes (and the conversation's socket). Once the
// program has exited, whatever it left running in its group is killed as well; when it has not exited
// within the time limit, the whole group is killed and the outcome is TimedOut; when `options.stop` is
// asked to stop first, the whole group is killed at once and the outcome is Stopped. Fails only when the
// program cannot be started, with the system's text.
Result<ChildOutcome> run_child_process(std::filesystem::path const& program,
                                       std::vector<std::string> const& arguments,
                                       ChildOptions const& options);

} // namespace orvanta
