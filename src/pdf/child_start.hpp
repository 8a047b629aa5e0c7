#pragma once

// The child's side of run_child_process, between the fork and the program's start, and the probe that
// finds out beforehand how a child can get a network of its own here.
//
// In that time the child of a process with threads may only make calls that are safe in a signal
// handler (no allocation, no lock), so everything it needs is worked out before the fork.

#include <sys/types.h>

namespace orvanta {

// How a child gets an empty network namespace of its own on this system.
struct NetworkWay {
    enum Kind : int {
        // As root: the network namespace alone.
        NetworkNamespace,
        // Inside a user namespace of its own too, in which it keeps its user and group ids.
        UserNamespace,
        // Neither can be had (a limit, a container, a security module that refuses the id maps): the
        // child shares our network.
        None,
    };
    Kind kind = None;
    int refusal = 0; // with None: the error number the system refused the last step with
};

// Found once for each process, by a child that tries it and ends: a user namespace can be given while
// its id maps are refused (to a process that is not dumpable, or by a security module), and a child that
// finds that out only once it is in it can no longer go back to our namespaces.
NetworkWay network_way();

// What the child reports over its report pipe before it runs the program. A report pipe that ends
// without a Failed report means the program is running.
struct StartReport {
    enum Kind : int { OwnNetwork, SharedNetwork, Failed };
    int kind;
    int error; // SharedNetwork: why the network namespace could not be had; Failed: why the start failed
};

// Everything the child needs, prepared before the fork.
struct ChildStart {
    char const* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int out = -1;
    int err = -1;
    int talk = -1;   // or -1: becomes descriptors 3 and 4
    int report = -1; // close-on-exec, above every number the child keeps
    bool own_network = false;
    NetworkWay network; // with own_network: how to get it
    char uid_map[32] = {};
    char gid_map[32] = {};
};

// The descriptors the program finds its conversation on.
inline constexpr int conversation_read_fd = 3;
inline constexpr int conversation_write_fd = 4;

// Forks the child, which sets itself up and starts the program (reporting over `start.report` and ending
// when a step fails); answers its process id, or -1 with errno set. Our signals stay blocked in the child
// until it has set their dispositions back to the defaults, so none of our handlers ever runs there.
pid_t fork_child(ChildStart const& start);

// Closes every descriptor from `first` on but `keep`, also where close_range is refused (an older
// kernel, a seccomp profile): the descriptors listed in /proc/self/fd are closed one by one then, with no
// allocation. False when neither way was open.
bool close_descriptors_from(int first, int keep) noexcept;

} // namespace orvanta
