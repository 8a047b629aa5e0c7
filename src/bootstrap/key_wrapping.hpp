#pragma once

// Wrapping keys and sealed values. A wrapping key comes from Argon2id over a secret text (the master
// password or the backup code) and a salt; values are sealed with AES-256-GCM under a fresh random nonce,
// so a wrong key and damage are both caught by the tag.

#include "bootstrap/bootstrap_file.hpp"
#include "core/result.hpp"
#include "core/secret_bytes.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orvanta {

inline constexpr std::size_t wrapping_key_bytes = 32;
inline constexpr std::size_t database_key_bytes = 32;
inline constexpr std::size_t salt_bytes = 16;
inline constexpr std::size_t nonce_bytes = 12;
inline constexpr std::size_t tag_bytes = 16;

// Argon2id, version 0x13.
inline constexpr std::uint32_t argon2_memory_kib = 19456;
inline constexpr std::uint32_t argon2_passes = 2;
inline constexpr std::uint32_t argon2_lanes = 1;

// The prefix of every failure to open the database key; a wrong secret, a swapped salt or nonce and
// damage all read the same.
inline constexpr char const* decryption_failed_prefix =
    "Decryption failed — wrong password or corrupted data: ";
inline constexpr char const* backup_code_decryption_failed_prefix = "Failed to decrypt backup code: ";

struct SealedValue {
    std::vector<std::uint8_t> ciphertext; // the encrypted bytes followed by the 16-byte tag
    std::array<std::uint8_t, nonce_bytes> nonce{};
};

enum class Wrapping { Password, BackupCode };

// The secret's exact bytes go in: no trimming, case folding or normalisation. Errors read
// "Argon2 error: {reason}".
Result<SecretBytes> derive_key(SecretBytes const& secret, std::span<std::uint8_t const> salt);

// Seals under a nonce drawn for this call alone. Errors read "AES init error: {reason}" or
// "Encryption error: {reason}".
Result<SealedValue> seal_with_new_nonce(SecretBytes const& key, std::span<std::uint8_t const> plaintext);

// Opens a sealed value. A nonce that is not 12 bytes, a value shorter than its tag, a wrong key and
// damage are answered as `failure_prefix` followed by the reason; a cipher that cannot be set up as
// "AES init error: {reason}". The plaintext is handed out in wiped-on-release memory.
Result<SecretBytes> open_sealed(SecretBytes const& key, std::span<std::uint8_t const> sealed,
                                std::span<std::uint8_t const> nonce, std::string_view failure_prefix);

// open_sealed with the database key's texts, and "Decrypted key has wrong length" unless exactly 32 bytes
// come out.
Result<SecretBytes> open_db_key(SecretBytes const& key, std::span<std::uint8_t const> sealed,
                                std::span<std::uint8_t const> nonce);

// Decodes the wrapping's salt, derives its key from `secret` and opens the database key with it.
Result<SecretBytes> unwrap_db_key(BootstrapFile const& file, Wrapping wrapping, SecretBytes const& secret);

// The same over a fresh read of bootstrap_path().
Result<SecretBytes> unwrap_db_key(Wrapping wrapping, SecretBytes const& secret);

// Secure random bytes in wiped-on-release memory (database keys) or plain (salts).
SecretBytes random_secret(std::size_t size);
std::array<std::uint8_t, salt_bytes> random_salt();

} // namespace orvanta
