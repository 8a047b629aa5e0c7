#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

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

} // namespace orvanta::testing
