#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace orvanta::testing {

inline std::string read_text_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

inline std::string shell_quote(std::string const& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct ProcessOutput {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs a command line through /bin/sh with `input` on standard input, in `work` (a scratch folder).
inline ProcessOutput run_command_line(std::string const& command, std::string const& input,
                                      std::filesystem::path const& work)
{
    auto const in = work / "stdin.txt";
    auto const out = work / "stdout.txt";
    auto const err = work / "stderr.txt";
    std::ofstream(in, std::ios::binary) << input;
    std::string const line = command + " < " + shell_quote(in.string()) + " > " + shell_quote(out.string()) +
                             " 2> " + shell_quote(err.string());
    int const status = std::system(line.c_str());
    ProcessOutput result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_text_file(out);
    result.err = read_text_file(err);
    return result;
}

// A command line started through /bin/sh without waiting for it, for a program that runs until the
// test stops it. Its standard streams are files in `work`, as with run_command_line; the shell is
// replaced by the command, so a signal reaches the command itself. One still running when the object
// goes is stopped.
class BackgroundProcess {
public:
    BackgroundProcess(std::string const& command, std::filesystem::path const& work) : work_(work)
    {
        std::ofstream(work_ / "stdin.txt", std::ios::binary);
        std::string const line = "exec " + command + " < " + shell_quote((work_ / "stdin.txt").string()) +
                                 " > " + shell_quote((work_ / "stdout.txt").string()) + " 2> " +
                                 shell_quote((work_ / "stderr.txt").string());
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    BackgroundProcess(BackgroundProcess const&) = delete;
    BackgroundProcess& operator=(BackgroundProcess const&) = delete;
    ~BackgroundProcess()
    {
        if (pid_ > 0)
            stop();
    }

    // Whether it has not ended yet.
    bool running()
    {
        if (status_ || pid_ <= 0)
            return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_)
            return true;
        status_ = status;
        return false;
    }

    // Sends SIGTERM (SIGKILL if it is still there after `grace`), waits for the end and answers its exit
    // code (-1 for an end by a signal) and what it wrote.
    ProcessOutput stop(std::chrono::milliseconds grace = std::chrono::seconds(10))
    {
        if (running()) {
            ::kill(pid_, SIGTERM);
            auto const deadline = std::chrono::steady_clock::now() + grace;
            while (running() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (running()) {
                ::kill(pid_, SIGKILL);
                int status = 0;
                ::waitpid(pid_, &status, 0);
                status_ = status;
            }
        }
        ProcessOutput result;
        result.exit_code = status_ && WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
        result.out = read_text_file(work_ / "stdout.txt");
        result.err = read_text_file(work_ / "stderr.txt");
        return result;
    }

private:
    std::filesystem::path work_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

} // namespace orvanta::testing
