/*
 * Checks the chain that protects the database key: a secret and a salt give a derived key, that
 * key seals the database key under a new nonce, and unwrapping reverses this from the base64
 * fields of a bootstrap record. The tests go up the chain in that order, first derivation against
 * libsodium, then sealing and opening with fixed keys, then whole records wrapped under a password
 * and a backup code. Failures are told apart by their message, so the tests also fix which step
 * reports which error.
 */
#include "core/base64.hpp"
#include "bootstrap/key_wrapping.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

using namespace orvanta;

namespace {

// Fixed so that derivations can be repeated and compared. Its 16 bytes are also the salt length
// that libsodium's crypto_pwhash requires.
std::vector<std::uint8_t> const salt16 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

SecretBytes secret(std::string_view text)
{
    return SecretBytes::copy_of(text);
}

// Keys with known bytes skip the slow derivation where only sealing is under test. Different fill
// values give different keys.
SecretBytes fixed_key(std::uint8_t fill)
{
    SecretBytes key(32);
    std::fill(key.data(), key.data() + key.size(), fill);
    return key;
}

// A file whose two wrappings open with "correct horse" and "ORVA-CODE".
struct WrappedFile {
    // Drawn anew for each instance, and initialized before the constructor body runs, which seals
    // it twice.
    SecretBytes db_key = random_secret(database_key_bytes);
    BootstrapFile file;

    WrappedFile()
    {
        // Each secret has its own salt and derived key, yet both seal the same database key, so
        // either secret alone recovers it. The optional encrypted_backup_code fields stay unset
        // because unwrapping does not need them.
        auto const password_salt = random_salt();
        auto const code_salt = random_salt();
        auto const password_key = derive_key(secret("correct horse"), password_salt).value();
        auto const code_key = derive_key(secret("ORVA-CODE"), code_salt).value();
        auto const by_password = seal_with_new_nonce(password_key, db_key.span()).value();
        auto const by_code = seal_with_new_nonce(code_key, db_key.span()).value();
        file.password_salt = encode_base64(password_salt);
        file.backup_code_salt = encode_base64(code_salt);
        file.password_encrypted_db_key = encode_base64(by_password.ciphertext);
        file.password_encrypted_db_key_nonce = encode_base64(by_password.nonce);
        file.backup_code_encrypted_db_key = encode_base64(by_code.ciphertext);
        file.backup_code_encrypted_db_key_nonce = encode_base64(by_code.nonce);
    }
};

} // namespace

TEST(KeyDerivation, MatchesAnIndependentArgon2idAtTheVaultParameters)
{
    // libsodium carries its own Argon2id (always one lane, version 0x13); agreeing with it pins the
    // memory, the passes and the version.
    ASSERT_GE(sodium_init(), 0);
    // The empty text and the one with non-ASCII letters show that no length minimum applies and
    // that the UTF-8 bytes are hashed as they stand.
    for (std::string_view text : {"correct horse", "", "ORVA-ABCD-EFGH-IJKL-MNOP-QRST", "pässwörd"}) {
        SCOPED_TRACE(text);
        auto const derived = derive_key(secret(text), salt16);
        ASSERT_TRUE(derived.ok()) << derived.error().message;
        std::array<std::uint8_t, 32> expected{};
        // The memory limit is in bytes here while the constant counts KiB, hence the factor of
        // 1024. A nonzero return means that nothing was derived, for instance for lack of memory,
        // so the comparison would be meaningless.
        ASSERT_EQ(crypto_pwhash(expected.data(), expected.size(), text.data(), text.size(), salt16.data(),
                                argon2_passes, std::size_t{argon2_memory_kib} * 1024,
                                crypto_pwhash_ALG_ARGON2ID13),
                  0);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), derived->data()));
    }
}

TEST(KeyDerivation, UsesTheExactBytesAndAnySaltOfEightOrMore)
{
    auto const base = derive_key(secret("Secret"), salt16).value();
    // Case and outer spaces count: nothing is trimmed or folded before hashing. Deriving the
    // original again afterwards shows that the differences come from the text and not from chance.
    for (std::string_view other : {"secret", "Secret ", " Secret", "SECRET"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(derive_key(secret(other), salt16).value() == base);
    }
    EXPECT_TRUE(derive_key(secret("Secret"), salt16).value() == base);

    // Eight bytes is the shortest salt accepted and seven is refused, so the two vectors sit on
    // either side of the limit.
    std::vector<std::uint8_t> const eight(8, 7);
    EXPECT_TRUE(derive_key(secret("Secret"), eight).ok());
    std::vector<std::uint8_t> const seven(7, 7);
    auto const short_salt = derive_key(secret("Secret"), seven);
    ASSERT_FALSE(short_salt.ok());
    EXPECT_EQ(short_salt.error().message, "Argon2 error: Salt is too short");
}

TEST(Sealing, DrawsANewNonceEveryTimeAndOpensWithTheSameKey)
{
    auto const key = fixed_key(0x42);
    // 29 is not a multiple of the AES block size, so the size check below also shows that no
    // padding is added: the sealed value is the plaintext's length plus the tag.
    std::vector<std::uint8_t> const plaintext(29, 'A');
    auto const first = seal_with_new_nonce(key, plaintext).value();
    auto const second = seal_with_new_nonce(key, plaintext).value();
    EXPECT_EQ(first.ciphertext.size(), 29u + tag_bytes);
    EXPECT_NE(first.nonce, second.nonce);
    EXPECT_NE(first.ciphertext, second.ciphertext);

    auto const opened = open_sealed(key, first.ciphertext, first.nonce, "prefix: ");
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    EXPECT_EQ(opened->view(), std::string(29, 'A'));
}

TEST(Sealing, RefusesWrongKeysDamageShortValuesAndOddNonces)
{
    auto const key = fixed_key(0x42);
    auto const db_key = fixed_key(0x07);
    auto const sealed = seal_with_new_nonce(key, db_key.span()).value();
    // 32 bytes of key and a 16-byte tag, so bytes 0 to 31 are ciphertext and 32 to 47 are the tag.
    // The cases below flip byte 3 for the one and byte 47 for the other.
    ASSERT_EQ(sealed.ciphertext.size(), 48u);
    // The untouched value must open first; otherwise the refusals below would prove nothing.
    ASSERT_TRUE(open_db_key(key, sealed.ciphertext, sealed.nonce).value() == db_key);

    // Takes its bytes by value, so the sealed original stays whole for the other cases.
    auto flipped = [](std::vector<std::uint8_t> bytes, std::size_t at) {
        bytes[at] ^= 0x01;
        return bytes;
    };
    std::vector<std::uint8_t> const nonce(sealed.nonce.begin(), sealed.nonce.end());
    std::vector<std::uint8_t> const nonce11(nonce.begin(), nonce.end() - 1);
    auto nonce13 = nonce;
    nonce13.push_back(0);
    struct Case {
        char const* name;
        SecretBytes key;
        std::vector<std::uint8_t> sealed;
        std::vector<std::uint8_t> nonce;
    };
    // Each case departs from the good input in one respect. The 15-byte value cannot even hold a
    // tag, and the 11- and 13-byte nonces lie on either side of the accepted 12; these must come
    // back as errors like the rest.
    Case cases[] = {
        {"wrong key", fixed_key(0x43), sealed.ciphertext, nonce},
        {"damaged ciphertext", fixed_key(0x42), flipped(sealed.ciphertext, 3), nonce},
        {"damaged tag", fixed_key(0x42), flipped(sealed.ciphertext, 47), nonce},
        {"other nonce", fixed_key(0x42), sealed.ciphertext, flipped(nonce, 0)},
        {"shorter than the tag", fixed_key(0x42), std::vector<std::uint8_t>(15, 0), nonce},
        {"empty", fixed_key(0x42), {}, nonce},
        {"11-byte nonce", fixed_key(0x42), sealed.ciphertext, nonce11},
        {"13-byte nonce", fixed_key(0x42), sealed.ciphertext, nonce13},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const opened = open_db_key(c.key, c.sealed, c.nonce);
        ASSERT_FALSE(opened.ok());
        EXPECT_TRUE(opened.error().message.starts_with(decryption_failed_prefix)) << opened.error().message;
    }

    // A key of the wrong length fails while the cipher is set up, before any decryption, and so
    // has its own prefix.
    auto const bad_key = open_db_key(SecretBytes(16), sealed.ciphertext, sealed.nonce);
    ASSERT_FALSE(bad_key.ok());
    EXPECT_TRUE(bad_key.error().message.starts_with("AES init error: ")) << bad_key.error().message;
}

TEST(Sealing, OpensOnlyA32ByteDatabaseKey)
{
    auto const key = fixed_key(0x42);
    // Sealing accepts any length, and these values decrypt correctly with the right key. Only the
    // check of the plaintext's length afterwards refuses them, which is why the message differs
    // from a failed decryption.
    for (std::size_t size : {0u, 31u, 33u}) {
        SCOPED_TRACE(size);
        auto const sealed = seal_with_new_nonce(key, std::vector<std::uint8_t>(size, 9)).value();
        auto const opened = open_db_key(key, sealed.ciphertext, sealed.nonce);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().message, "Decrypted key has wrong length");
    }
}

TEST(Unwrapping, OpensEachWrappingOnlyWithItsOwnExactSecret)
{
    WrappedFile const wrapped;
    EXPECT_TRUE(unwrap_db_key(wrapped.file, Wrapping::Password, secret("correct horse")).value() ==
                wrapped.db_key);
    EXPECT_TRUE(unwrap_db_key(wrapped.file, Wrapping::BackupCode, secret("ORVA-CODE")).value() ==
                wrapped.db_key);

    struct Case {
        Wrapping wrapping;
        char const* secret;
    };
    // Near misses in case and spacing, and each secret tried on the other's wrapping. All derive a
    // key without trouble and fail only when the sealed value is opened.
    for (auto const& c :
         {Case{Wrapping::Password, "Correct horse"}, Case{Wrapping::Password, "correct horse "},
          Case{Wrapping::Password, "ORVA-CODE"}, Case{Wrapping::BackupCode, "orva-code"},
          Case{Wrapping::BackupCode, "correct horse"}}) {
        SCOPED_TRACE(c.secret);
        auto const opened = unwrap_db_key(wrapped.file, c.wrapping, secret(c.secret));
        ASSERT_FALSE(opened.ok());
        EXPECT_TRUE(opened.error().message.starts_with(decryption_failed_prefix)) << opened.error().message;
    }
}

TEST(Unwrapping, RefusesFieldsThatAreNotCanonicalBase64)
{
    WrappedFile const wrapped;
    auto unpadded = wrapped.file;
    // A 16-byte salt encodes to 24 characters, the last two being padding, so cutting to 22
    // removes just the padding and leaves the data characters whole.
    unpadded.password_salt.resize(22);
    auto broken = wrapped.file;
    // A line break inside the text must be refused, not skipped as lenient decoders do.
    broken.password_encrypted_db_key.insert(10, "\n");
    auto swapped = wrapped.file;
    // Both salts are still valid base64, so decoding succeeds. The password then gives a different
    // key, and the error comes from decryption instead.
    std::swap(swapped.password_salt, swapped.backup_code_salt);
    for (auto const* file : {&unpadded, &broken}) {
        auto const opened = unwrap_db_key(*file, Wrapping::Password, secret("correct horse"));
        ASSERT_FALSE(opened.ok());
        EXPECT_TRUE(opened.error().message.starts_with("Base64 decode error: ")) << opened.error().message;
    }
    auto const opened = unwrap_db_key(swapped, Wrapping::Password, secret("correct horse"));
    ASSERT_FALSE(opened.ok());
    EXPECT_TRUE(opened.error().message.starts_with(decryption_failed_prefix));
}
