/*
 * Decodes well-formed and broken byte sequences and checks three things against each other: the
 * code points, the verdict of the validity check, and the bytes that encoding the code points
 * gives back.
 */
#include "core/utf8.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace orvanta;

namespace {

// The loop has no step of its own: next_code_point moves pos forward, and must do so even on a
// broken byte, or this would never end.
std::vector<char32_t> decode(std::string_view text)
{
    std::vector<char32_t> code_points;
    for (std::size_t pos = 0; pos < text.size();)
        code_points.push_back(next_code_point(text, pos));
    return code_points;
}

} // namespace

// The decoder of the log and the streaming check of the Nessus reader are one definition: a text
// decodes without a replacement exactly when the check accepts it.
TEST(Utf8, DecodingAndCheckingAgreeOnWhatIsWellFormed)
{
    struct Case {
        char const* name;
        std::string bytes;
        std::vector<char32_t> decoded;
    };
    constexpr char32_t bad = replacement_character;
    // Each byte of a broken sequence gives its own replacement, so a three-byte surrogate gives
    // three. A valid byte after a broken lead is kept, as the parenthesis after C3 shows.
    Case const cases[] = {
        {"ascii and NUL", std::string("a\0b", 3), {U'a', 0, U'b'}},
        {"two to four bytes",
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf",
         {0xE9, 0x20AC, 0x1F600, 0x10FFFF}},
        {"U+FFFD itself", "\xef\xbf\xbd", {0xFFFD}},
        {"lone continuation", "a\x80", {U'a', bad}},
        {"overlong two bytes", "\xc0\x80", {bad, bad}},
        {"overlong three bytes", "\xe0\x80\xaf", {bad, bad, bad}},
        {"overlong four bytes", "\xf0\x8f\xbf\xbf", {bad, bad, bad, bad}},
        {"surrogate", "\xed\xa0\x80", {bad, bad, bad}},
        {"past U+10FFFF", "\xf4\x90\x80\x80", {bad, bad, bad, bad}},
        {"invalid lead", "\xf5\x80", {bad, bad}},
        {"lead without continuation", "\xc3(", {bad, U'('}},
        {"cut at the end", "ok\xe2\x82", {U'o', U'k', bad, bad}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const decoded = decode(c.bytes);
        EXPECT_EQ(decoded, c.decoded);
        // A genuine U+FFFD decodes to the same value as a replacement, so that one case is told
        // apart by its bytes.
        bool const replaced =
            c.bytes != "\xef\xbf\xbd" && std::find(decoded.begin(), decoded.end(), bad) != decoded.end();
        EXPECT_EQ(is_valid_utf8(c.bytes), !replaced);

        std::string encoded;
        for (char32_t code_point : decoded)
            append_utf8(encoded, code_point);
        // Replaced bytes cannot come back, since each replacement encodes as EF BF BD.
        if (!replaced) {
            EXPECT_EQ(encoded, c.bytes);
        }
    }
}
