#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace orvanta::testing {

// Runs `call` in a forked child and answers the text it returned, or nothing when it has not finished
// within `limit` (the child is then killed). For calls that could block for good, in open() on a named
// pipe for instance: a regression then fails its test instead of hanging the whole suite. The child
// shares the parent's files, so the call's effects on disk can be checked afterwards.
inline std::optional<std::string>
run_with_time_limit(std::function<std::string()> const& call,
                    std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    int channel[2];
    if (::pipe(channel) != 0)
        return std::nullopt;
    pid_t const child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::close(channel[0]);
        std::string const answer = call();
        std::size_t sent = 0;
        while (sent < answer.size()) {
            ssize_t const n = ::write(channel[1], answer.data() + sent, answer.size() - sent);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    auto const deadline = std::chrono::steady_clock::now() + limit;
    std::string answer;
    bool finished = false;
    for (;;) {
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd waiting{channel[0], POLLIN, 0};
        int const ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[4096];
        ssize_t const n = ::read(channel[0], buffer, sizeof buffer);
        if (n <= 0) {
            finished = n == 0;
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    if (!finished)
        ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!finished || !WIFEXITED(status))
        return std::nullopt;
    return answer;
}

} // namespace orvanta::testing
