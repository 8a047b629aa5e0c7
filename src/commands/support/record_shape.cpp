/*
 * Works out a shape's keys on request by merging those of its sources with its own, then flattens
 * nested records into dotted paths. Both steps recurse through other shapes, so a shape must not
 * contain itself.
 */
#include "commands/support/record_shape.hpp"

#include <algorithm>
#include <map>
#include <string_view>

namespace orvanta {

std::vector<ShapeKey> KeySource::keys() const
{
    if (shape_ != nullptr)
        return shape_->keys();
    std::vector<ShapeKey> keys;
    for (auto const key : layout_ != nullptr ? layout_->written_keys() : projection_->written_keys())
        keys.push_back({key});
    return keys;
}

std::vector<ShapeKey> RecordShape::keys() const
{
    // Later keys take the place of earlier ones of the same name, as in the answer's object.
    std::map<std::string_view, ShapeKey> named;
    for (auto const& source : sources_) {
        for (auto const& key : source.keys())
            named.insert_or_assign(key.key, key);
    }
    for (auto const& key : own_)
        named.insert_or_assign(key.key, key);
    std::vector<ShapeKey> keys;
    for (auto const& [name, key] : named)
        keys.push_back(key);
    return keys;
}

std::vector<std::string> RecordShape::paths() const
{
    std::vector<std::string> paths;
    for (auto const& key : keys()) {
        auto const nested = key.record != nullptr ? key.record->paths() : std::vector<std::string>();
        // A record without keys counts as a plain value: k alone, where one with a and b gives k.a
        // and k.b.
        if (nested.empty())
            paths.emplace_back(key.key);
        for (auto const& path : nested)
            paths.push_back(std::string(key.key) + "." + path);
    }
    // Key order is not path order: a precedes a-b, yet a.x follows it, since '-' sorts before '.'.
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace orvanta
