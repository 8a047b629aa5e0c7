#pragma once

// Runs another program straight from an argument vector (no shell ever parses it) in a process group
// of its own, with its output captured and a time limit after which the whole group is killed.

#include "core/result.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace orvanta {

// How much of each output stream is kept; the rest is read and dropped, so a chatty program never
// blocks on a full pipe.
inline constexpr std::size_t max_captured_output = 64 * 1024;

struct ChildOutcome {
    enum class Ending { Exited, Signalled, TimedOut, Stopped };
    Ending ending = Ending::Exited;
    int code = 0; // the exit code, or the signal that ended it
    std::string out;
    std::string err;
};

// Starts `program` (an absolute path; argv[0] is that path) with `arguments`, standard input from
// /dev/null and no descriptor of ours but its output pipes. Once the program has exited, whatever it
// left running in its group is killed as well; when it has not exited within `time_limit`, the whole
// group is killed and the outcome is TimedOut; when `stop` is asked to stop first, the whole group is
// killed at once and the outcome is Stopped. Fails only when the program cannot be started, with the
// system's text.
Result<ChildOutcome> run_child_process(std::filesystem::path const& program,
                                       std::vector<std::string> const& arguments,
                                       std::chrono::milliseconds time_limit, std::stop_token stop = {});

} // namespace orvanta
