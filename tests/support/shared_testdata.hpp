#pragma once

// The shared test data (real scanner exports) sits beside the clone. On a developer's machine without
// it, the tests that read it are skipped; in CI (the environment variable CI set to "true") it must be
// there, so a missing folder fails the run instead of letting it pass quietly.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvanta::testing {

inline bool running_in_ci()
{
    char const* value = std::getenv("CI");
    if (value == nullptr)
        return false;
    std::string text(value);
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text == "true" || text == "1";
}

// Why a test finds none of the real Nessus exports. The end-to-end tests say the same words for the
// same folder, and the test script counts the skips of both by them.
inline std::string shared_testdata_missing_reason()
{
    auto const folder = std::filesystem::path(ORVANTA_SHARED_TESTDATA).lexically_normal() / "nessus";
    return folder.string() + (std::filesystem::exists(folder) ? " holds no .nessus file" : " is missing");
}

// For a test that found none of the shared files it reads: `return shared_testdata_missing();`.
inline void shared_testdata_missing()
{
    if (running_in_ci()) {
        ADD_FAILURE() << "in CI the tests of the real Nessus exports must run: "
                      << shared_testdata_missing_reason();
        return;
    }
    GTEST_SKIP() << shared_testdata_missing_reason();
}

} // namespace orvanta::testing
