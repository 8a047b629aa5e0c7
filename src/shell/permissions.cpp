/*
 * Holds the text checks behind the shell's permissions: whether a URI is of the embedded origin,
 * whether a window's grants name an operation, and whether a URL fits the opener's patterns. They
 * keep no state, and an empty list of grants or patterns allows nothing.
 */
#include "shell/permissions.hpp"

#include <algorithm>
#include <cctype>

namespace orvanta {
namespace {

bool glob_match(std::string_view pattern, std::string_view text)
{
    // Iterative matching with one backtrack point: linear enough for short URL patterns.
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        // Tested before the literal match, so a '*' in the pattern is a wildcard even where the
        // text has a '*' too.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // The latest '*' takes one more character and matching resumes after it. With "a*bc"
            // on "abbc", 'c' fails against the second 'b', so the star takes the first 'b' and
            // "bc" then fits.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over match the empty run.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::string lower_scheme(std::string_view url)
{
    std::string result(url);
    auto const colon = result.find(':');
    if (colon == std::string::npos)
        return result;
    std::transform(result.begin(), result.begin() + static_cast<std::ptrdiff_t>(colon), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

} // namespace

bool is_embedded_uri(std::string_view uri)
{
    if (!uri.starts_with(asset_origin))
        return false;
    auto const rest = uri.substr(asset_origin.size());
    return rest.empty() || rest.front() == '/';
}

bool is_shell_operation(std::string_view command)
{
    return command.starts_with("plugin:");
}

bool operation_granted(std::span<PermissionGrant const> grants, std::string_view window,
                       std::string_view operation)
{
    return std::any_of(grants.begin(), grants.end(), [&](PermissionGrant const& grant) {
        return grant.window == window && std::find(grant.operations.begin(), grant.operations.end(),
                                                   operation) != grant.operations.end();
    });
}

bool url_in_scope(std::span<std::string const> patterns, std::string_view url)
{
    // Control characters and blanks have no place in a URL handed to the desktop.
    if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; }))
        return false;
    auto const normalised = lower_scheme(url);
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](std::string const& pattern) { return glob_match(pattern, normalised); });
}

std::string not_allowed_text(std::string_view command)
{
    return "Command " + std::string(command) + " not allowed by ACL";
}

} // namespace orvanta
