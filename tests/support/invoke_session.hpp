#pragma once

// Drives orvanta-invoke: one process per call of `invoke_lines`, over one data folder, so a test can
// play what the page does across restarts of the program.

#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace orvanta::testing {

inline std::string invoke_request(std::string const& command, nlohmann::json args = nlohmann::json::object())
{
    return nlohmann::json{{"cmd", command}, {"args", std::move(args)}}.dump() + "\n";
}

// Runs one process over the request lines and answers each line as parsed JSON ({"ok": …} or {"err": …}).
// `launcher` (a shell command line ending in a space, such as "prlimit --fsize=N -- ") runs the process.
inline std::vector<nlohmann::json> invoke_lines(TempDir const& home, std::vector<std::string> const& requests,
                                                std::string const& options = "",
                                                std::string const& launcher = "")
{
    std::string input;
    for (auto const& r : requests)
        input += r;
    auto const result = run_command_line("env XDG_DATA_HOME=" + shell_quote(home.path().string()) + " " +
                                             launcher + shell_quote(ORVANTA_INVOKE_BINARY) + " " + options,
                                         input, home.path());
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::vector<nlohmann::json> answers;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
        answers.push_back(nlohmann::json::parse(line));
    EXPECT_EQ(answers.size(), requests.size()) << result.out;
    answers.resize(requests.size());
    return answers;
}

// The JSON document that an {"ok": "<JSON text>"} answer carries; a failure of the test otherwise.
inline nlohmann::json parsed_ok(nlohmann::json const& answer)
{
    EXPECT_TRUE(answer.contains("ok")) << answer.dump();
    return answer.contains("ok") && answer["ok"].is_string()
               ? nlohmann::json::parse(answer["ok"].get<std::string>())
               : nlohmann::json();
}

} // namespace orvanta::testing
