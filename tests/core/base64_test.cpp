#include "core/base64.hpp"

#include <gtest/gtest.h>

#include <numeric>

using namespace orvanta;

namespace {

std::vector<std::uint8_t> counting_bytes(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0xF0});
    return bytes;
}

} // namespace

TEST(Base64, EncodesTheStoredSizesInStandardPaddedForm)
{
    struct Case {
        std::size_t bytes;
        std::size_t chars;
        char const* ending;
    };
    // salt, nonce, sealed database key, sealed backup code
    for (auto const& c : {Case{16, 24, "=="}, Case{12, 16, ""}, Case{48, 64, ""}, Case{45, 60, ""}}) {
        SCOPED_TRACE(c.bytes);
        auto const bytes = counting_bytes(c.bytes);
        auto const text = encode_base64(bytes);
        EXPECT_EQ(text.size(), c.chars);
        EXPECT_TRUE(text.ends_with(c.ending));
        EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        auto const decoded = decode_base64(text);
        ASSERT_TRUE(decoded.ok()) << decoded.error().message;
        EXPECT_EQ(*decoded, bytes);
    }
    EXPECT_EQ(encode_base64(std::vector<std::uint8_t>{0xFB, 0xFF}), "+/8=");
    EXPECT_EQ(encode_base64({}), "");
}

TEST(Base64, AcceptsOnlyTheCanonicalForm)
{
    struct Case {
        char const* text;
        bool ok;
    };
    // "QUJDRA==" is "ABCD".
    Case const cases[] = {
        {"QUJDRA==", true},      {"", true}, {"QUJDRA", false}, // padding left out
        {"QUJDRA=", false},                                     // half the padding
        {"QUJDRA===", false},                                   // too much padding
        {"QUJD\nRA==", false},                                  // a line break inside
        {"QUJDRA==\n", false},                                  // a line break after
        {" QUJDRA==", false},                                   // a space
        {"QUJDRB==", false},                                    // non-zero trailing bits
        {"QUJDRA==QUJD", false},                                // data after the padding
        {"-_8=", false},                                        // the URL-safe alphabet
        {"+/8=", true},                                         // both symbols past the letters and digits
        {"====", false},                                        // padding alone
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const decoded = decode_base64(c.text);
        EXPECT_EQ(decoded.ok(), c.ok);
        if (!decoded.ok()) {
            EXPECT_TRUE(decoded.error().message.starts_with("Base64 decode error: "))
                << decoded.error().message;
        }
    }
    EXPECT_EQ(decode_base64("QUJDRA==").value(), (std::vector<std::uint8_t>{'A', 'B', 'C', 'D'}));
}
