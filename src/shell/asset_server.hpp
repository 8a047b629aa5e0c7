#pragma once

// How the shell answers a request of its own asset origin: which file, with which content type and,
// for an HTML page, under which content security policy.

#include "platform/shell.hpp"
#include "shell/assets.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

struct ServedAsset {
    std::string path; // the table's path that answered the request
    std::string content_type;
    std::string body;
    // Sent as the "Content-Security-Policy" header; HTML pages only.
    std::optional<std::string> content_security_policy;
};

// A fresh nonce for each inline element of a page.
using NonceSource = std::function<std::string()>;

// A random 64-bit number in decimal, from the system's random source.
std::string random_nonce();

// "default-src 'self'; script-src 'self' …": directives joined by "; ", sources by " ".
std::string format_policy(std::vector<CspDirective> const& policy);

// Answers a request path: the path itself, else with ".html" appended, else with "/index.html"
// appended, else "/index.html". Each fallback is logged. Nothing only when even "/index.html" cannot
// be read.
std::optional<ServedAsset> serve_asset(AssetSet const& assets, std::vector<CspDirective> const& policy,
                                       std::string_view request_path, NonceSource const& next_nonce);

} // namespace orvanta
