#include "pdf/child_start.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvanta {
namespace {

// All signals blocked in this thread while it lasts, from before the fork until the child has set their
// dispositions back to the defaults.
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
    bool const written = ::write(fd, text, std::strlen(text)) == static_cast<ssize_t>(std::strlen(text));
    int const error = errno;
    ::close(fd);
    errno = error;
    return written;
}

// In a user namespace just made: the child's own user and group mapped onto themselves, and the
// supplementary groups it came with fixed as they are (setgroups denied), so that it can neither drop
// one to get past a permission that denies that group nor take another.
bool map_own_ids(char const* uid_map, char const* gid_map) noexcept
{
    return write_proc_file("/proc/self/setgroups", "deny") &&
           write_proc_file("/proc/self/uid_map", uid_map) && write_proc_file("/proc/self/gid_map", gid_map);
}

// The ids as the maps of a user namespace write them: each onto itself.
struct IdMaps {
    char uid[32] = {};
    char gid[32] = {};
};

IdMaps own_id_maps()
{
    IdMaps maps;
    std::snprintf(maps.uid, sizeof maps.uid, "%u %u 1\n", ::geteuid(), ::geteuid());
    std::snprintf(maps.gid, sizeof maps.gid, "%u %u 1\n", ::getegid(), ::getegid());
    return maps;
}

// The probe child's attempt, in the order the real child would go: as root the network namespace alone,
// else (or where root may not make one) with a user namespace and its id maps.
NetworkWay try_network_way(IdMaps const& maps, bool as_root) noexcept
{
    if (as_root && ::unshare(CLONE_NEWNET) == 0)
        return {NetworkWay::NetworkNamespace, 0};
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return {NetworkWay::None, errno};
    if (!map_own_ids(maps.uid, maps.gid))
        return {NetworkWay::None, errno};
    return {NetworkWay::UserNamespace, 0};
}

NetworkWay probe_network_way()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {NetworkWay::None, errno};
    IdMaps const maps = own_id_maps();
    bool const as_root = ::geteuid() == 0;
    pid_t probe = -1;
    {
        SignalsHeld const held;
        probe = ::fork();
        if (probe == 0) {
            NetworkWay const found = try_network_way(maps, as_root);
            while (::write(ends[1], &found, sizeof found) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
    }
    int const fork_error = errno;
    ::close(ends[1]);
    NetworkWay found{NetworkWay::None, probe < 0 ? fork_error : ECHILD};
    if (probe > 0) {
        NetworkWay said{};
        ssize_t got = 0;
        do
            got = ::read(ends[0], &said, sizeof said);
        while (got < 0 && errno == EINTR);
        if (got == static_cast<ssize_t>(sizeof said))
            found = said;
        int status = 0;
        while (::waitpid(probe, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(ends[0]);
    return found;
}

// An empty network namespace for the child, the way the probe found. Answers 0, or the error number of
// the refusal (the child then shares our network); a user namespace whose id maps are refused after all
// ends the start, as the child cannot leave it again.
int enter_own_network(ChildStart const& start) noexcept
{
    switch (start.network.kind) {
    case NetworkWay::NetworkNamespace:
        return ::unshare(CLONE_NEWNET) == 0 ? 0 : errno;
    case NetworkWay::UserNamespace:
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return errno;
        if (!map_own_ids(start.uid_map, start.gid_map))
            fail_start(start.report, errno);
        return 0;
    case NetworkWay::None:
        break;
    }
    return start.network.refusal != 0 ? start.network.refusal : EPERM;
}

// Puts `fd` at `target`; one already there loses its close-on-exec flag.
bool place(int fd, int target) noexcept
{
    if (fd == target)
        return ::fcntl(fd, F_SETFD, 0) == 0;
    return ::dup2(fd, target) == target;
}

bool close_range_of(int first, unsigned last) noexcept
{
    return ::syscall(SYS_close_range, static_cast<unsigned>(first), last, 0u) == 0;
}

// A descriptor's number from its name in /proc/self/fd; -1 for "." and "..".
int descriptor_number(char const* name) noexcept
{
    int number = 0;
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9' || number > 100'000'000)
            return -1;
        number = number * 10 + (*name - '0');
    }
    return number;
}

// Closes, one by one, the descriptors /proc/self/fd lists from `first` on but `keep`, reading the
// listing into a buffer on the stack.
bool close_listed_from(int first, int keep) noexcept
{
    int const listing = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return false;
    alignas(dirent64) char buffer[4096];
    ssize_t got = 0;
    for (;;) {
        got = ::getdents64(listing, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // The listing goes by descriptor number, so closing what it has shown moves nothing in it.
        for (ssize_t at = 0; at < got;) {
            auto const* entry = reinterpret_cast<dirent64 const*>(buffer + at);
            at += entry->d_reclen;
            int const fd = descriptor_number(entry->d_name);
            if (fd >= first && fd != keep && fd != listing)
                ::close(fd);
        }
    }
    ::close(listing);
    return got == 0;
}

// The child's side of the start, up to the program's own.
[[noreturn]] void start_child(ChildStart const& start) noexcept
{
    // A group of its own, so that a time-out can end the browser's helpers along with it.
    if (::setpgid(0, 0) != 0)
        fail_start(start.report, errno);
    // Signal dispositions start afresh (an ignored SIGPIPE or SIGXFSZ would otherwise be inherited); the
    // mask, all blocked since before the fork, is emptied just before the program starts.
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
    // Nothing of ours (the database, the log, a scratch folder's lock) reaches the program, close-on-exec
    // or not; the report closes with the start.
    if (!close_descriptors_from(first_closed, start.report))
        fail_start(start.report, errno);

    sigset_t empty;
    ::sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    ::execve(start.program, start.argv, start.envp);
    fail_start(start.report, errno);
}

} // namespace

NetworkWay network_way()
{
    // A forked child is a process of its own, perhaps with other ids: it probes for itself.
    static std::mutex mutex;
    static pid_t probed_in = 0;
    static NetworkWay found;
    std::lock_guard const guard(mutex);
    if (probed_in != ::getpid()) {
        found = probe_network_way();
        probed_in = ::getpid();
    }
    return found;
}

bool close_descriptors_from(int first, int keep) noexcept
{
    bool const closed = keep < first
                            ? close_range_of(first, ~0u)
                            : (keep == first || close_range_of(first, static_cast<unsigned>(keep - 1))) &&
                                  close_range_of(keep + 1, ~0u);
    return closed || close_listed_from(first, keep);
}

pid_t fork_child(ChildStart const& start)
{
    SignalsHeld const held;
    pid_t const child = ::fork();
    if (child == 0)
        start_child(start);
    return child;
}

} // namespace orvanta
