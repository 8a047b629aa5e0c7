/*
 * Decodes minisign public keys and signatures and checks a message against them with libsodium.
 * Both parsers undo two layers of base64: the outer one gives the minisign file's text, and the
 * lines inside that hold base64 of their own. They check line count, prefixes and byte lengths
 * before copying into fixed arrays. verify_minisign then needs two signatures to hold, one over
 * the message and one over the first signature with its trusted comment. The comment's fields may
 * be relied on only after that has succeeded.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace orvanta::updater {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// Wrapped base64 (line breaks, stray blanks) is tolerated; anything else that is not base64, or
// missing padding, is not.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text)
{
    // Four characters give three bytes, and the extra three cover an incomplete last group: 56
    // characters reserve 45 bytes, of which a 42-byte key line uses 42.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    char const* end = nullptr;
    // Given an end pointer, sodium stops at the first foreign character and still reports success,
    // so only the comparison of end with the text's end catches trailing rubbish.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

// The views point into `text`, which must outlive them. A final newline adds no line: "a\nb\n"
// gives two, while "a\nb\n\n" gives three, the last one empty.
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto const at = text.find('\n');
        // Without a newline, `at` is npos and substr takes the whole rest.
        auto line = text.substr(0, at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (at == std::string_view::npos)
            break;
        text.remove_prefix(at + 1);
    }
    return lines;
}

// A view, not a copy: it is valid only as long as `bytes` is left unchanged.
std::string_view as_text(std::vector<std::uint8_t> const& bytes)
{
    return {reinterpret_cast<char const*>(bytes.data()), bytes.size()};
}

bool ensure_sodium()
{
    // Safe to call again and from several threads; it answers 1 once initialised.
    return sodium_init() >= 0;
}

Error bad_key(std::string detail)
{
    return make_error("The built-in update key is not a valid minisign public key.", std::move(detail));
}

Error bad_signature_text(std::string detail)
{
    return make_error("The update's signature is not a valid minisign signature.", std::move(detail));
}

} // namespace

std::optional<std::string_view> trusted_comment_field(std::string_view comment, std::string_view name)
{
    while (true) {
        auto const end = comment.find('\t');
        auto const field = comment.substr(0, end);
        // The character after the name must be the colon, so "file" does not match "filename:x".
        // The size test keeps that index in range, and "version:" yields an empty value rather
        // than none.
        if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':')
            return field.substr(name.size() + 1);
        if (end == std::string_view::npos)
            return std::nullopt;
        comment.remove_prefix(end + 1);
    }
}

// The bytes 01 02 03 04 05 06 07 08 print as "0807060504030201": last byte first, high half of
// each byte before the low one.
std::string key_id_text(std::array<std::uint8_t, 8> const& key_id)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // Stored little-endian; minisign prints the number.
    for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) {
        text += digits[*it >> 4];
        text += digits[*it & 0x0F];
    }
    return text;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_text)
{
    if (!ensure_sodium())
        return make_error("The signature library could not be initialised.");
    auto const file = decode_base64(base64_text);
    if (!file)
        return bad_key("not base64");
    auto const lines = lines_of(as_text(*file));
    // The count is exact: one final newline is accepted, a blank line after it is not.
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix))
        return bad_key("expected a comment line and a key line");
    auto const key_line = decode_base64(lines[1]);
    // Two algorithm bytes, eight of key id and 32 of key. The fixed size is what keeps the
    // indexing and copies below within bounds.
    if (!key_line || key_line->size() != 2 + 8 + 32)
        return bad_key("the key line does not hold 42 bytes");
    if ((*key_line)[0] != 'E' || (*key_line)[1] != 'd')
        return bad_key("not an Ed25519 key");

    MinisignPublicKey key;
    std::copy_n(key_line->begin() + 2, 8, key.key_id.begin());
    std::copy_n(key_line->begin() + 10, 32, key.key.begin());
    return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view base64_text)
{
    if (!ensure_sodium())
        return make_error("The signature library could not be initialised.");
    auto const file = decode_base64(base64_text);
    if (!file)
        return bad_signature_text("not base64");
    auto const lines = lines_of(as_text(*file));
    // The second and fourth lines carry no prefix; they are checked by decoding them and measuring
    // the result.
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return bad_signature_text(
            "expected four lines: comment, signature, trusted comment, global signature");

    auto const signature_line = decode_base64(lines[1]);
    // Same layout as a key line, with a 64-byte signature from offset 10 in place of the key.
    if (!signature_line || signature_line->size() != 2 + 8 + 64)
        return bad_signature_text("the signature line does not hold 74 bytes");
    auto const global_line = decode_base64(lines[3]);
    if (!global_line || global_line->size() != 64)
        return bad_signature_text("the global signature does not hold 64 bytes");

    MinisignSignature signature;
    // The two forms differ only in the case of the second letter, so the comparison must stay
    // case-sensitive.
    std::string_view const algorithm = as_text(*signature_line).substr(0, 2);
    if (algorithm == "ED")
        signature.prehashed = true;
    else if (algorithm != "Ed")
        return bad_signature_text("unknown signature algorithm");
    std::copy_n(signature_line->begin() + 2, 8, signature.key_id.begin());
    std::copy_n(signature_line->begin() + 10, 64, signature.signature.begin());
    // Stored without its prefix, because the global signature is computed over the text after it;
    // keeping the prefix would make verify_minisign fail.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    std::copy_n(global_line->begin(), 64, signature.global_signature.begin());
    return signature;
}

// Succeeds only when both signatures verify under the same key; the first failure ends the check.
Result<void> verify_minisign(MinisignPublicKey const& key, MinisignSignature const& signature,
                             std::span<std::uint8_t const> message)
{
    if (!ensure_sodium())
        return make_error("The signature library could not be initialised.");
    // Comparing ids first gives a wrong key its own message instead of a plain mismatch. Equal ids
    // prove nothing yet; the signatures below do.
    if (signature.key_id != key.key_id)
        return make_error("The update is signed with a key that this program does not trust.",
                          "signature key id " + key_id_text(signature.key_id) + ", trusted key id " +
                              key_id_text(key.key_id));

    int verified = 0;
    if (signature.prehashed) {
        // The maximum size is 64 bytes, the 512-bit hash that the prehashed form signs. The null
        // key of length 0 makes it a plain, unkeyed hash.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, digest.size());
        crypto_generichash_update(&state, message.data(), message.size());
        crypto_generichash_final(&state, digest.data(), digest.size());
        verified = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                               key.key.data());
    } else {
        verified = crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                               key.key.data());
    }
    // libsodium answers 0 for a valid signature and -1 otherwise.
    if (verified != 0)
        return make_error("The update's signature does not match the downloaded file.",
                          "file signature did not verify");

    // The order is part of what was signed: the 64 signature bytes first, then the comment, with
    // nothing between them.
    std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                          signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                    global_message.size(), key.key.data()) != 0)
        return make_error("The update's signature does not match the downloaded file.",
                          "global signature over the trusted comment did not verify");
    return {};
}

} // namespace orvanta::updater
