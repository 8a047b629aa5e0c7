#pragma once

#include "core/secret_bytes.hpp"

#include <cstddef>
#include <string_view>

namespace orvanta {

// "ORVA" and five groups of four symbols, joined by hyphens.
inline constexpr std::size_t backup_code_length = 29;
inline constexpr std::string_view backup_code_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// A new backup code: 20 symbols drawn uniformly (no modulo bias) from the secure random generator, about
// 103 bits. Returned in wiped-on-release memory, as it unlocks the database on its own.
SecretBytes generate_backup_code();

} // namespace orvanta
