/*
 * Decodes, encodes and validates UTF-8. Both the decoder and the streaming checker rest on
 * check_sequence, which judges the sequence at the front of a buffer as complete, cut short or
 * invalid. The decoder treats the last two alike and substitutes a replacement character, while
 * the checker holds a cut sequence back until the next piece arrives. The checker therefore needs
 * its pieces in stream order, and finish after the last one.
 */
#include "core/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace orvanta {

namespace {

enum class Sequence { Complete, Incomplete, Invalid };

// The well-formed byte sequences of the Unicode standard (its table 3-7): the second byte's range
// depends on the lead byte, every later byte is 80..BF.
Sequence check_sequence(unsigned char const* bytes, std::size_t available, std::size_t& length)
{
    // Read without a length check, so callers must offer at least one byte.
    unsigned char const lead = bytes[0];
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        length = 1;
        return Sequence::Complete;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0, a second byte below A0 would spell a value under 0x800, which fits in two
        // bytes; after ED, one above 9F would spell a surrogate.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0, a second byte below 90 would spell a value under 0x10000; after F4, one above
        // 8F would pass U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return Sequence::Invalid;
    }
    // The bytes at hand are checked before the sequence is called cut short: E0 80 is invalid at
    // once, whatever follows.
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= available)
            return Sequence::Incomplete;
        unsigned char const b = bytes[i];
        if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF))
            return Sequence::Invalid;
    }
    return Sequence::Complete;
}

bool all_ascii(unsigned char const* bytes)
{
    std::uint64_t word = 0;
    // Copied because the bytes may not be aligned for a 64-bit read. Byte order does not matter,
    // as the mask tests the top bit of every byte.
    std::memcpy(&word, bytes, sizeof word);
    return (word & 0x8080808080808080ULL) == 0;
}

} // namespace

char32_t next_code_point(std::string_view text, std::size_t& pos)
{
    auto const* bytes = reinterpret_cast<unsigned char const*>(text.data()) + pos;
    std::size_t length = 0;
    if (check_sequence(bytes, text.size() - pos, length) != Sequence::Complete) {
        // A sequence cut off by the end of the text lands here too, one byte at a time: a final E2
        // 82 gives two replacement characters.
        ++pos;
        return replacement_character;
    }
    // The lead byte keeps 7, 5, 4 or 3 bits of the value; every later byte adds 6.
    char32_t value = length == 1 ? bytes[0] : bytes[0] & (0xFFu >> (length + 1));
    // For E2 82 AC the lead leaves 0x2, then 82 makes it 0x82 and AC makes it 0x20AC.
    for (std::size_t i = 1; i < length; ++i)
        value = (value << 6) | (bytes[i] & 0x3Fu);
    pos += length;
    return value;
}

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

bool Utf8Checker::feed(std::string_view piece)
{
    if (!ok_)
        return false;
    auto const* bytes = reinterpret_cast<unsigned char const*>(piece.data());
    std::size_t const size = piece.size();
    std::size_t pos = 0;

    // Complete the sequence the previous piece ended inside.
    while (pending_size_ > 0 && pos < size) {
        // Four bytes are enough room: by the fourth, check_sequence has answered complete or
        // invalid, and either ends the pending sequence.
        pending_[pending_size_++] = bytes[pos++];
        std::size_t length = 0;
        switch (check_sequence(pending_, pending_size_, length)) {
        case Sequence::Invalid:
            ok_ = false;
            return false;
        case Sequence::Complete:
            pending_size_ = 0;
            break;
        case Sequence::Incomplete:
            break;
        }
    }

    while (pos < size) {
        if (pos + 8 <= size && all_ascii(bytes + pos)) {
            pos += 8;
            continue;
        }
        std::size_t length = 0;
        switch (check_sequence(bytes + pos, size - pos, length)) {
        case Sequence::Invalid:
            ok_ = false;
            return false;
        case Sequence::Incomplete:
            // At most three bytes are left here, since a sequence is four bytes long at most.
            pending_size_ = size - pos;
            std::memcpy(pending_, bytes + pos, pending_size_);
            return true;
        case Sequence::Complete:
            pos += length;
            break;
        }
    }
    return true;
}

std::string replace_invalid_utf8(std::string_view bytes)
{
    std::string text;
    // Only a first estimate: a replaced byte grows to three.
    text.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();)
        append_utf8(text, next_code_point(bytes, pos));
    return text;
}

bool is_valid_utf8(std::string_view text)
{
    Utf8Checker checker;
    return checker.feed(text) && checker.finish();
}

} // namespace orvanta
