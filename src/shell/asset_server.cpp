/*
 * Turns a request path into a file ready to send. serve_asset() settles on one path of the asset
 * table, unpacks it and, for an HTML page, swaps the placeholders for fresh nonces and derives a
 * policy that names those nonces and the page's script hashes. A body and its policy therefore
 * belong together: paired with the policy of another request, its nonces would not match. The
 * caller's policy is copied for each page and stays unchanged.
 */
#include "shell/asset_server.hpp"

#include "core/random.hpp"
#include "logging/logger.hpp"

#include <array>
#include <cstring>

namespace orvanta {
namespace {

constexpr char const* target_assets = "orvanta_report_lib::shell::assets";

// Replaces each placeholder by its own fresh nonce and answers the nonces in order.
std::vector<std::string> fill_nonces(std::string& page, std::string_view placeholder,
                                     NonceSource const& next_nonce)
{
    std::vector<std::string> nonces;
    // The search resumes behind the inserted nonce, so its text is not scanned again: a
    // placeholder at offset 40 replaced by "123" continues at 43.
    for (auto at = page.find(placeholder); at != std::string::npos; at = page.find(placeholder, at)) {
        nonces.push_back(next_nonce());
        page.replace(at, placeholder.size(), nonces.back());
        at += nonces.back().size();
    }
    return nonces;
}

void extend_directive(std::vector<CspDirective>& policy, std::string_view name,
                      std::vector<std::string> const& sources)
{
    // Only the first directive of that name grows; one the policy lacks is appended with just
    // these sources.
    for (auto& directive : policy) {
        if (directive.name == name) {
            directive.sources.insert(directive.sources.end(), sources.begin(), sources.end());
            return;
        }
    }
    policy.push_back(CspDirective{std::string(name), sources});
}

std::vector<std::string> as_nonce_sources(std::vector<std::string> const& nonces)
{
    std::vector<std::string> sources;
    for (auto const& nonce : nonces)
        sources.push_back("'nonce-" + nonce + "'");
    return sources;
}

std::string page_policy(std::vector<CspDirective> policy, std::vector<std::string> const& style_nonces,
                        std::vector<std::string> const& script_nonces, std::vector<std::string> const& hashes)
{
    // Browsers ignore 'unsafe-inline' in a directive that holds a nonce, so style-src is left
    // untouched for a page without style placeholders.
    if (!style_nonces.empty())
        extend_directive(policy, "style-src", as_nonce_sources(style_nonces));
    if (!script_nonces.empty() || !hashes.empty()) {
        auto sources = as_nonce_sources(script_nonces);
        sources.insert(sources.end(), hashes.begin(), hashes.end());
        extend_directive(policy, "script-src", sources);
    }
    return format_policy(policy);
}

} // namespace

std::string random_nonce()
{
    // Decimal digits need no escaping, neither in an HTML attribute nor in the policy text.
    std::array<std::uint8_t, 8> bytes{};
    fill_os_random(bytes);
    std::uint64_t number = 0;
    std::memcpy(&number, bytes.data(), bytes.size());
    return std::to_string(number);
}

std::string format_policy(std::vector<CspDirective> const& policy)
{
    std::string text;
    for (auto const& directive : policy) {
        if (!text.empty())
            text += "; ";
        text += directive.name;
        for (auto const& source : directive.sources)
            text += " " + source;
    }
    return text;
}

std::optional<ServedAsset> serve_asset(AssetSet const& assets, std::vector<CspDirective> const& policy,
                                       std::string_view request_path, NonceSource const& next_nonce)
{
    std::string const requested(request_path.empty() ? "/" : request_path);
    std::string path = requested;
    for (auto const& candidate :
         {requested, requested + ".html", requested + "/index.html", std::string("/index.html")}) {
        // The last candidate stays in `path` even when the table lacks it, so a missing "/app.js"
        // ends at "/index.html", while "/about" stops at "/about.html" if that exists.
        path = candidate;
        if (assets.contains(path))
            break;
    }
    if (path != requested)
        log_event(LogLevel::Info, target_assets, "Asset not found, falling back",
                  {field("requested", requested), field("served", path)});

    auto bytes = assets.bytes(path);
    // A listed path can still fail to decompress; "/index.html" itself is not tried twice.
    if (!bytes && path != "/index.html") {
        log_event(LogLevel::Warn, target_assets, "Asset cannot be read, serving the page shell",
                  {field("path", path)});
        path = "/index.html";
        bytes = assets.bytes(path);
    }
    if (!bytes)
        return std::nullopt;

    ServedAsset served{path, std::string(content_type_for(path)), std::move(*bytes), std::nullopt};
    if (path.ends_with(".html")) {
        // The nonces go into the body first because the policy must list exactly these. Hashes are
        // looked up by the served path, not the requested one.
        auto const style_nonces = fill_nonces(served.body, style_nonce_placeholder, next_nonce);
        auto const script_nonces = fill_nonces(served.body, script_nonce_placeholder, next_nonce);
        served.content_security_policy =
            page_policy(policy, style_nonces, script_nonces, assets.hash_sources(path));
    }
    return served;
}

} // namespace orvanta
