/*
 * Finds the built-in files by path and unpacks them on demand. The constructor indexes the table
 * once; after that, bytes() and hash_sources() look up an entry and build a new result on each
 * call, so nothing unpacked is kept. The maps hold views and pointers into the table's arrays, not
 * copies.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

namespace orvanta {

AssetSet::AssetSet(EmbeddedAssetTable const& table) : table_(table)
{
    // emplace() keeps the first entry of a repeated path. The pointers lead to the arrays behind
    // the spans, not into this object, so they stay good when the set is copied.
    for (auto const& asset : table_.assets)
        by_path_.emplace(asset.path, &asset);
    for (auto const& page : table_.page_hash_sources)
        pages_.emplace(page.page, &page);
}

bool AssetSet::contains(std::string_view path) const
{
    return by_path_.contains(path);
}

std::optional<std::string> AssetSet::bytes(std::string_view path) const
{
    auto it = by_path_.find(path);
    if (it == by_path_.end())
        return std::nullopt;
    EmbeddedAsset const& asset = *it->second;
    std::string plain(asset.plain_size, '\0');
    // Goes in as the room in the buffer and comes back as the bytes written. With a recorded size
    // of 100, a stream of 90 bytes decodes successfully and only the size comparison rejects it.
    std::size_t decoded_size = plain.size();
    // The buffer has exactly the recorded size: a stream that is longer, shorter or damaged fails.
    auto const status = BrotliDecoderDecompress(asset.stored.size(), asset.stored.data(), &decoded_size,
                                                reinterpret_cast<std::uint8_t*>(plain.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != plain.size())
        return std::nullopt;
    return plain;
}

std::vector<std::string> AssetSet::hash_sources(std::string_view html_path) const
{
    std::vector<std::string> sources(table_.global_hash_sources.begin(), table_.global_hash_sources.end());
    // A page without an entry of its own gets just the global sources.
    if (auto it = pages_.find(html_path); it != pages_.end())
        sources.insert(sources.end(), it->second->sources.begin(), it->second->sources.end());
    return sources;
}

std::vector<std::string_view> AssetSet::paths() const
{
    std::vector<std::string_view> paths;
    for (auto const& asset : table_.assets)
        paths.push_back(asset.path);
    return paths;
}

std::string_view content_type_for(std::string_view path)
{
    struct Kind {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr Kind kinds[] = {
        {".html", "text/html"},      {".css", "text/css"},          {".js", "text/javascript"},
        {".mjs", "text/javascript"}, {".json", "application/json"}, {".png", "image/png"},
        {".svg", "image/svg+xml"},   {".ico", "image/x-icon"},      {".jpg", "image/jpeg"},
        {".webp", "image/webp"},     {".woff2", "font/woff2"},      {".woff", "font/woff"},
        {".ttf", "font/ttf"},        {".txt", "text/plain"},
    };
    // Case counts: "/A.PNG" falls through to the generic type. The order of the table is free,
    // since "/a.woff2" does not end with ".woff".
    for (auto const& kind : kinds) {
        if (path.ends_with(kind.extension))
            return kind.type;
    }
    return "application/octet-stream";
}

} // namespace orvanta
