/*
 * Parses semantic versions, writes them back as text and orders them. parse_semver cuts the text
 * from the back, build metadata first, then the prerelease, and what is left must be exactly three
 * numbers. compare_precedence relies on the parser having refused leading zeros, since it orders
 * numeric identifiers as text without converting them. The text and the order differ on build
 * metadata: text() includes it, while the comparison ignores it.
 */
#include "updater/semver.hpp"

#include <algorithm>
#include <charconv>

namespace orvanta::updater {

namespace {

bool is_digits(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// "0" passes and "01" does not. A number past 64 bits, such as 18446744073709551616, is refused by
// from_chars rather than wrapped.
std::optional<std::uint64_t> parse_number(std::string_view text)
{
    if (!is_digits(text) || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Empty parts are kept, so that callers can refuse them: "1..2" gives "1", "" and "2", and an
// empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto const at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

} // namespace

// Gives the normal form: a version parsed from "v1.2.3-rc.1+5" prints as "1.2.3-rc.1+5", without
// the "v".
std::string SemVer::text() const
{
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < prerelease.size(); ++i)
        out += (i == 0 ? "-" : ".") + prerelease[i];
    if (!build.empty())
        out += "+" + build;
    return out;
}

std::optional<SemVer> parse_semver(std::string_view text)
{
    if (!text.empty() && text.front() == 'v')
        text.remove_prefix(1);

    SemVer version;
    // Build metadata goes first because it may hold a dash: in "1.0.0+a-b" a search for the dash
    // first would take "b" for a prerelease.
    if (auto const plus = text.find('+'); plus != std::string_view::npos) {
        auto const build = text.substr(plus + 1);
        for (auto const part : split(build, '.'))
            if (!is_identifier(part))
                return std::nullopt;
        version.build = std::string(build);
        text = text.substr(0, plus);
    }
    // Only the first dash separates; later ones belong to identifiers, so "1.0.0-rc-1.2" has the
    // identifiers "rc-1" and "2".
    if (auto const dash = text.find('-'); dash != std::string_view::npos) {
        for (auto const part : split(text.substr(dash + 1), '.')) {
            if (!is_identifier(part))
                return std::nullopt;
            // Refuses "rc.01" but keeps "rc.0" and "rc.01a", whose last identifier is not a
            // number.
            if (is_digits(part) && part.size() > 1 && part.front() == '0')
                return std::nullopt;
            version.prerelease.emplace_back(part);
        }
        text = text.substr(0, dash);
    }

    auto const core = split(text, '.');
    if (core.size() != 3)
        return std::nullopt;
    auto const major = parse_number(core[0]);
    auto const minor = parse_number(core[1]);
    auto const patch = parse_number(core[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::strong_ordering compare_precedence(SemVer const& a, SemVer const& b)
{
    if (auto const order = a.major <=> b.major; order != 0)
        return order;
    if (auto const order = a.minor <=> b.minor; order != 0)
        return order;
    if (auto const order = a.patch <=> b.patch; order != 0)
        return order;

    // Must come before the loop: an empty list would otherwise count as the shorter one and put
    // 1.0.0 below 1.0.0-rc.1.
    if (a.prerelease.empty() && b.prerelease.empty())
        return std::strong_ordering::equal;
    if (a.prerelease.empty())
        return std::strong_ordering::greater;
    if (b.prerelease.empty())
        return std::strong_ordering::less;

    auto const shared = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < shared; ++i) {
        auto const& left = a.prerelease[i];
        auto const& right = b.prerelease[i];
        bool const left_numeric = is_digits(left);
        bool const right_numeric = is_digits(right);
        if (left_numeric && right_numeric) {
            // Same-length digit strings without leading zeros order as their numbers do, and a
            // shorter one is the smaller number; this also holds past the range of any integer type.
            if (auto const order = left.size() <=> right.size(); order != 0)
                return order;
            if (auto const order = left <=> right; order != 0)
                return order;
        } else if (left_numeric != right_numeric) {
            // Exactly one side is numeric here, and that side is the lower: 1.0.0-1 comes before
            // 1.0.0-alpha.
            return left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto const order = left <=> right; order != 0) {
            // Compared by character code, so upper case comes before lower case: "Beta" is below
            // "alpha".
            return order;
        }
    }
    // The shared identifiers are all equal, so the count decides: 1.0.0-rc is below 1.0.0-rc.1.
    return a.prerelease.size() <=> b.prerelease.size();
}

} // namespace orvanta::updater
