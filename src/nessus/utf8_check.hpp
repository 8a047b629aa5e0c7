#pragma once

#include <cstddef>
#include <string_view>

namespace orvanta {

// Checks that a byte stream is well-formed UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF) while it arrives in pieces; a sequence may be cut between two pieces.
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
