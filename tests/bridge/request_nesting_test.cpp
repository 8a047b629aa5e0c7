/*
 * Checks the depth count that turns away requests with too many arrays and objects inside each
 * other. Each case pairs a built text with the verdict expected from request_nesting_exceeds, at
 * the limit and one level past it, and also covers strings, stray closers and text that is not
 * JSON. The limit itself is still accepted.
 */
#include "bridge/request_nesting.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace orvanta;

namespace {

// Writes the openers first and the closers after them, so the depth is levels times the brackets
// in open: 256 rounds of {"k":[ reach 512.
std::string nested(std::size_t levels, std::string const& open = "[", std::string const& close = "]")
{
    std::string text;
    for (std::size_t i = 0; i < levels; ++i)
        text += open;
    for (std::size_t i = 0; i < levels; ++i)
        text += close;
    return text;
}

} // namespace

TEST(RequestNesting, CountsOnlyTheBracketsOutsideStrings)
{
    struct Case {
        char const* name;
        std::string text;
        bool too_deep;
    };
    std::size_t const limit = max_request_nesting;
    std::string const quoted_brackets = "\"" + nested(limit + 1) + "\"";
    // Unmatched closers must not push the count below zero, where an unsigned count would wrap and
    // refuse the text after them.
    Case const cases[] = {
        {"flat object", R"({"cmd":"get_clients","args":{}})", false},
        {"arrays at the limit", nested(limit), false},
        {"arrays one past the limit", nested(limit + 1), true},
        {"objects one past the limit", "{\"a\":" + nested(limit, "{\"a\":", "}") + "1}", true},
        {"arrays and objects mixed", nested(limit / 2, "{\"k\":[", "]}") + "x", false},
        {"mixed, one past", "[" + nested(limit / 2, "{\"k\":[", "]}"), true},
        {"many shallow siblings",
         "[" + std::string(100'000, ' ') + nested(limit - 1) + "," + nested(limit - 1) + "]", false},
        {"brackets inside a string", "[" + quoted_brackets + "]", false},
        {"escaped quote keeps the string open", "[\"\\\"" + nested(limit + 1) + "\"]", false},
        {"escaped backslash closes the string", "[\"\\\\\"," + nested(limit) + "]", true},
        {"closing brackets alone", std::string(10'000, ']') + nested(limit), false},
        {"not JSON but deep", std::string(limit + 1, '{'), true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(request_nesting_exceeds(c.text), c.too_deep);
    }
    EXPECT_FALSE(request_nesting_exceeds(nested(3), 3));
    EXPECT_TRUE(request_nesting_exceeds(nested(4), 3));
    EXPECT_EQ(request_too_deep_text(),
              "Request nested too deeply: more than 512 levels of arrays and objects");
}
