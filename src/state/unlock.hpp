#pragma once

#include "core/result.hpp"
#include "core/secret_bytes.hpp"
#include "state/app_state.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace orvanta {

inline constexpr char const* target_state = "orvanta_report_lib::state";
// The database key's length in bytes.
inline constexpr std::size_t database_key_size = 32;
inline constexpr char const* incorrect_database_key_text =
    "Incorrect database encryption key — file may be corrupted or key mismatch";
// What an unlock answers when the file is damaged past its first page: the key has been proven by the
// bootstrap file, and SQLite found a page it cannot read.
inline constexpr char const* damaged_unlock_text =
    "The database could not be opened: the database file is damaged, and part of it cannot be read. The "
    "log has the detail.";

// What an unlock answers when the disk refused a write it needed to read the file with the key (reason
// as disk_refusal gives it): the file keeps what it held, and the unlock works again once the disk takes
// writes.
std::string disk_refused_unlock_text(std::string const& reason);
// The same for a write of the schema, the lookup indexes or the reference rows, each of which is one
// transaction: the refused one is undone whole, those before it stay written (on a new file, the file
// then holds tables under this key), and no row of the user's is touched.
std::string disk_refused_set_up_text(std::string const& reason);

// Applies the 32-byte database key to the open connection, verifies it (unless the file was new),
// creates or migrates the schema, seeds the reference data and marks the state unlocked. The key is
// taken over: every copy is wiped on every path, and only the connection (SQLCipher) keeps it.
//
// The key goes to a freshly opened connection to the same file, which replaces the state's connection
// only once the whole unlock has succeeded: a connection keeps the first key it was given and ignores
// any later one, so keying the old connection again could verify a wrong key against the old keying.
// A failed unlock therefore leaves the state's connection and flag exactly as they were.
Result<void> unlock_database(AppState& state, SecretBytes key);

// The key as lower-case hexadecimal, two digits a byte (64 for a database key), in a buffer that wipes
// itself.
SecretBytes key_to_hex(std::span<std::uint8_t const> key);

// Keys the connection with the raw key and, unless the file holds nothing yet, proves the key by
// reading the schema. A key that cannot read the file answers incorrect_database_key_text, as does a
// damaged first page; a page past the first that is damaged answers damaged_unlock_text, as every later
// step of the unlock does that meets one; a first read that the disk refused (it may have to set up the
// log's index, or roll back a journal) says so instead (disk_refused_unlock_text), as the key may well
// be right.
Result<void> apply_database_key(Database& db, SecretBytes const& key, bool file_is_new);

// Whether the stored `debugMode` setting is "true": no row, or a value that is not text, is false;
// a failed read of the file is the error.
Result<bool> read_debug_mode_setting(Database& db);

} // namespace orvanta
