/*
 * Checks the parsing of version texts and their order of precedence, on which the updater's choice
 * to offer a release rests. Both tests run tables of literals through parse_semver, and the second
 * hands the parsed pairs to compare_precedence.
 */
#include "updater/semver.hpp"

#include <gtest/gtest.h>

using namespace orvanta::updater;

TEST(UpdaterSemver, ParsesStrictlyAndKeepsTheCanonicalText)
{
    struct Case {
        char const* text;
        char const* canonical; // nullptr: rejected
    };
    // A leading lower-case v is accepted and dropped. Core numbers reach 18446744073709551615, the
    // largest 64-bit value, and one more is rejected instead of wrapping. A leading zero is
    // refused in a number, but 0A is legal because the letter makes it text.
    Case const cases[] = {
        {"0.2.9", "0.2.9"},
        {"v1.0.0", "1.0.0"},
        {"1.2.3-rc.1+build.5", "1.2.3-rc.1+build.5"},
        {"1.0.0-0A.is.legal", "1.0.0-0A.is.legal"},
        {"18446744073709551615.0.0", "18446744073709551615.0.0"},
        {"18446744073709551616.0.0", nullptr},
        {"1.2", nullptr},
        {"1.2.3.4", nullptr},
        {"01.2.3", nullptr},
        {"1.2.3-01", nullptr},
        {"1.2.3-", nullptr},
        {"1.2.3-rc..1", nullptr},
        {"1.2.3+", nullptr},
        {"1.2.3-rc_1", nullptr},
        {" 1.2.3", nullptr},
        {"V1.2.3", nullptr},
        {"", nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const parsed = parse_semver(c.text);
        if (c.canonical == nullptr) {
            EXPECT_FALSE(parsed.has_value());
        } else {
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(parsed->text(), c.canonical);
        }
    }
}

TEST(UpdaterSemver, OrdersByPrecedence)
{
    // Each is lower than the next.
    char const* const ascending[] = {
        "0.2.8",
        "0.2.9-rc.1",
        "0.2.9",
        "0.2.10",
        "0.3.0",
        "1.0.0-alpha",
        "1.0.0-alpha.1",
        "1.0.0-alpha.beta",
        "1.0.0-beta",
        "1.0.0-beta.2",
        "1.0.0-beta.11",
        "1.0.0-rc.1",
        "1.0.0",
        "1.0.1",
        "1.1.0",
        "2.0.0-1",
        "2.0.0-99999999999999999999999",
        "2.0.0-a",
        "2.0.0",
    };
    // Neighbours are compared in both directions. Numbers count by value, so beta.2 comes before
    // beta.11, and a prerelease number beyond 64 bits still has to rank above 1 and below the
    // letter a.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
        auto const lower = parse_semver(ascending[i]);
        auto const higher = parse_semver(ascending[i + 1]);
        ASSERT_TRUE(lower && higher);
        EXPECT_EQ(compare_precedence(*lower, *higher), std::strong_ordering::less);
        EXPECT_EQ(compare_precedence(*higher, *lower), std::strong_ordering::greater);
    }
    // Build metadata has no part in the order, so a rebuilt 0.2.9 is not newer than 0.2.9.
    EXPECT_EQ(compare_precedence(*parse_semver("0.2.9+build.7"), *parse_semver("0.2.9")),
              std::strong_ordering::equal);
    EXPECT_EQ(compare_precedence(*parse_semver("v0.2.9"), *parse_semver("0.2.9")),
              std::strong_ordering::equal);
}
