/*
 * Converts between UTF-8 bytes and code points, one at a time. When decoding, the lead byte gives
 * the length and the top bits, each continuation byte adds six bits, and the value is checked
 * before the position moves past the sequence.
 */
#include "logging/utf8.hpp"

namespace orvanta {
namespace {

bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

char32_t next_code_point(std::string_view text, std::size_t& pos)
{
    // `pos` must be less than text.size(); the end of the text is not tested here.
    auto const lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t lowest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        lowest = 0x10000;
    } else {
        ++pos;
        return replacement_character;
    }
    if (text.size() - pos < length) {
        ++pos;
        return replacement_character;
    }
    for (std::size_t i = 1; i < length; ++i) {
        auto const byte = static_cast<unsigned char>(text[pos + i]);
        if (!is_continuation(byte)) {
            // Only the lead byte is used up, so the byte that broke the sequence is decoded in its
            // own right: E2 41 42 gives U+FFFD, 'A', 'B'.
            ++pos;
            return replacement_character;
        }
        value = (value << 6) | (byte & 0x3F);
    }
    // `lowest` catches overlong forms: C0 AF yields 0x2F, which is below 0x80.
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++pos;
        return replacement_character;
    }
    pos += length;
    return value;
}

// The code point is not checked, so it must be a valid one. U+20AC takes the three-byte branch and
// becomes E2 82 AC.
void append_utf8(std::string& out, char32_t code_point)
{
    auto const put = [&out](char32_t byte) { out.push_back(static_cast<char>(byte)); };
    if (code_point < 0x80) {
        put(code_point);
    } else if (code_point < 0x800) {
        put(0xC0 | (code_point >> 6));
        put(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        put(0xE0 | (code_point >> 12));
        put(0x80 | ((code_point >> 6) & 0x3F));
        put(0x80 | (code_point & 0x3F));
    } else {
        put(0xF0 | (code_point >> 18));
        put(0x80 | ((code_point >> 12) & 0x3F));
        put(0x80 | ((code_point >> 6) & 0x3F));
        put(0x80 | (code_point & 0x3F));
    }
}

} // namespace orvanta
