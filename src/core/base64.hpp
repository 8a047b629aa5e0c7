#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// Standard base64 (RFC 4648 section 4) with "=" padding.
std::string encode_base64(std::span<std::uint8_t const> bytes);

// Accepts only the canonical form encode_base64 writes: the standard alphabet, full padding, zero
// trailing bits and nothing else (no white space, no URL-safe symbols). Stored fields are read with
// this, so a damaged or hand-edited field is refused instead of being read as something else.
// Errors read "Base64 decode error: {reason}".
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

} // namespace orvanta
