#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::updater {

// A semantic version (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]). Build metadata is kept for display
// but plays no part in ordering.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease;
    std::string build;

    std::string text() const;
};

// Strict: three numbers without leading zeros, identifiers of [0-9A-Za-z-] only, no empty identifiers,
// no numeric prerelease identifier with a leading zero. A single leading "v" is accepted, since release
// tooling often writes one; it is not part of the version.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence order: a prerelease comes before its release, numeric identifiers compare as numbers and
// before alphanumeric ones, a longer prerelease list wins when all shared identifiers are equal.
std::strong_ordering compare_precedence(SemVer const& a, SemVer const& b);

} // namespace orvanta::updater
