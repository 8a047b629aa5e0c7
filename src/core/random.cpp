/*
 * Draws random bytes from the system and formats them as UUID text. Both UUID functions fill a
 * buffer first and pass 16 bytes per id to the same formatter.
 */
#include "core/random.hpp"

#include "core/os_error.hpp"
#include "core/panic.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <sys/random.h>

namespace orvanta {

void fill_os_random(std::span<std::uint8_t> out)
{
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked, above all for large requests, so the loop goes
    // on from what is filled. An empty buffer makes no call.
    while (filled < out.size()) {
        ssize_t const got = getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            panic("the operating system's random source failed: " + os_error_text(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
}

namespace {

std::string uuid_v4_text(std::span<std::uint8_t const, 16> random)
{
    std::array<std::uint8_t, 16> bytes{};
    std::copy(random.begin(), random.end(), bytes.begin());
    // The high bits are overwritten and the rest stay random: 0xAB in byte 6 becomes 0x4B, and
    // 0xFF in byte 8 becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before these bytes give groups of 8-4-4-4-12 digits: 32 digits and 4 hyphens,
        // the 36 reserved above.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += hex[bytes[i] >> 4];
        text += hex[bytes[i] & 0x0F];
    }
    return text;
}

} // namespace

std::string new_uuid_v4()
{
    std::array<std::uint8_t, 16> bytes{};
    fill_os_random(bytes);
    return uuid_v4_text(bytes);
}

std::vector<std::string> new_uuids_v4(std::size_t count)
{
    std::vector<std::uint8_t> bytes(count * 16);
    fill_os_random(bytes);
    std::vector<std::string> ids;
    ids.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        ids.push_back(uuid_v4_text(std::span<std::uint8_t const, 16>(bytes.data() + 16 * i, 16)));
    return ids;
}

} // namespace orvanta
