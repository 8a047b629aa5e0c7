/*
 * Derives wrapping keys from secrets with Argon2id, and seals or opens byte strings with
 * AES-256-GCM through OpenSSL. A sealed value is the ciphertext with its tag at the end, and the
 * nonce travels separately; sealing and opening both depend on that layout. Unwrapping the
 * database key decodes the salt, derives the key, opens the sealed value and checks the length,
 * stopping at the first failure. OpenSSL's per-thread error queue is shared state: gcm_context
 * empties it first, so a reason read later belongs to the current operation.
 */
#include "bootstrap/key_wrapping.hpp"

#include "core/base64.hpp"
#include "core/random.hpp"

#include <argon2.h>
#include <memory>
#include <openssl/err.h>
#include <openssl/evp.h>

namespace orvanta {
namespace {

// Owning the context through this deleter frees it on the early error returns too.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// The newest OpenSSL error on this thread, or `fallback` when the failing call queued none (a GCM tag
// mismatch, for one, is reported only by the return value).
std::string openssl_reason(char const* fallback)
{
    // ERR_get_error takes one entry off the queue and the clear drops the rest, so none of them
    // can colour the text of a later failure.
    unsigned long const code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return fallback;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

Error init_error(char const* fallback)
{
    return Error("AES init error: " + openssl_reason(fallback));
}

// Sets up AES-256-GCM for one direction with the key and a 12-byte nonce (the mode's default length).
Result<CipherContext> gcm_context(SecretBytes const& key, std::span<std::uint8_t const> nonce, bool encrypt)
{
    // An entry left by some earlier OpenSSL call on this thread would otherwise be reported as the
    // reason for a failure here.
    ERR_clear_error();
    // The init call receives a bare pointer and reads 32 bytes from it, so a shorter key would be
    // read past its end.
    if (key.size() != wrapping_key_bytes)
        return Error("AES init error: the key must be 32 bytes, not " + std::to_string(key.size()));
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        return init_error("cannot allocate a cipher context");
    // The nonce is also a bare pointer and must hold 12 bytes. That is not tested here:
    // open_sealed tests it beforehand, and seal_with_new_nonce passes an array of that size.
    int const ok =
        encrypt ? EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data())
                : EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data());
    if (ok != 1)
        return init_error("cannot set up AES-256-GCM");
    return context;
}

int int_size(std::size_t size)
{
    return static_cast<int>(size);
}

} // namespace

Result<SecretBytes> derive_key(SecretBytes const& secret, std::span<std::uint8_t const> salt)
{
    SecretBytes key(wrapping_key_bytes);
    // The cost settings are part of the result. Changing the passes, the memory or the lanes gives
    // another key for the same secret and salt, and values sealed before would no longer open. A
    // salt below the library's minimum of 8 bytes comes back as an error status.
    int const status = argon2id_hash_raw(argon2_passes, argon2_memory_kib, argon2_lanes, secret.data(),
                                         secret.size(), salt.data(), salt.size(), key.data(), key.size());
    if (status != ARGON2_OK)
        return Error(std::string("Argon2 error: ") + argon2_error_message(status));
    return key;
}

Result<SealedValue> seal_with_new_nonce(SecretBytes const& key, std::span<std::uint8_t const> plaintext)
{
    SealedValue sealed;
    // Never reused: every sealing, a re-sealing of the same plaintext included, draws its own nonce.
    fill_os_random(sealed.nonce);
    auto context = TRY(gcm_context(key, sealed.nonce, true));

    // A 32-byte plaintext gives 48 bytes: the ciphertext at 0 to 31 and the tag from offset 32.
    sealed.ciphertext.resize(plaintext.size() + tag_bytes);
    int written = 0;
    // An empty plaintext skips the update, leaving `written` at 0 and a sealed value that is the
    // tag alone.
    if (!plaintext.empty() && EVP_EncryptUpdate(context.get(), sealed.ciphertext.data(), &written,
                                                plaintext.data(), int_size(plaintext.size())) != 1)
        return Error("Encryption error: " + openssl_reason("encryption failed"));
    int final_written = 0;
    std::uint8_t final_block[16];
    // GCM has no padding, so the final step yields no bytes and final_block is only a place it may
    // write to. Any output, or a count other than the plaintext's size, is treated as failure.
    if (EVP_EncryptFinal_ex(context.get(), final_block, &final_written) != 1 || final_written != 0 ||
        static_cast<std::size_t>(written) != plaintext.size())
        return Error("Encryption error: " + openssl_reason("encryption failed"));
    // The tag exists only once the final step has run, so this call cannot move up.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int_size(tag_bytes),
                            sealed.ciphertext.data() + plaintext.size()) != 1)
        return Error("Encryption error: " + openssl_reason("cannot read the authentication tag"));
    return sealed;
}

Result<SecretBytes> open_sealed(SecretBytes const& key, std::span<std::uint8_t const> sealed,
                                std::span<std::uint8_t const> nonce, std::string_view failure_prefix)
{
    auto failure = [&](std::string const& reason) { return Error(std::string(failure_prefix) + reason); };
    // A nonce of another length would be stretched or cut by the cipher; a stored one that is not 12 bytes
    // is damage and is refused before anything is decrypted.
    if (nonce.size() != nonce_bytes)
        return failure("the stored nonce is " + std::to_string(nonce.size()) + " bytes, not 12");
    auto context = TRY(gcm_context(key, nonce, false));
    // Keeps the subtraction below from wrapping: 10 - 16 in size_t would ask for an enormous
    // buffer.
    if (sealed.size() < tag_bytes)
        return failure("the sealed value is shorter than its 16-byte authentication tag");

    std::size_t const plain_size = sealed.size() - tag_bytes;
    // The update fills this buffer before the tag has been checked. Until the final step succeeds
    // the bytes are unproven, so every failure below returns without handing them out.
    SecretBytes plaintext(plain_size);
    int written = 0;
    if (plain_size > 0 && EVP_DecryptUpdate(context.get(), plaintext.data(), &written, sealed.data(),
                                            int_size(plain_size)) != 1)
        return failure(openssl_reason("decryption failed"));
    // OpenSSL takes the expected tag through a non-const pointer but only reads it.
    std::array<std::uint8_t, tag_bytes> tag{};
    std::copy(sealed.begin() + static_cast<std::ptrdiff_t>(plain_size), sealed.end(), tag.begin());
    // The expected tag has to be in the context before the final step, which compares it with the
    // computed one.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int_size(tag_bytes), tag.data()) != 1)
        return failure(openssl_reason("cannot set the authentication tag"));
    int final_written = 0;
    std::uint8_t final_block[16];
    // A wrong key, a different nonce and altered bytes all show up here, and cannot be told apart.
    if (EVP_DecryptFinal_ex(context.get(), final_block, &final_written) != 1)
        return failure(openssl_reason("authentication tag mismatch"));
    if (static_cast<std::size_t>(written) + static_cast<std::size_t>(final_written) != plain_size)
        return failure("the cipher gave a plaintext of unexpected length");
    return plaintext;
}

Result<SecretBytes> open_db_key(SecretBytes const& key, std::span<std::uint8_t const> sealed,
                                std::span<std::uint8_t const> nonce)
{
    // The plaintext is wiped when it goes out of scope, on the length failure as on success.
    auto plaintext = TRY(open_sealed(key, sealed, nonce, decryption_failed_prefix));
    // A matching tag proves the bytes are those that were sealed, not that they are a database
    // key, so the length is checked on its own.
    if (plaintext.size() != database_key_bytes)
        return Error("Decrypted key has wrong length");
    return plaintext;
}

Result<SecretBytes> unwrap_db_key(BootstrapFile const& file, Wrapping wrapping, SecretBytes const& secret)
{
    // One flag picks the salt, the sealed key and the nonce, as the three belong together: a value
    // from the other wrapping would make the tag fail.
    bool const password = wrapping == Wrapping::Password;
    auto const salt = TRY(decode_base64(password ? file.password_salt : file.backup_code_salt));
    // Derivation runs before the other two fields are decoded, so bad base64 in those is reported
    // only after the cost of Argon2 has been paid.
    auto const wrapping_key = TRY(derive_key(secret, salt));
    auto const sealed =
        TRY(decode_base64(password ? file.password_encrypted_db_key : file.backup_code_encrypted_db_key));
    auto const nonce = TRY(decode_base64(password ? file.password_encrypted_db_key_nonce
                                                  : file.backup_code_encrypted_db_key_nonce));
    return open_db_key(wrapping_key, sealed, nonce);
}

// A bootstrap file that cannot be read or parsed ends the call before any key is derived.
Result<SecretBytes> unwrap_db_key(Wrapping wrapping, SecretBytes const& secret)
{
    auto const file = TRY(read_bootstrap());
    return unwrap_db_key(file, wrapping, secret);
}

// The bytes are drawn straight into the wiped memory, so no plain copy is made on the way.
SecretBytes random_secret(std::size_t size)
{
    SecretBytes secret(size);
    fill_os_random(secret.span());
    return secret;
}

std::array<std::uint8_t, salt_bytes> random_salt()
{
    std::array<std::uint8_t, salt_bytes> salt{};
    fill_os_random(salt);
    return salt;
}

} // namespace orvanta
