#pragma once

// Runs part of a test in a forked child, for what a test cannot do to its own process: enter a user or
// network namespace, or give up root. The child reports through files and its exit code only (no
// GoogleTest assertion works there), and ends with _exit, so nothing of the test process is torn down
// twice.

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <cstddef>
#include <functional>
#include <iterator>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvanta::testing {

// The exit code of `body` run in a forked child, or -1 when the child did not exit by itself.
inline int run_in_forked_child(std::function<int()> const& body)
{
    pid_t const child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        int code = 125;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool write_to_file(char const* path, std::string const& text)
{
    int const fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool const written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// In a child of a single thread: enters a user namespace of its own (keeping the user and group ids,
// with every privilege inside it) together with an empty network namespace, and lets nothing in it
// make a network namespace any more. Whatever runs there finds no network namespace to be had, and its
// traffic, should it try any, goes nowhere. False when the system refused a step.
inline bool enter_namespace_without_network_namespaces()
{
    auto const uid = std::to_string(::geteuid());
    auto const gid = std::to_string(::getegid());
    return ::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 && write_to_file("/proc/self/setgroups", "deny") &&
           write_to_file("/proc/self/uid_map", uid + " " + uid + " 1\n") &&
           write_to_file("/proc/self/gid_map", gid + " " + gid + " 1\n") &&
           write_to_file("/proc/sys/user/max_net_namespaces", "0\n");
}

// Makes the system call `number` fail with `error` in this process (a forked child) and every program it
// starts, as an older kernel, a seccomp profile or a file system that refuses it would. False when the
// system refused the filter.
inline bool refuse_system_call(unsigned number, int error)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(error)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog const program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A forked child that runs `body` and stays while the test goes on, for what must belong to another
// process that is still running (a lock it holds, a folder it made). `body` makes what it holds and
// calls `hold` with a text for the test (answer()); `hold` returns once release() is called or the
// object ends, and the child then ends with _exit. A body that returns without calling `hold` leaves
// the answer empty.
class ChildThatHolds {
public:
    using Hold = std::function<void(std::string const&)>;

    explicit ChildThatHolds(std::function<void(Hold const&)> const& body)
    {
        int ready[2];
        int release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        if (::pipe2(release, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            try {
                body([&](std::string const& text) {
                    (void)!::write(ready[1], text.data(), text.size());
                    ::close(ready[1]);
                    char byte = 0;
                    (void)!::read(release[0], &byte, 1);
                });
            } catch (...) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        if (pid_ > 0) {
            char buffer[4096];
            ssize_t got = 0;
            while ((got = ::read(ready[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
                if (got > 0)
                    answer_.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(ready[0]);
    }
    ChildThatHolds(ChildThatHolds const&) = delete;
    ChildThatHolds& operator=(ChildThatHolds const&) = delete;
    ~ChildThatHolds() { release(); }

    std::string const& answer() const { return answer_; }

    // Lets the child end, and waits until it has.
    void release()
    {
        if (release_ >= 0)
            ::close(release_);
        release_ = -1;
        if (pid_ > 0) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    std::string answer_;
};

} // namespace orvanta::testing
