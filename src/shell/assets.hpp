#pragma once

// The web application's files, built into the program. Each is stored as one raw Brotli stream and
// decompressed every time it is served.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvanta {

// What the build writes into an HTML page in place of the nonce of each inline style or script
// element (frontend/scripts/embed-assets.mjs writes the same texts).
inline constexpr std::string_view style_nonce_placeholder = "__ORVANTA_STYLE_NONCE__";
inline constexpr std::string_view script_nonce_placeholder = "__ORVANTA_SCRIPT_NONCE__";

struct EmbeddedAsset {
    std::string_view path; // begins with "/"
    std::span<std::uint8_t const> stored;
    std::size_t plain_size;
};

struct PageHashSources {
    std::string_view page;
    std::span<std::string_view const> sources;
};

struct EmbeddedAssetTable {
    std::span<EmbeddedAsset const> assets;
    // "'sha256-…'" of each script file; granted to every HTML page.
    std::span<std::string_view const> global_hash_sources;
    // The hashes of each page's own inline scripts.
    std::span<PageHashSources const> page_hash_sources;
};

// The table of this build, generated from the web build.
EmbeddedAssetTable const& embedded_asset_table();

class AssetSet {
public:
    explicit AssetSet(EmbeddedAssetTable const& table);

    bool contains(std::string_view path) const;
    // The plain bytes; nothing for a path that is not in the table or a stream that does not decompress.
    std::optional<std::string> bytes(std::string_view path) const;
    // The global hash sources, then the page's own.
    std::vector<std::string> hash_sources(std::string_view html_path) const;
    std::vector<std::string_view> paths() const;

private:
    EmbeddedAssetTable table_; // three views into data that outlives the set
    std::unordered_map<std::string_view, EmbeddedAsset const*> by_path_;
    std::unordered_map<std::string_view, PageHashSources const*> pages_;
};

// The content type a file is served with, by its extension.
std::string_view content_type_for(std::string_view path);

} // namespace orvanta
