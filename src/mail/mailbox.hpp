#pragma once

// One mailbox as a person types it in the settings or a client's record: a bare address
// ("tickets@acme.test") or a display name followed by the address in angle brackets
// ("Acme, Inc. <tickets@acme.test>", "\"Ann \\\"A\\\" Lee\" <ann@acme.test>"). The address goes into the
// SMTP envelope and into a header, so everything that could break either is refused here.

#include "core/result.hpp"

#include <string>
#include <string_view>

namespace orvanta::mail {

struct Mailbox {
    std::string display_name; // unquoted and unescaped, UTF-8; empty for a bare address
    std::string address;      // the addr-spec exactly as written, ASCII only
};

// Refuses control characters anywhere (CR, LF, NUL, tab …), a name that is not valid UTF-8, and an
// address that is not a plain addr-spec: missing "@", an empty local part or domain, characters that
// need more than ASCII (no SMTPUTF8), or more than 254 characters. The error texts are short phrases
// meant to follow "Invalid … address '…': ".
Result<Mailbox> parse_mailbox(std::string_view text);

// The text as an RFC 5322 quoted string: in double quotes, with every `"` and `\` escaped by a
// backslash, so that a name such as `ACME "Security"` reads back exactly as it was typed.
std::string quoted_string(std::string_view text);

} // namespace orvanta::mail
