/*
 * Checks that missing shared data is reported as a skip outside CI and as a non-fatal failure in
 * CI. Each case sets CI for one scope, diverts what the helper reports into an array, and compares
 * it once the scope has ended.
 */
#include "support/shared_testdata.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace orvanta::testing;

namespace {

// Sets or clears an environment variable for one scope and puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(char const* name, std::optional<std::string> const& value) : name_(name)
    {
        // Copied before apply runs, since setenv and unsetenv may invalidate getenv's pointer; a
        // variable that was unset leaves previous_ empty and is unset again.
        if (char const* old = std::getenv(name))
            previous_ = old;
        apply(value);
    }
    ~ScopedEnvironment() { apply(previous_); }
    ScopedEnvironment(ScopedEnvironment const&) = delete;
    ScopedEnvironment& operator=(ScopedEnvironment const&) = delete;

private:
    void apply(std::optional<std::string> const& value)
    {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // Only the pointer is kept, so the name must outlive the object.
    char const* name_;
    std::optional<std::string> previous_;
};

} // namespace

TEST(SharedTestdata, MissingDataSkipsTheTestButFailsItInCi)
{
    struct Case {
        char const* name;
        std::optional<std::string> ci;
        ::testing::TestPartResult::Type expected;
    };
    // The helper lowercases the value: "TRUE" becomes "true" and fails, while "" matches neither
    // "true" nor "1" and skips.
    Case const cases[] = {
        {"no CI variable", std::nullopt, ::testing::TestPartResult::kSkip},
        {"CI=false", "false", ::testing::TestPartResult::kSkip},
        {"CI empty", "", ::testing::TestPartResult::kSkip},
        {"CI=true", "true", ::testing::TestPartResult::kNonFatalFailure},
        {"CI=TRUE", "TRUE", ::testing::TestPartResult::kNonFatalFailure},
        {"CI=1", "1", ::testing::TestPartResult::kNonFatalFailure},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::TestPartResultArray reported;
        {
            ScopedEnvironment const ci("CI", c.ci);
            ::testing::ScopedFakeTestPartResultReporter const intercept(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &reported);
            shared_testdata_missing();
        }
        // Asserted after the reporter is gone, or a failure here would land in the array.
        ASSERT_EQ(reported.size(), 1);
        EXPECT_EQ(reported.GetTestPartResult(0).type(), c.expected);
    }
}
