#pragma once

// How a command body declares its page arguments: an argument struct whose `fields` name each member's
// camelCase key, in parameter order. The bridge decodes them; the bodies only see typed values.

#include <cstdint>

namespace orvanta {

// An SMTP port: a whole number from 0 to 65,535.
struct Port {
    std::uint16_t value = 0;
};

template <typename Struct, typename Member>
struct ArgField {
    using member_type = Member;
    char const* key;
    Member Struct::*member;
};

template <typename Struct, typename Member>
constexpr ArgField<Struct, Member> arg(char const* key, Member Struct::*member)
{
    return {key, member};
}

} // namespace orvanta
