#include "core/base64.hpp"

#include <sodium.h>

namespace orvanta {
namespace {

bool in_alphabet(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// libsodium only says no; this names the first thing that is wrong, for the log and the page.
std::string rejection_reason(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        if (!in_alphabet(c) && c != '=')
            return "invalid symbol " + std::to_string(static_cast<unsigned char>(c)) + " at offset " +
                   std::to_string(i);
    }
    if (text.size() % 4 != 0)
        return "invalid length " + std::to_string(text.size()) + " (padding missing or extra symbols)";
    auto const first_pad = text.find('=');
    if (first_pad != std::string_view::npos && first_pad < text.size() - 2)
        return "invalid padding at offset " + std::to_string(first_pad);
    if (first_pad != std::string_view::npos && text.back() != '=')
        return "invalid padding at offset " + std::to_string(first_pad);
    return "non-zero trailing bits in the last symbol";
}

} // namespace

std::string encode_base64(std::span<std::uint8_t const> bytes)
{
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.pop_back(); // the terminating NUL that the length above counts
    return text;
}

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text)
{
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    char const* end = nullptr;
    // With `end` given, libsodium stops quietly at the first symbol it cannot use; requiring that it
    // used up the whole text makes trailing or embedded strangers an error.
    int const status = sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr,
                                         &length, &end, sodium_base64_VARIANT_ORIGINAL);
    if (status != 0 || end != text.data() + text.size())
        return Error("Base64 decode error: " + rejection_reason(text));
    bytes.resize(length);
    return bytes;
}

} // namespace orvanta
