/*
 * Turns the page's payload into the argument struct that a command body takes. decode_args walks
 * the struct's `fields` tuple, and decode_member looks up each key, takes the optional or the
 * required path by the member's type, and passes the value to the decode_required overload for
 * that type. Decoded values land directly in the struct's members; a failure comes back as an
 * Error worded with the key and the command. The payload travels as a mutable reference, so a
 * decoder is free to alter the value it reads.
 */
#pragma once

// Argument kinds of the command interface and their decoding from the page's JSON payload.

#include "bridge/invocation.hpp"
#include "core/command_args.hpp"
#include "core/result.hpp"
#include "core/secret_bytes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace orvanta {

namespace args_detail {

// serde-style descriptions of what was found, e.g. `string "2"`, `floating point `2.0``.
std::string describe_json_value(nlohmann::json const& value);
Error type_mismatch(nlohmann::json const& found, std::string_view expected);

// Picks the path in decode_member, and in command.hpp adds the "?" to an optional argument's kind.
template <typename T>
struct is_optional : std::false_type {
};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {
};

// Required kinds. `value` is present and not null here.
Result<std::string> decode_required(nlohmann::json& value, std::string*);
// The unnamed pointer selects the overload by type, as overloads cannot differ in return type
// alone. A new kind needs an overload here and a branch in argument_kind, whose static_assert
// otherwise stops the build.
Result<SecretBytes> decode_required(nlohmann::json& value, SecretBytes*);
Result<bool> decode_required(nlohmann::json& value, bool*);
Result<std::int64_t> decode_required(nlohmann::json& value, std::int64_t*);
Result<Port> decode_required(nlohmann::json& value, Port*);
Result<std::vector<std::string>> decode_required(nlohmann::json& value, std::vector<std::string>*);

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail);

template <typename Member>
Result<void> decode_member(std::string_view command, char const* key, Payload& payload, Member& out)
{
    // A bytes payload has no keys to look up, so it fails even for an optional member.
    if (std::holds_alternative<std::vector<std::uint8_t>>(payload)) {
        return Error(invalid_args_text(key, command,
                                       "command " + std::string(command) + " expected a value for key " +
                                           key + " but the IPC call used a bytes payload"));
    }
    auto& json = std::get<nlohmann::json>(payload);
    nlohmann::json* value = nullptr;
    // JSON that is not an object leaves `value` null and so reads as if the key were missing: for
    // `[1]`, an optional member is cleared and a required one is refused.
    if (json.is_object()) {
        auto it = json.find(key);
        if (it != json.end())
            value = &*it;
    }
    if constexpr (is_optional<Member>::value) {
        using Inner = typename Member::value_type;
        // A missing key and an explicit null mean the same for an optional member; the reset also
        // clears whatever `out` held before.
        if (value == nullptr || value->is_null()) {
            out.reset();
            return {};
        }
        auto decoded = decode_required(*value, static_cast<Inner*>(nullptr));
        if (!decoded)
            return Error(invalid_args_text(key, command, decoded.error().message));
        out = std::move(decoded).value();
        return {};
    } else {
        if (value == nullptr) {
            return Error(invalid_args_text(
                key, command, "command " + std::string(command) + " missing required key " + key));
        }
        auto decoded = decode_required(*value, static_cast<Member*>(nullptr));
        if (!decoded)
            return Error(invalid_args_text(key, command, decoded.error().message));
        out = std::move(decoded).value();
        return {};
    }
}

} // namespace args_detail

// Decodes the fields of `Args` in their declared order, stopping at the first that fails.
template <typename Args>
Result<Args> decode_args(std::string_view command, Payload& payload)
{
    Args args{};
    // Starts as a success, so a struct with an empty `fields` tuple decodes without touching the
    // payload.
    Result<void> outcome;
    std::apply(
        [&](auto const&... fields) {
            // The fold stops at the first failure: `&&` short-circuits.
            (void)((outcome = args_detail::decode_member(command, fields.key, payload, args.*(fields.member)),
                    outcome.ok()) &&
                   ...);
        },
        Args::fields);
    if (!outcome)
        return outcome.release_error();
    return args;
}

} // namespace orvanta
