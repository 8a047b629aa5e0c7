#pragma once

#include "core/result.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvanta::updater {

// A minisign public key: the 8-byte key id and the Ed25519 key.
struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// A minisign signature file, decoded. `prehashed` is the "ED" form, which signs the BLAKE2b-512 hash
// of the file; the legacy "Ed" form signs the file itself. The global signature covers the signature
// followed by the trusted comment, so the comment cannot be swapped.
struct MinisignSignature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// Both take the base64 text of the whole minisign file (the public-key file's two lines, the
// signature file's four lines), which is how a key or a signature travels in one JSON string.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_text);
Result<MinisignSignature> parse_minisign_signature(std::string_view base64_text);

// The file's signature and the global signature, both under `key`, and the key ids must match.
Result<void> verify_minisign(MinisignPublicKey const& key, MinisignSignature const& signature,
                             std::span<std::uint8_t const> message);

// A field of a trusted comment in minisign's own form, tab-separated "name:value" fields (minisign
// writes "timestamp:1700000000\tfile:orvanta-report\thashed"; a release adds "\tversion:1.2.3"): the
// value of the first field called `name`, nothing when there is none.
std::optional<std::string_view> trusted_comment_field(std::string_view comment, std::string_view name);

// The key id as minisign prints it (16 upper-case hex digits).
std::string key_id_text(std::array<std::uint8_t, 8> const& key_id);

} // namespace orvanta::updater
