/*
 * Checks the JSON writers in two ways. The functions that write a whole tree are compared with
 * literal text, and the ones that append a single string or number are then compared with the
 * tree's output for the same value. That second half keeps the two routes interchangeable, on
 * picked awkward cases and on random bytes, so a change to one of them has to be matched in the
 * other.
 */
#include "core/compact_json.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace orvanta;

TEST(CompactJson, WritesNoWhiteSpaceAndReplacesBytesThatAreNotUtf8)
{
    // Text from a file or the database may hold any bytes; dump() alone would throw on them.
    std::string const latin1 = "caf\xe9";
    // E9 announces a three-byte character that never comes, so it turns into one replacement
    // character, EF BF BD. The keys come out as a, b because the plain json type sorts them, while
    // ordered_json below keeps z before a.
    nlohmann::json record = {{"b", latin1}, {"a", {1, 2.5, nullptr}}};
    EXPECT_EQ(to_compact_json(record), "{\"a\":[1,2.5,null],\"b\":\"caf\xef\xbf\xbd\"}");

    nlohmann::ordered_json ordered;
    ordered["z"] = latin1;
    ordered["a"] = true;
    EXPECT_EQ(to_compact_json(ordered), "{\"z\":\"caf\xef\xbf\xbd\",\"a\":true}");
    EXPECT_EQ(to_indented_json(ordered, 2), "{\n  \"z\": \"caf\xef\xbf\xbd\",\n  \"a\": true\n}");
}

namespace {

// What the tree writes for one value, the reference the pieces must match byte for byte.
std::string tree_text(nlohmann::json const& value)
{
    return to_compact_json(value);
}

std::string piece_text(std::string_view text)
{
    std::string out;
    append_json_string(out, text);
    return out;
}

} // namespace

TEST(CompactJson, StringPiecesMatchTheTreeOnAwkwardText)
{
    struct Case {
        char const* name;
        std::string text;
    };
    // Some literals are split because a following letter such as b would be read as part of the
    // hex escape. The control character case gives its length, 10, since the text would otherwise
    // end at its NUL.
    std::vector<Case> const cases = {
        {"empty", ""},
        {"plain", "Apache HTTP Server < 2.4.58"},
        {"quotes and backslashes", "say \"hi\" to C:\\temp\\"},
        {"short escapes", "\b\f\n\r\t"},
        {"other control characters", std::string("\x01\x1f\x7f nul:\0!", 10)},
        {"line and paragraph separators", "a\xe2\x80\xa8"
                                          "b\xe2\x80\xa9"},
        {"two, three and four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x92 \xf4\x8f\xbf\xbf"},
        {"Latin-1", "caf\xe9"},
        {"lone continuation and bytes that start nothing", "\x80\xbf\xc0\xc1\xf5\xff"},
        {"overlong forms", "\xc0\xaf \xe0\x80\xaf \xf0\x80\x80\xaf"},
        {"surrogates", "\xed\xa0\x80 \xed\xbf\xbf"},
        {"past U+10FFFF", "\xf4\x90\x80\x80"},
        {"cut short inside", "\xe2\x82"
                             "x\xf0\x9f\x94"
                             "y"},
        {"cut short at the end, three bytes", "end\xf0\x9f\x94"},
        {"cut short at the end, one byte", "end\xe2"},
        {"bad byte after a cut-short start is read again", "\xe2\x28\xa1 \xe2\x82\x22"},
        {"escape right after a replacement", "\xc3\n\xc3\""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(piece_text(c.text), tree_text(c.text));
    }
}

TEST(CompactJson, StringPiecesMatchTheTreeOnRandomBytes)
{
    // Short strings drawn mostly from the bytes where the decoding decides something: lead bytes,
    // continuations, the edges of the ranges, control characters and escapes.
    std::mt19937 random(20250601);
    // The seed is fixed and the generator's sequence is set by the standard, so a failing round
    // fails again on the next run.
    std::vector<unsigned char> const interesting = {
        0x00, 0x08, 0x0a, 0x1f, 0x20, '"',  '\\', 'a',  0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0,
        0xc1, 0xc2, 0xdf, 0xe0, 0xe1, 0xec, 0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf3, 0xf4, 0xf5, 0xfe, 0xff};
    for (int round = 0; round < 20000; ++round) {
        // Zero to eight bytes, enough for an empty text and for two four-byte characters in a row.
        std::string text(random() % 9, '\0');
        for (auto& byte : text) {
            auto const pick = random();
            // The low two bits choose the source and the bits above them the value: one byte in
            // four is arbitrary, the others come from the list.
            byte = static_cast<char>(pick % 4 == 0 ? static_cast<unsigned char>(pick >> 8)
                                                   : interesting[(pick >> 8) % interesting.size()]);
        }
        // The bytes are spelled out as decimal numbers because the text itself may be unprintable.
        std::string bytes;
        for (unsigned char byte : text)
            bytes += std::to_string(byte) + ' ';
        ASSERT_EQ(piece_text(text), tree_text(text)) << "bytes: " << bytes;
    }
}

TEST(CompactJson, NumberPiecesMatchTheTree)
{
    // The smallest value is the telling one: it has no positive counterpart in 64 bits, so a
    // writer that simply negates it would overflow.
    for (std::int64_t value :
         {std::int64_t{0}, std::int64_t{7}, std::int64_t{-1}, std::int64_t{-42},
          std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
        SCOPED_TRACE(value);
        std::string out;
        append_json_number(out, value);
        EXPECT_EQ(out, tree_text(value));
    }
    // These cover the sign of negative zero, whole numbers that must still read as floating point,
    // the switch to exponents, and the smallest and largest magnitudes.
    for (double value : {0.0, -0.0, 7.0, 0.1, 9.8, 10.0, -3.5, 1e300, -1e-300, 1e16, 123456789012345678.0,
                         5e-324, std::numeric_limits<double>::max()}) {
        SCOPED_TRACE(value);
        std::string out;
        append_json_number(out, value);
        EXPECT_EQ(out, tree_text(value));
    }
    // JSON has no form for these values, so null is expected literally.
    for (double value : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        std::string out;
        append_json_number(out, value);
        EXPECT_EQ(out, "null");
    }
}
