#include "pdf/child_process.hpp"

#include "core/file_io.hpp"
#include "core/os_error.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvanta {
namespace {

// Without a pidfd (older kernels) the exit is noticed at this interval.
constexpr std::chrono::milliseconds exit_check_interval{10};

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};

Result<Pipe> make_pipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return Error(os_error_text(errno));
    return Pipe{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

class SpawnSettings {
public:
    SpawnSettings()
    {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attributes_);
    }
    SpawnSettings(SpawnSettings const&) = delete;
    SpawnSettings& operator=(SpawnSettings const&) = delete;
    ~SpawnSettings()
    {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }

    // Each call answers 0 or an error number, as posix_spawn's own functions do.
    int prepare(int out, int err)
    {
        int failure = 0;
        auto step = [&failure](int rc) {
            if (failure == 0)
                failure = rc;
        };
        step(::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
        step(::posix_spawn_file_actions_adddup2(&actions_, out, STDOUT_FILENO));
        step(::posix_spawn_file_actions_adddup2(&actions_, err, STDERR_FILENO));
        // Nothing of ours (the database, the log) leaks into the browser, close-on-exec or not.
        step(::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1));

        // A group of its own, so that a time-out can end the browser's helpers along with it. Signal
        // dispositions and the mask start afresh: an ignored SIGPIPE would otherwise be inherited.
        sigset_t defaults;
        ::sigfillset(&defaults);
        ::sigdelset(&defaults, SIGKILL);
        ::sigdelset(&defaults, SIGSTOP);
        sigset_t empty;
        ::sigemptyset(&empty);
        step(::posix_spawnattr_setpgroup(&attributes_, 0));
        step(::posix_spawnattr_setsigdefault(&attributes_, &defaults));
        step(::posix_spawnattr_setsigmask(&attributes_, &empty));
        step(::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                                          POSIX_SPAWN_SETSIGMASK));
        return failure;
    }

    posix_spawn_file_actions_t const* actions() const { return &actions_; }
    posix_spawnattr_t const* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// Reads what is there; false at the end of the stream or on an error.
bool read_available(int fd, std::string& into)
{
    std::array<char, 16 * 1024> buffer;
    ssize_t const got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0)
        return errno == EINTR || errno == EAGAIN;
    if (got == 0)
        return false;
    std::size_t const room = max_captured_output - std::min(into.size(), max_captured_output);
    into.append(buffer.data(), std::min(room, static_cast<std::size_t>(got)));
    return true;
}

// After the exit: what is already in the pipe, without waiting for writers that may live on.
void drain(FileDescriptor& fd, std::string& into)
{
    if (!fd.is_open())
        return;
    int const flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return;
    std::array<char, 16 * 1024> buffer;
    for (;;) {
        ssize_t const got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        std::size_t const room = max_captured_output - std::min(into.size(), max_captured_output);
        into.append(buffer.data(), std::min(room, static_cast<std::size_t>(got)));
    }
}

bool has_exited(pid_t child)
{
    siginfo_t info{};
    // WNOWAIT leaves it a zombie: its id, and so its group's, cannot be reused before we have killed
    // the group and reaped it.
    if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno != EINTR;
    return info.si_pid == child;
}

int reap(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

Result<ChildOutcome> run_child_process(std::filesystem::path const& program,
                                       std::vector<std::string> const& arguments,
                                       std::chrono::milliseconds time_limit, std::stop_token stop)
{
    if (stop.stop_requested()) {
        ChildOutcome stopped;
        stopped.ending = ChildOutcome::Ending::Stopped;
        return stopped;
    }
    auto out = TRY(make_pipe());
    auto err = TRY(make_pipe());
    // A request to stop wakes the wait below through this pipe, from whichever thread it comes.
    auto stop_notice = TRY(make_pipe());
    std::stop_callback const wake(stop, [fd = stop_notice.write.get()] {
        char const byte = 1;
        (void)::write(fd, &byte, 1);
    });
    SpawnSettings settings;
    if (int const failure = settings.prepare(out.write.get(), err.write.get()); failure != 0)
        return Error(os_error_text(failure));

    std::vector<char*> argv;
    std::string program_text = program.string();
    argv.push_back(program_text.data());
    std::vector<std::string> argument_texts = arguments;
    for (auto& argument : argument_texts)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    auto const deadline = std::chrono::steady_clock::now() + time_limit;
    pid_t child = -1;
    if (int const failure = ::posix_spawn(&child, program.c_str(), settings.actions(), settings.attributes(),
                                          argv.data(), environ);
        failure != 0)
        return Error(os_error_text(failure));
    // Only the child writes; our copies would keep the pipes from ever reaching their end.
    out.write = FileDescriptor();
    err.write = FileDescriptor();

    FileDescriptor exit_notice(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    ChildOutcome outcome;
    bool timed_out = false;
    bool stopped = false;
    while (!has_exited(child)) {
        if (stop.stop_requested()) {
            stopped = true;
            break;
        }
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        std::array<pollfd, 4> waiting{};
        nfds_t count = 0;
        for (int fd : {out.read.get(), err.read.get(), exit_notice.get(), stop_notice.read.get()}) {
            if (fd >= 0)
                waiting[count++] = pollfd{fd, POLLIN, 0};
        }
        auto const wait = exit_notice.is_open() ? left : std::min(left, exit_check_interval);
        // One millisecond more than is left, so that the deadline has passed when poll returns.
        int const ready = ::poll(waiting.data(), count, static_cast<int>(wait.count()) + 1);
        if (ready < 0 && errno != EINTR)
            break;
        for (nfds_t i = 0; ready > 0 && i < count; ++i) {
            if (waiting[i].revents == 0 || waiting[i].fd == exit_notice.get() ||
                waiting[i].fd == stop_notice.read.get())
                continue;
            auto& pipe = waiting[i].fd == out.read.get() ? out.read : err.read;
            if (!read_available(pipe.get(), waiting[i].fd == out.read.get() ? outcome.out : outcome.err))
                pipe = FileDescriptor();
        }
    }

    // Its helpers go with it, whether it finished, ran out of time or was stopped.
    (void)::kill(-child, SIGKILL);
    drain(out.read, outcome.out);
    drain(err.read, outcome.err);
    int const status = reap(child);
    if (stopped) {
        outcome.ending = ChildOutcome::Ending::Stopped;
    } else if (timed_out) {
        outcome.ending = ChildOutcome::Ending::TimedOut;
    } else if (WIFSIGNALED(status)) {
        outcome.ending = ChildOutcome::Ending::Signalled;
        outcome.code = WTERMSIG(status);
    } else {
        outcome.ending = ChildOutcome::Ending::Exited;
        outcome.code = WEXITSTATUS(status);
    }
    return outcome;
}

} // namespace orvanta
