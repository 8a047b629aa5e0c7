#pragma once

// The shared test data (real scanner exports) sits beside the clone. On a developer's machine without
// it, the tests that read it are skipped; in CI (the environment variable CI set to "true") it must be
// there, so a missing folder fails the run instead of letting it pass quietly.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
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

// For a test that found none of the shared files it reads: `return shared_testdata_missing();`.
inline void shared_testdata_missing()
{
    if (running_in_ci()) {
        ADD_FAILURE() << "no shared test data in " << ORVANTA_SHARED_TESTDATA
                      << ": in CI the tests that read it must run";
        return;
    }
    GTEST_SKIP() << "no shared test data beside the clone";
}

} // namespace orvanta::testing
