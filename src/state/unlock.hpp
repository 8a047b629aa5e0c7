#pragma once

#include "core/result.hpp"
#include "core/secret_bytes.hpp"
#include "state/app_state.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace orvanta {

inline constexpr char const* target_state = "orvanta_report_lib::state";
inline constexpr char const* incorrect_database_key_text =
    "Incorrect database encryption key — file may be corrupted or key mismatch";

// What an unlock answers when the disk refused a write it needed (reason as disk_refusal gives it). The
// file keeps what it held, and the unlock works again once the disk takes writes.
std::string disk_refused_unlock_text(std::string const& reason);

// Applies the 32-byte database key to the open connection, verifies it (unless the file was new),
// creates or migrates the schema, seeds the reference data, remembers the key and marks the state
// unlocked. The key is taken over: every copy is wiped on every path.
//
// The key goes to a freshly opened connection to the same file, which replaces the state's connection
// only once the whole unlock has succeeded: a connection keeps the first key it was given and ignores
// any later one, so keying the old connection again could verify a wrong key against the old keying.
// A failed unlock therefore leaves the state's connection, key and flag exactly as they were.
Result<void> unlock_database(AppState& state, SecretBytes key);

// The key as lower-case hexadecimal, two digits a byte (64 for a database key), in a buffer that wipes
// itself.
SecretBytes key_to_hex(std::span<std::uint8_t const> key);

// Keys the connection with the raw key and, unless the file holds nothing yet, proves the key by
// reading the schema. A key that cannot read the file answers incorrect_database_key_text; a first read
// that the disk refused (it may have to set up the log's index, or roll back a journal) says so
// instead (disk_refused_unlock_text), as the key may well be right.
Result<void> apply_database_key(Database& db, SecretBytes const& key, bool file_is_new);

// The stored `debugMode` setting; no row is an error as well.
Result<std::string> read_debug_mode_setting(Database& db);

} // namespace orvanta
