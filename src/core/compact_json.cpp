#include "core/compact_json.hpp"

namespace orvanta {
namespace {

template <typename Json>
std::string dump_replacing(Json const& value, int indent)
{
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

} // namespace

std::string to_compact_json(nlohmann::json const& value)
{
    return dump_replacing(value, -1);
}

std::string to_compact_json(nlohmann::ordered_json const& value)
{
    return dump_replacing(value, -1);
}

std::string to_indented_json(nlohmann::ordered_json const& value, int indent)
{
    return dump_replacing(value, indent);
}

} // namespace orvanta
