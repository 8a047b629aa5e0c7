#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvanta {

// Fills the buffer from the operating system's random source (getrandom). There is no fallback: a
// failure here means the system cannot give us secure randomness, which nothing can work around.
void fill_os_random(std::span<std::uint8_t> out);

// A random (version 4) UUID in its hyphenated lower-case form.
std::string new_uuid_v4();

// `count` such UUIDs, drawn from the operating system in one request rather than one per id.
std::vector<std::string> new_uuids_v4(std::size_t count);

} // namespace orvanta
