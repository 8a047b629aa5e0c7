#pragma once

// The bootstrap file: the only place the database key persists, wrapped under the master password and
// under the backup code. Everything in it is sealed or public (salts, nonces), so the file itself needs
// no integrity protection; losing it, though, loses the data, hence the careful writes.

#include "core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

inline constexpr char const* bootstrap_file_name = "orvanta.bootstrap";

// Answered by a write that must not replace an existing file.
inline constexpr char const* bootstrap_exists_text =
    "A bootstrap file already exists: it holds the only wrapping of the database key, so it is never "
    "replaced. Unlock with the master password or the backup code instead.";

// The record as the file holds it. Byte strings stay in their base64 form here; each procedure decodes
// the fields it uses when it uses them.
struct BootstrapFile {
    std::uint32_t version = 1;
    std::string password_salt;
    std::string backup_code_salt;
    std::string password_encrypted_db_key;
    std::string backup_code_encrypted_db_key;
    std::string password_encrypted_db_key_nonce;
    std::string backup_code_encrypted_db_key_nonce;
    // Files made elsewhere may lack these two; every file this program writes has them.
    std::optional<std::string> encrypted_backup_code;
    std::optional<std::string> encrypted_backup_code_nonce;

    friend bool operator==(BootstrapFile const&, BootstrapFile const&) = default;
};

// The data folder's bootstrap file, worked out afresh on every call.
std::filesystem::path bootstrap_path();

// Strict reading of the document: the nine known keys each at most once, the seven required ones
// present, `version` any unsigned 32-bit integer, the two optional ones absent or null, other keys
// skipped, nothing but white space after the closing brace. Errors read
// "Failed to parse bootstrap file: {reason}".
Result<BootstrapFile> parse_bootstrap(std::string_view text);

// The file's exact form: two-space indentation, the fields in record order, absent optional fields left
// out, no line break after the closing brace. Errors read "JSON serialize error: {reason}".
Result<std::string> serialize_bootstrap(BootstrapFile const& file);

enum class BootstrapWrite {
    Replace,    // the new document takes the place of the old one in one step
    CreateOnly, // fails with bootstrap_exists_text when anything stands at the path already
};

// Reads and parses the file at `path`. A file that cannot be read (a missing one included) fails with
// "Failed to read bootstrap file: {os error}".
Result<BootstrapFile> read_bootstrap_file(std::filesystem::path const& path);

// Writes the document to a private (0600) temporary file beside `path`, flushes it to disk and moves it
// into place, so a failure at any point leaves the previous file whole. Missing folders are not created.
// Errors read "Failed to write bootstrap file: {os error}".
Result<void> write_bootstrap_file(std::filesystem::path const& path, BootstrapFile const& file,
                                  BootstrapWrite mode = BootstrapWrite::Replace);

// Removes what writes killed between their temporary file and the rename left in `folder` (the
// temporary files beside bootstrap_file_name, nothing else): each may hold the key wrapped under a
// password that was never confirmed. Answers how many were removed.
std::size_t remove_unfinished_bootstrap_writes(std::filesystem::path const& folder);

// The same at bootstrap_path().
Result<BootstrapFile> read_bootstrap();
Result<void> write_bootstrap(BootstrapFile const& file, BootstrapWrite mode = BootstrapWrite::Replace);

} // namespace orvanta
