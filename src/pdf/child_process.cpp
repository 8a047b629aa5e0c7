#include "pdf/child_process.hpp"

#include "core/file_io.hpp"
#include "core/os_error.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <cstdio>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvanta {
namespace {

// Without a pidfd (older kernels) the exit is noticed at this interval.
constexpr std::chrono::milliseconds exit_check_interval{10};

constexpr int conversation_read_fd = 3;
constexpr int conversation_write_fd = 4;
// Our end of the conversation stays above the numbers it takes in the child: a descriptor copied onto
// its own number would keep its close-on-exec flag.
constexpr int lowest_conversation_fd = 10;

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

// What the child needs between the fork and the program's start, all worked out beforehand: in that
// time the child of a process with threads may only make calls that are safe in a signal handler (no
// allocation, no lock).
struct ChildStart {
    char const* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int out = -1;
    int err = -1;
    int talk = -1;   // or -1: becomes descriptors 3 and 4
    int report = -1; // close-on-exec; the child's word on how its start went
    bool own_network = false;
    bool as_root = false;
    char uid_map[32] = {};
    char gid_map[32] = {};
};

// What the child reports before it runs the program: a network namespace of its own or not (with the
// error number that refused one), and the error number of a start that failed. A report that ends
// without a failure means the program is running.
struct StartReport {
    enum Kind : int { OwnNetwork, SharedNetwork, Failed };
    int kind;
    int error;
};

void report_start(int fd, StartReport::Kind kind, int error) noexcept
{
    StartReport const report{kind, error};
    while (::write(fd, &report, sizeof report) < 0 && errno == EINTR) {
    }
}

[[noreturn]] void fail_start(int fd, int error) noexcept
{
    report_start(fd, StartReport::Failed, error);
    ::_exit(127);
}

// Writes `text` to a file of /proc that takes it in one write.
bool write_proc_file(char const* path, char const* text) noexcept
{
    int const fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    bool const written = ::write(fd, text, length) == static_cast<ssize_t>(length);
    ::close(fd);
    return written;
}

// An empty network namespace for the child: as root the namespace alone; otherwise (or where root may
// not make one) inside a user namespace of its own, in which the child keeps its user and group (with no
// supplementary groups) and, once it runs the program, has no privilege. Answers the error number of the
// last refusal, or 0; a user namespace that cannot be given its ids ends the start.
int enter_own_network(ChildStart const& start) noexcept
{
    if (start.as_root && ::unshare(CLONE_NEWNET) == 0)
        return 0;
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return errno;
    if (!write_proc_file("/proc/self/setgroups", "deny") ||
        !write_proc_file("/proc/self/uid_map", start.uid_map) ||
        !write_proc_file("/proc/self/gid_map", start.gid_map))
        fail_start(start.report, errno);
    return 0;
}

// Puts `fd` at `target`; one already there loses its close-on-exec flag.
bool place(int fd, int target) noexcept
{
    if (fd == target)
        return ::fcntl(fd, F_SETFD, 0) == 0;
    return ::dup2(fd, target) == target;
}

// Closes every descriptor from `first` on but `keep`.
void close_from(int first, int keep) noexcept
{
    if (keep > first)
        (void)::syscall(SYS_close_range, static_cast<unsigned>(first), static_cast<unsigned>(keep - 1), 0u);
    (void)::syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u);
}

// The child's side of the start, up to the program's own.
[[noreturn]] void start_child(ChildStart const& start) noexcept
{
    // A group of its own, so that a time-out can end the browser's helpers along with it.
    if (::setpgid(0, 0) != 0)
        fail_start(start.report, errno);
    // Signal dispositions start afresh (an ignored SIGPIPE would otherwise be inherited); the mask, all
    // blocked since before the fork, is emptied just before the program starts.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    ::sigemptyset(&defaults.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            (void)::sigaction(signal, &defaults, nullptr);

    if (start.own_network) {
        int const refusal = enter_own_network(start);
        report_start(start.report, refusal == 0 ? StartReport::OwnNetwork : StartReport::SharedNetwork,
                     refusal);
    }

    int const null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || !place(null, STDIN_FILENO) || !place(start.out, STDOUT_FILENO) ||
        !place(start.err, STDERR_FILENO))
        fail_start(start.report, errno);
    int first_closed = STDERR_FILENO + 1;
    if (start.talk >= 0) {
        if (!place(start.talk, conversation_read_fd) || !place(start.talk, conversation_write_fd))
            fail_start(start.report, errno);
        first_closed = conversation_write_fd + 1;
    }
    // Nothing of ours (the database, the log) leaks into the browser, close-on-exec or not; the report
    // closes with the start.
    close_from(first_closed, start.report);

    sigset_t empty;
    ::sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    ::execve(start.program, start.argv, start.envp);
    fail_start(start.report, errno);
}

// Reads the child's report to its end (the program started, or the child gave up).
std::vector<StartReport> read_start_reports(int fd)
{
    std::vector<StartReport> reports;
    StartReport report{};
    std::size_t got = 0;
    for (;;) {
        ssize_t const read = ::read(fd, reinterpret_cast<char*>(&report) + got, sizeof report - got);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return reports;
        got += static_cast<std::size_t>(read);
        if (got == sizeof report) {
            reports.push_back(report);
            got = 0;
        }
    }
}

// All signals blocked in this thread while it lasts: the child must not run one of our handlers
// before it has set them back to their defaults.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t all;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous_);
    }
    SignalsHeld(SignalsHeld const&) = delete;
    SignalsHeld& operator=(SignalsHeld const&) = delete;
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_;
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

// Our end of a conversation's socket (non-blocking) and the child's end, both close-on-exec.
struct Conversation {
    FileDescriptor ours;
    FileDescriptor theirs;
};

Result<Conversation> make_conversation_socket()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return Error(os_error_text(errno));
    FileDescriptor ours(ends[0]);
    FileDescriptor first_theirs(ends[1]);
    FileDescriptor theirs(::fcntl(first_theirs.get(), F_DUPFD_CLOEXEC, lowest_conversation_fd));
    if (!theirs.is_open())
        return Error(os_error_text(errno));
    int const flags = ::fcntl(ours.get(), F_GETFL);
    if (flags < 0 || ::fcntl(ours.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return Error(os_error_text(errno));
    return Conversation{std::move(ours), std::move(theirs)};
}

enum class Hearing { Heard, Nothing, Ended };

// One read of what the child wrote, handed to `conversation`; its answer joins `pending`. Ended once
// the child's end is gone or the socket failed. One read at a time, so that a child that writes
// without pause still leaves the wait its other checks.
Hearing hear(int fd, ChildConversation& conversation, std::string& pending, std::vector<char>& buffer)
{
    ssize_t got = 0;
    do
        got = ::read(fd, buffer.data(), buffer.size());
    while (got < 0 && errno == EINTR);
    if (got < 0 && errno == EAGAIN)
        return Hearing::Nothing;
    if (got <= 0)
        return Hearing::Ended;
    pending += conversation.take(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    return Hearing::Heard;
}

// Sends what of `pending` the socket takes now; false once the child's end is gone.
bool speak(int fd, std::string& pending)
{
    while (!pending.empty()) {
        // MSG_NOSIGNAL: a child that has gone is an answer, not a SIGPIPE.
        ssize_t const sent = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno == EAGAIN)
            break;
        if (sent < 0)
            return false;
        pending.erase(0, static_cast<std::size_t>(sent));
    }
    return true;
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

Result<ChildOutcome>
run_child_process(std::filesystem::path const& program, std::vector<std::string> const& arguments,
                  std::chrono::milliseconds time_limit, std::stop_token stop, ChildConversation* conversation,
                  std::vector<std::pair<std::string, std::string>> const& environment_changes,
                  ChildNetwork network, std::chrono::steady_clock::time_point end_of_run)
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
    Conversation talk;
    std::string pending;
    std::vector<char> talk_buffer;
    if (conversation) {
        talk_buffer.resize(256 * 1024);
        talk = TRY(make_conversation_socket());
        pending = conversation->opening();
    }
    std::vector<char*> argv;
    std::string program_text = program.string();
    argv.push_back(program_text.data());
    std::vector<std::string> argument_texts = arguments;
    for (auto& argument : argument_texts)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment_texts;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view const text(*entry);
        auto const name = text.substr(0, text.find('='));
        if (std::none_of(environment_changes.begin(), environment_changes.end(),
                         [&](auto const& change) { return change.first == name; }))
            environment_texts.emplace_back(text);
    }
    for (auto const& [name, value] : environment_changes)
        environment_texts.push_back(name + "=" + value);
    std::vector<char*> environment;
    for (auto& text : environment_texts)
        environment.push_back(text.data());
    environment.push_back(nullptr);

    auto report = TRY(make_pipe());
    report.write = FileDescriptor(::fcntl(report.write.get(), F_DUPFD_CLOEXEC, lowest_conversation_fd));
    if (!report.write.is_open())
        return Error(os_error_text(errno));
    ChildStart start;
    start.program = program_text.c_str();
    start.argv = argv.data();
    start.envp = environment.data();
    start.out = out.write.get();
    start.err = err.write.get();
    start.talk = talk.theirs.get();
    start.report = report.write.get();
    start.own_network = network == ChildNetwork::None;
    start.as_root = ::geteuid() == 0;
    std::snprintf(start.uid_map, sizeof start.uid_map, "%u %u 1\n", ::geteuid(), ::geteuid());
    std::snprintf(start.gid_map, sizeof start.gid_map, "%u %u 1\n", ::getegid(), ::getegid());

    auto deadline = std::min(std::chrono::steady_clock::now() + time_limit, end_of_run);
    std::size_t pieces = conversation ? conversation->pieces_of_work() : 0;
    pid_t child = -1;
    {
        SignalsHeld const held;
        child = ::fork();
        if (child == 0)
            start_child(start);
    }
    if (child < 0)
        return Error(os_error_text(errno));
    // Only the child writes; our copies would keep the pipes from ever reaching their end.
    out.write = FileDescriptor();
    err.write = FileDescriptor();
    talk.theirs = FileDescriptor();
    report.write = FileDescriptor();

    ChildOutcome outcome;
    for (auto const& said : read_start_reports(report.read.get())) {
        if (said.kind == StartReport::Failed) {
            (void)reap(child);
            return Error(os_error_text(said.error));
        }
        outcome.own_network = said.kind == StartReport::OwnNetwork;
        outcome.network_refusal = said.kind == StartReport::SharedNetwork ? said.error : 0;
    }

    FileDescriptor exit_notice(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    bool timed_out = false;
    bool stopped = false;
    bool dismissed = false;
    // Set once the conversation is over and all of it sent: the child's time to exit by itself.
    std::optional<std::chrono::steady_clock::time_point> dismiss_at;
    while (!has_exited(child)) {
        if (stop.stop_requested()) {
            stopped = true;
            break;
        }
        auto const now = std::chrono::steady_clock::now();
        if (conversation && conversation->pieces_of_work() != pieces) {
            pieces = conversation->pieces_of_work();
            deadline = std::min(now + time_limit, end_of_run);
        }
        if (conversation && !dismiss_at && pending.empty() && conversation->over())
            dismiss_at = now + conversation_exit_grace;
        if (dismiss_at && now >= *dismiss_at) {
            dismissed = true;
            break;
        }
        if (now >= deadline) {
            timed_out = true;
            break;
        }
        auto const until = dismiss_at ? std::min(deadline, *dismiss_at) : deadline;
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        std::array<pollfd, 5> waiting{};
        nfds_t count = 0;
        for (int fd : {out.read.get(), err.read.get(), exit_notice.get(), stop_notice.read.get()}) {
            if (fd >= 0)
                waiting[count++] = pollfd{fd, POLLIN, 0};
        }
        if (talk.ours.is_open())
            waiting[count++] =
                pollfd{talk.ours.get(), static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
        auto const wait = exit_notice.is_open() ? left : std::min(left, exit_check_interval);
        // One millisecond more than is left, so that the deadline has passed when poll returns.
        int const ready = ::poll(waiting.data(), count, static_cast<int>(wait.count()) + 1);
        if (ready < 0 && errno != EINTR)
            break;
        for (nfds_t i = 0; ready > 0 && i < count; ++i) {
            if (waiting[i].revents == 0 || waiting[i].fd == exit_notice.get() ||
                waiting[i].fd == stop_notice.read.get())
                continue;
            if (waiting[i].fd == talk.ours.get()) {
                bool const heard_the_end =
                    (waiting[i].revents & (POLLIN | POLLHUP | POLLERR)) &&
                    hear(talk.ours.get(), *conversation, pending, talk_buffer) == Hearing::Ended;
                if (heard_the_end || !speak(talk.ours.get(), pending)) {
                    talk.ours = FileDescriptor();
                    pending.clear();
                }
                continue;
            }
            auto& pipe = waiting[i].fd == out.read.get() ? out.read : err.read;
            if (!read_available(pipe.get(), waiting[i].fd == out.read.get() ? outcome.out : outcome.err))
                pipe = FileDescriptor();
        }
    }

    // What it said just before it exited still counts; nothing is sent any more.
    while (talk.ours.is_open() && !stopped && !timed_out &&
           hear(talk.ours.get(), *conversation, pending, talk_buffer) == Hearing::Heard) {
    }
    // Its helpers go with it, whether it finished, ran out of time or was stopped.
    (void)::kill(-child, SIGKILL);
    drain(out.read, outcome.out);
    drain(err.read, outcome.err);
    int const status = reap(child);
    if (stopped) {
        outcome.ending = ChildOutcome::Ending::Stopped;
    } else if (dismissed) {
        outcome.ending = ChildOutcome::Ending::Dismissed;
    } else if (timed_out) {
        outcome.ending =
            deadline >= end_of_run ? ChildOutcome::Ending::OutOfTime : ChildOutcome::Ending::TimedOut;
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
