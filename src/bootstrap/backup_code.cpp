#include "bootstrap/backup_code.hpp"

#include "core/panic.hpp"

#include <sodium.h>

namespace orvanta {
namespace {

void ensure_sodium()
{
    // sodium_init is thread-safe and idempotent; a failure means no secure generator at all.
    static bool const ready = sodium_init() >= 0;
    if (!ready)
        panic("libsodium could not be initialised");
}

} // namespace

SecretBytes generate_backup_code()
{
    ensure_sodium();
    SecretBytes code(backup_code_length);
    std::string_view const prefix = "ORVA";
    std::size_t out = 0;
    for (char c : prefix)
        code.data()[out++] = static_cast<std::uint8_t>(c);
    for (int symbol = 0; symbol < 20; ++symbol) {
        if (symbol % 4 == 0)
            code.data()[out++] = '-';
        // randombytes_uniform rejects the draws that would favour the low indices.
        auto const index = randombytes_uniform(static_cast<std::uint32_t>(backup_code_alphabet.size()));
        code.data()[out++] = static_cast<std::uint8_t>(backup_code_alphabet[index]);
    }
    return code;
}

} // namespace orvanta
