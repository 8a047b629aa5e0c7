/*
 * Turns JSON argument values into typed C++ values, or into errors that say what was found and
 * what was expected. The decode_required overloads never read their pointer parameter: its type
 * alone selects the overload. A value of the wrong kind goes through type_mismatch, while an
 * integer outside the target's range is answered as "invalid value". The JSON value is taken by
 * mutable reference because the SecretBytes overload takes the string out of it.
 */
#include "bridge/args.hpp"

#include "core/compact_json.hpp"

#include <limits>

namespace orvanta::args_detail {

// Scalars are shown with their value, containers by kind only. The number 5 reads "integer `5`"; a
// string needs no added quotes, as its compact JSON form carries them.
std::string describe_json_value(nlohmann::json const& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
        return "integer `" + to_compact_json(value) + "`";
    case nlohmann::json::value_t::number_float:
        return "floating point `" + to_compact_json(value) + "`";
    case nlohmann::json::value_t::string:
        return "string " + to_compact_json(value);
    case nlohmann::json::value_t::array:
        return "sequence";
    case nlohmann::json::value_t::object:
        return "map";
    // Left for the library's binary and discarded kinds.
    default:
        return "unexpected value";
    }
}

Error type_mismatch(nlohmann::json const& found, std::string_view expected)
{
    return Error("invalid type: " + describe_json_value(found) + ", expected " + std::string(expected));
}

// Key "port", command "save" and detail "x" give "invalid args `port` for command `save`: x".
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(detail);
}

Result<std::string> decode_required(nlohmann::json& value, std::string*)
{
    if (!value.is_string())
        return type_mismatch(value, "a string");
    return value.get<std::string>();
}

// Decode a given value only once: its text is gone from the tree afterwards.
Result<SecretBytes> decode_required(nlohmann::json& value, SecretBytes*)
{
    if (!value.is_string())
        return type_mismatch(value, "a string");
    // The secret leaves the JSON tree at once; the string it came in is wiped.
    return SecretBytes::take_from(value.get_ref<std::string&>());
}

Result<bool> decode_required(nlohmann::json& value, bool*)
{
    if (!value.is_boolean())
        return type_mismatch(value, "a boolean");
    return value.get<bool>();
}

Result<std::int64_t> decode_required(nlohmann::json& value, std::int64_t*)
{
    // The unsigned case goes first because is_number_integer is true for unsigned values as well.
    // 9223372036854775807 passes; one more is refused instead of turning negative in the cast.
    if (value.is_number_unsigned()) {
        auto const number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return Error("invalid value: " + describe_json_value(value) + ", expected i64");
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return type_mismatch(value, "i64");
}

Result<Port> decode_required(nlohmann::json& value, Port*)
{
    if (value.is_number_unsigned() || value.is_number_integer()) {
        // Each form is compared in its own type, since a huge unsigned number read as signed, or
        // -1 read as unsigned, would change value before the test. 0 and 65535 pass; -1 and 65536
        // do not.
        bool const in_range = value.is_number_unsigned()
                                  ? value.get<std::uint64_t>() <= 65535
                                  : value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 65535;
        if (!in_range)
            return Error("invalid value: " + describe_json_value(value) + ", expected u16");
        return Port{static_cast<std::uint16_t>(value.get<std::int64_t>())};
    }
    return type_mismatch(value, "u16");
}

Result<std::vector<std::string>> decode_required(nlohmann::json& value, std::vector<std::string>*)
{
    if (!value.is_array())
        return type_mismatch(value, "a sequence");
    std::vector<std::string> texts;
    texts.reserve(value.size());
    // The first element that is not a string ends the decoding, and the error describes that
    // element: ["a", 3] gives "invalid type: integer `3`, expected a string". An empty array gives
    // an empty vector.
    for (auto const& element : value) {
        if (!element.is_string())
            return type_mismatch(element, "a string");
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

} // namespace orvanta::args_detail
