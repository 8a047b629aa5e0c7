#include "pdf/child_process.hpp"

#include "core/file_io.hpp"
#include "core/os_error.hpp"
#include "pdf/child_start.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace orvanta {
namespace {

using Clock = std::chrono::steady_clock;

// Without a pidfd (older kernels) the exit is noticed at this interval.
constexpr std::chrono::milliseconds exit_check_interval{10};

// The descriptors the child takes to its start stay above the numbers it puts its own on (0 to 4): one
// copied onto its own number would keep its close-on-exec flag.
constexpr int lowest_handed_fd = 10;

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

Result<FileDescriptor> moved_above_low_numbers(FileDescriptor fd)
{
    FileDescriptor moved(::fcntl(fd.get(), F_DUPFD_CLOEXEC, lowest_handed_fd));
    if (!moved.is_open())
        return Error(os_error_text(errno));
    return moved;
}

Result<void> make_non_blocking(int fd)
{
    int const flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return Error(os_error_text(errno));
    return {};
}

// The argument vector and the environment of the program, as the texts execve takes.
class CommandLine {
public:
    CommandLine(std::filesystem::path const& program, std::vector<std::string> const& arguments,
                std::vector<EnvironmentChange> const& changes)
        : program_(program.string())
    {
        texts_.push_back(program_);
        texts_.insert(texts_.end(), arguments.begin(), arguments.end());
        for (char** entry = environ; *entry != nullptr; ++entry) {
            std::string_view const text(*entry);
            auto const name = text.substr(0, text.find('='));
            if (std::none_of(changes.begin(), changes.end(),
                             [&](auto const& change) { return change.name == name; }))
                environment_texts_.emplace_back(text);
        }
        for (auto const& change : changes)
            if (change.value)
                environment_texts_.push_back(change.name + "=" + *change.value);
        for (auto& text : texts_)
            argv_.push_back(text.data());
        argv_.push_back(nullptr);
        for (auto& text : environment_texts_)
            envp_.push_back(text.data());
        envp_.push_back(nullptr);
    }
    CommandLine(CommandLine const&) = delete;
    CommandLine& operator=(CommandLine const&) = delete;

    char const* program() const { return program_.c_str(); }
    char* const* argv() const { return argv_.data(); }
    char* const* envp() const { return envp_.data(); }

private:
    std::string program_;
    std::vector<std::string> texts_;
    std::vector<std::string> environment_texts_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

// The pipes and the socket between us and the child, all close-on-exec: the child puts its own ends in
// place itself.
struct ChildChannels {
    Pipe out;
    Pipe err;
    Pipe report;               // the child's word on how its start went (start_child)
    FileDescriptor talk;       // our end of the conversation (non-blocking), or none
    FileDescriptor child_talk; // the child's end

    static Result<ChildChannels> open(bool conversation)
    {
        // Each pipe is made before the channels are built: a failure inside their braces would leave
        // the pipes already made open.
        auto out = TRY(make_pipe());
        auto err = TRY(make_pipe());
        auto report = TRY(make_pipe());
        ChildChannels channels{std::move(out), std::move(err), std::move(report), {}, {}};
        channels.report.write = TRY(moved_above_low_numbers(std::move(channels.report.write)));
        if (conversation) {
            int ends[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
                return Error(os_error_text(errno));
            channels.talk = FileDescriptor(ends[0]);
            channels.child_talk = TRY(moved_above_low_numbers(FileDescriptor(ends[1])));
            TRY(make_non_blocking(channels.talk.get()));
        }
        return channels;
    }

    // Once the child has its copies: ours would keep the pipes from ever reaching their end.
    void drop_child_ends()
    {
        out.write = FileDescriptor();
        err.write = FileDescriptor();
        report.write = FileDescriptor();
        child_talk = FileDescriptor();
    }
};

ChildStart start_for(CommandLine const& command, ChildChannels const& channels, ChildNetwork network)
{
    ChildStart start;
    start.program = command.program();
    start.argv = command.argv();
    start.envp = command.envp();
    start.out = channels.out.write.get();
    start.err = channels.err.write.get();
    start.talk = channels.child_talk.get();
    start.report = channels.report.write.get();
    start.own_network = network == ChildNetwork::None;
    if (start.own_network) {
        start.network = network_way();
        std::snprintf(start.uid_map, sizeof start.uid_map, "%u %u 1\n", ::geteuid(), ::geteuid());
        std::snprintf(start.gid_map, sizeof start.gid_map, "%u %u 1\n", ::getegid(), ::getegid());
    }
    return start;
}

// Reads the child's reports to their end (the program started, or the child gave up) into `outcome`;
// answers the error number of a start that failed.
std::optional<int> read_start_reports(int fd, ChildOutcome& outcome)
{
    StartReport report{};
    std::size_t got = 0;
    for (;;) {
        ssize_t const read = ::read(fd, reinterpret_cast<char*>(&report) + got, sizeof report - got);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return std::nullopt;
        got += static_cast<std::size_t>(read);
        if (got < sizeof report)
            continue;
        got = 0;
        if (report.kind == StartReport::Failed)
            return report.error;
        outcome.own_network = report.kind == StartReport::OwnNetwork;
        outcome.network_refusal = report.kind == StartReport::SharedNetwork ? report.error : 0;
    }
}

// Keeps what fits of `bytes` in `into`.
void keep_output(std::string& into, char const* bytes, std::size_t size)
{
    std::size_t const room = max_captured_output - std::min(into.size(), max_captured_output);
    into.append(bytes, std::min(room, size));
}

// Reads what is there; false at the end of the stream or on an error.
bool read_available(int fd, std::string& into)
{
    std::array<char, 16 * 1024> buffer;
    ssize_t const got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0)
        return errno == EINTR || errno == EAGAIN;
    if (got == 0)
        return false;
    keep_output(into, buffer.data(), static_cast<std::size_t>(got));
    return true;
}

// After the exit: what is already in the pipe, without waiting for writers that may live on.
void drain(FileDescriptor& fd, std::string& into)
{
    if (!fd.is_open() || !make_non_blocking(fd.get()))
        return;
    std::array<char, 16 * 1024> buffer;
    for (;;) {
        ssize_t const got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        keep_output(into, buffer.data(), static_cast<std::size_t>(got));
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

// The child from its start to its end: its output read, its conversation held, its time kept.
class ChildWatch {
public:
    ChildWatch(pid_t child, ChildChannels& channels, ChildOptions const& options, Pipe& stop_notice)
        : child_(child), channels_(channels), options_(options), conversation_(options.conversation),
          stop_notice_(stop_notice), exit_notice_(static_cast<int>(::syscall(SYS_pidfd_open, child, 0))),
          deadline_(std::min(Clock::now() + options.time_limit, options.end_of_run)),
          pieces_(conversation_ ? conversation_->pieces_of_work() : 0)
    {
        if (conversation_) {
            buffer_.resize(256 * 1024);
            pending_ = conversation_->opening();
        }
    }

    // Waits until the child exits, is asked to stop, is dismissed or runs out of time; answers which
    // (Exited standing for an exit of any kind, told apart once it is reaped).
    ChildOutcome::Ending wait(ChildOutcome& outcome)
    {
        auto ending = ChildOutcome::Ending::Exited;
        while (!has_exited(child_)) {
            if (auto const now = ending_now()) {
                ending = *now;
                break;
            }
            if (!wait_for_news(outcome))
                break;
        }
        // What it said just before it exited (or was dismissed) still counts; nothing is sent any more.
        if (ending == ChildOutcome::Ending::Exited || ending == ChildOutcome::Ending::Dismissed)
            while (channels_.talk.is_open() && hear() == Hearing::Heard) {
            }
        return ending;
    }

private:
    enum class Hearing { Heard, Nothing, Ended };

    // TimedOut, or OutOfTime when the deadline it overran was the end of the run.
    ChildOutcome::Ending time_out() const
    {
        return deadline_ >= options_.end_of_run ? ChildOutcome::Ending::OutOfTime
                                                : ChildOutcome::Ending::TimedOut;
    }

    // Whether the child is to be ended now, and why.
    std::optional<ChildOutcome::Ending> ending_now()
    {
        if (options_.stop.stop_requested())
            return ChildOutcome::Ending::Stopped;
        auto const now = Clock::now();
        if (conversation_ && conversation_->pieces_of_work() != pieces_) {
            pieces_ = conversation_->pieces_of_work();
            deadline_ = std::min(now + options_.time_limit, options_.end_of_run);
        }
        if (conversation_ && !dismiss_at_ && pending_.empty() && conversation_->over())
            dismiss_at_ = now + conversation_exit_grace;
        if (dismiss_at_ && now >= *dismiss_at_)
            return ChildOutcome::Ending::Dismissed;
        if (now >= deadline_)
            return time_out();
        return std::nullopt;
    }

    // One wait for output, the conversation, the exit or a stop, up to the next deadline, and what came
    // handled. False when the wait itself failed.
    bool wait_for_news(ChildOutcome& outcome)
    {
        auto const until = dismiss_at_ ? std::min(deadline_, *dismiss_at_) : deadline_;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (!exit_notice_.is_open())
            left = std::min(left, exit_check_interval);
        std::array<pollfd, 5> waiting{};
        nfds_t count = 0;
        for (int const fd : {channels_.out.read.get(), channels_.err.read.get(), exit_notice_.get(),
                             stop_notice_.read.get()})
            if (fd >= 0)
                waiting[count++] = pollfd{fd, POLLIN, 0};
        if (channels_.talk.is_open())
            waiting[count++] = pollfd{channels_.talk.get(),
                                      static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT)), 0};
        // One millisecond more than is left, so that the deadline has passed when poll returns.
        int const ready = ::poll(waiting.data(), count, static_cast<int>(left.count()) + 1);
        if (ready < 0)
            return errno == EINTR;
        for (nfds_t i = 0; ready > 0 && i < count; ++i) {
            int const fd = waiting[i].fd;
            if (waiting[i].revents == 0 || fd == exit_notice_.get() || fd == stop_notice_.read.get())
                continue;
            if (fd == channels_.talk.get())
                converse(waiting[i].revents);
            else if (fd == channels_.out.read.get() && !read_available(fd, outcome.out))
                channels_.out.read = FileDescriptor();
            else if (fd == channels_.err.read.get() && !read_available(fd, outcome.err))
                channels_.err.read = FileDescriptor();
        }
        return true;
    }

    void converse(short revents)
    {
        bool const heard_the_end = (revents & (POLLIN | POLLHUP | POLLERR)) && hear() == Hearing::Ended;
        if (heard_the_end || !speak()) {
            channels_.talk = FileDescriptor();
            pending_.clear();
        }
    }

    // One read of what the child wrote, handed to the conversation; its answer joins what is to be sent.
    // One read at a time, so that a child that writes without pause still leaves the wait its other
    // checks.
    Hearing hear()
    {
        ssize_t got = 0;
        do
            got = ::read(channels_.talk.get(), buffer_.data(), buffer_.size());
        while (got < 0 && errno == EINTR);
        if (got < 0 && errno == EAGAIN)
            return Hearing::Nothing;
        if (got <= 0)
            return Hearing::Ended;
        pending_ += conversation_->take(std::string_view(buffer_.data(), static_cast<std::size_t>(got)));
        return Hearing::Heard;
    }

    // Sends what the socket takes now; false once the child's end is gone.
    bool speak()
    {
        while (!pending_.empty()) {
            // MSG_NOSIGNAL: a child that has gone is an answer, not a SIGPIPE.
            ssize_t const sent = ::send(channels_.talk.get(), pending_.data(), pending_.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && errno == EAGAIN)
                break;
            if (sent < 0)
                return false;
            pending_.erase(0, static_cast<std::size_t>(sent));
        }
        return true;
    }

    pid_t child_;
    ChildChannels& channels_;
    ChildOptions const& options_;
    ChildConversation* conversation_;
    Pipe& stop_notice_;
    FileDescriptor exit_notice_;
    Clock::time_point deadline_;
    std::size_t pieces_;
    // Set once the conversation is over and all of it sent: the child's time to exit by itself.
    std::optional<Clock::time_point> dismiss_at_;
    std::string pending_;
    std::vector<char> buffer_;
};

// Ends what is left of the child's group, reads the rest of its output and reaps it.
ChildOutcome finish(pid_t child, ChildChannels& channels, ChildOutcome::Ending ending, ChildOutcome outcome)
{
    (void)::kill(-child, SIGKILL);
    drain(channels.out.read, outcome.out);
    drain(channels.err.read, outcome.err);
    int const status = reap(child);
    outcome.ending = ending;
    if (ending != ChildOutcome::Ending::Exited)
        return outcome;
    if (WIFSIGNALED(status)) {
        outcome.ending = ChildOutcome::Ending::Signalled;
        outcome.code = WTERMSIG(status);
    } else {
        outcome.code = WEXITSTATUS(status);
    }
    return outcome;
}

} // namespace

Result<ChildOutcome> run_child_process(std::filesystem::path const& program,
                                       std::vector<std::string> const& arguments, ChildOptions const& options)
{
    ChildOutcome outcome;
    if (options.stop.stop_requested()) {
        outcome.ending = ChildOutcome::Ending::Stopped;
        return outcome;
    }
    auto channels = TRY(ChildChannels::open(options.conversation != nullptr));
    // A request to stop wakes the wait through this pipe, from whichever thread it comes.
    auto stop_notice = TRY(make_pipe());
    std::stop_callback const wake(options.stop, [fd = stop_notice.write.get()] {
        char const byte = 1;
        (void)::write(fd, &byte, 1);
    });
    CommandLine const command(program, arguments, options.environment);

    pid_t const child = fork_child(start_for(command, channels, options.network));
    if (child < 0)
        return Error(os_error_text(errno));
    channels.drop_child_ends();
    if (auto const failed = read_start_reports(channels.report.read.get(), outcome)) {
        (void)reap(child);
        return Error(os_error_text(*failed));
    }
    ChildWatch watch(child, channels, options, stop_notice);
    auto const ending = watch.wait(outcome);
    return finish(child, channels, ending, std::move(outcome));
}

} // namespace orvanta
