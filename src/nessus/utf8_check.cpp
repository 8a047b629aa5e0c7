/*
 * Decides whether bytes arriving in pieces form well-formed UTF-8. Each piece first completes the
 * sequence held in pending_, one byte at a time; the rest is scanned in place, eight ASCII bytes
 * at once where possible. A sequence cut off at the end is kept for the next call, so pieces must
 * come in order. A malformed one clears ok_ for good, and only finish() after the last piece
 * catches a truncated end.
 */
#include "nessus/utf8_check.hpp"

#include <cstdint>
#include <cstring>

namespace orvanta {

namespace {

enum class Sequence { Complete, Incomplete, Invalid };

// The well-formed byte sequences of the Unicode standard (its table 3-7): the second byte's range
// depends on the lead byte, every later byte is 80..BF.
Sequence check_sequence(unsigned char const* bytes, std::size_t available, std::size_t& length)
{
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
        // The narrowed second byte refuses overlong forms and surrogates: ED A0 80 would be
        // U+D800, but A0 is above 9F.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return Sequence::Invalid;
    }
    for (std::size_t i = 1; i < length; ++i) {
        // Bytes at hand are checked before running out, so E0 80 is Invalid at once while E0 A0 is
        // Incomplete.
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
    std::memcpy(&word, bytes, sizeof word);
    return (word & 0x8080808080808080ULL) == 0;
}

} // namespace

bool Utf8Checker::feed(std::string_view piece)
{
    if (!ok_)
        return false;
    auto const* bytes = reinterpret_cast<unsigned char const*>(piece.data());
    std::size_t const size = piece.size();
    std::size_t pos = 0;

    // Complete the sequence the previous piece ended inside.
    while (pending_size_ > 0 && pos < size) {
        // Cannot overrun the four bytes: by the fourth, check_sequence answers Complete or
        // Invalid.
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
            pending_size_ = size - pos;
            // At most three bytes remain, and pending_ is free: the loop above emptied it or used
            // up the piece.
            std::memcpy(pending_, bytes + pos, pending_size_);
            return true;
        case Sequence::Complete:
            pos += length;
            break;
        }
    }
    return true;
}

bool is_valid_utf8(std::string_view text)
{
    Utf8Checker checker;
    return checker.feed(text) && checker.finish();
}

} // namespace orvanta
