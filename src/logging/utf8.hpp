#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvanta {

inline constexpr char32_t replacement_character = 0xFFFD;

// Decodes the code point that starts at `pos` and moves `pos` past it. A byte that does not start a
// well-formed sequence (overlong forms, surrogates and values past U+10FFFF included) decodes as U+FFFD
// and uses up that one byte, so decoding always moves forward.
char32_t next_code_point(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t code_point);

} // namespace orvanta
