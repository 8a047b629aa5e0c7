#pragma once

// UTF-8 as the Unicode standard defines it well-formed (its table 3-7: no overlong forms, no
// surrogates, nothing past U+10FFFF), in one place: decoding with replacement for the log and the
// texts it cleans, and a streaming check for files read in pieces.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvanta {

inline constexpr char32_t replacement_character = 0xFFFD;

// Decodes the code point that starts at `pos` and moves `pos` past it. A byte that does not start a
// well-formed sequence decodes as U+FFFD and uses up that one byte, so decoding always moves forward.
char32_t next_code_point(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t code_point);

// The text with every byte that does not start a well-formed sequence replaced by U+FFFD (a lossy
// conversion, for outside bytes that are shown as text: a file name, another program's output).
std::string replace_invalid_utf8(std::string_view bytes);

// Checks that a byte stream is well-formed UTF-8 while it arrives in pieces; a sequence may be cut
// between two pieces.
class Utf8Checker {
public:
    // False once the bytes so far cannot be the start of well-formed UTF-8.
    bool feed(std::string_view piece);
    // False when the stream ended inside a sequence, or failed earlier.
    bool finish() const { return ok_ && pending_size_ == 0; }

private:
    bool ok_ = true;
    unsigned char pending_[4] = {};
    std::size_t pending_size_ = 0;
};

bool is_valid_utf8(std::string_view text);

} // namespace orvanta
