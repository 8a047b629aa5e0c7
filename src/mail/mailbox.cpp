/*
 * Splits typed text into a display name and an address, and refuses it with a short reason at the
 * first rule it breaks. Control characters are ruled out first, over the whole text; then the last
 * non-space character decides between a bare address and one in angle brackets. The name is
 * unquoted and the address is checked in two halves around its last '@'. The helpers lean on these
 * earlier checks, for instance on the text not being empty.
 */
#include "mail/mailbox.hpp"

#include "core/utf8.hpp"

#include <cstring>

namespace orvanta::mail {

namespace {

// The longest address a relay has to take (RFC 5321: a 256-octet path minus the angle brackets).
constexpr std::size_t max_address_length = 254;

bool is_control(char c)
{
    // Without the cast, a signed char would make bytes from 0x80 up negative and so less than
    // 0x20, and UTF-8 names would count as control characters.
    auto const byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

std::string_view trim_spaces(std::string_view text)
{
    auto const first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool is_atext(char c)
{
    // strchr also finds the terminating NUL of its string, so '\0' has to be ruled out first.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr);
}

std::string describe(char c)
{
    if (c == ' ')
        return "a space";
    return std::string("'") + c + "'";
}

// Atoms of atext joined by single dots.
Result<void> check_dot_atom(std::string_view text, char const* part)
{
    // front() and back() need a non-empty text, which check_address makes sure of before the call.
    if (text.front() == '.' || text.back() == '.' || text.find("..") != std::string_view::npos)
        return Error(std::string("misplaced '.' in the ") + part);
    for (char c : text) {
        if (c != '.' && !is_atext(c))
            return Error("invalid character " + describe(c) + " in the " + part);
    }
    return {};
}

// A quoted local part: printable ASCII with `\` and `"` escaped.
Result<void> check_quoted_local(std::string_view text)
{
    // The minimum of two keeps a lone quote from counting as its own closing quote. The caller has
    // already seen the opening one.
    if (text.size() < 2 || text.back() != '"')
        return Error("unterminated quoted local part");
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == '\\') {
            // An escape must have a character before the closing quote. In the five characters
            // "ab\" the backslash is at 3 and 3 + 2 reaches the size, so the last quote is escaped
            // and nothing closes the text.
            if (i + 2 >= text.size())
                return Error("unterminated quoted local part");
            ++i;
        } else if (text[i] == '"') {
            return Error("unescaped '\"' in the local part");
        }
    }
    return {};
}

Result<void> check_domain_literal(std::string_view text)
{
    // Three characters at least, so "[]" is refused. Between the brackets only single characters
    // are checked; the text is not read as an IP address.
    if (text.size() < 3 || text.back() != ']')
        return Error("unterminated domain literal");
    for (char c : text.substr(1, text.size() - 2)) {
        if (c == '[' || c == ']' || c == '\\' || c == ' ')
            return Error("invalid character " + describe(c) + " in the domain literal");
    }
    return {};
}

Result<void> check_address(std::string_view address)
{
    if (address.empty())
        return Error("the address is empty");
    for (char c : address) {
        // Comes before the part checks, so the characters they quote in an error are ASCII and
        // never one byte of a longer UTF-8 sequence.
        if (static_cast<unsigned char>(c) >= 0x80)
            return Error("non-ASCII characters are not supported in an address");
    }
    if (address.size() > max_address_length)
        return Error("the address is longer than 254 characters");
    // The last '@', because a quoted local part may hold others: "a@b"@acme.test has the domain
    // acme.test. Unquoted, as in a@b@c, the extra '@' lands in the local part and is refused
    // there.
    auto const at = address.rfind('@');
    if (at == std::string_view::npos)
        return Error("missing '@'");
    auto const local = address.substr(0, at);
    auto const domain = address.substr(at + 1);
    if (local.empty())
        return Error("empty local part");
    if (domain.empty())
        return Error("empty domain");
    if (local.front() == '"')
        TRY(check_quoted_local(local));
    else
        TRY(check_dot_atom(local, "local part"));
    if (domain.front() == '[')
        TRY(check_domain_literal(domain));
    else
        TRY(check_dot_atom(domain, "domain"));
    return {};
}

Result<std::string> parse_display_name(std::string_view text)
{
    if (!is_valid_utf8(text))
        return Error("the display name is not valid UTF-8");
    if (text.empty() || text.front() != '"') {
        // '<' needs no test: the caller cut the text at the first '<' outside quotes, so a name
        // without quotes cannot hold one.
        for (char c : text) {
            if (c == '"' || c == '>')
                return Error("unexpected " + describe(c) + " in the display name; quote the name");
        }
        return std::string(text);
    }
    std::string name;
    for (std::size_t i = 1; i < text.size(); ++i) {
        char const c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            name += text[++i];
        } else if (c == '"') {
            if (!trim_spaces(text.substr(i + 1)).empty())
                return Error("text after the quoted display name");
            return name;
        } else {
            name += c;
        }
    }
    return Error("unterminated quoted display name");
}

// The '<' that opens the address: the first one outside a quoted string.
std::size_t find_address_start(std::string_view text)
{
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Skips the escaped character, so \" does not end the quoted string: in "a\"<b" <c@d> the
        // first '<' is still inside the name and the second one is found.
        if (quoted && text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            quoted = !quoted;
        else if (!quoted && text[i] == '<')
            return i;
    }
    return std::string_view::npos;
}

} // namespace

Result<Mailbox> parse_mailbox(std::string_view text)
{
    for (char c : text) {
        if (is_control(c))
            return Error("control characters are not allowed");
    }
    auto const trimmed = trim_spaces(text);
    if (trimmed.empty())
        return Error("the address is empty");
    if (trimmed.back() != '>') {
        if (find_address_start(trimmed) != std::string_view::npos)
            return Error("missing '>' at the end of the address");
        TRY(check_address(trimmed));
        return Mailbox{{}, std::string(trimmed)};
    }
    auto const open = find_address_start(trimmed);
    if (open == std::string_view::npos)
        return Error("missing '<' before the address");
    // Leaves out both brackets: "A <b@c>" has size 7 and '<' at 2, so 3 characters are taken from
    // 3. The '<' comes before the final '>', so the length cannot go below zero; "<>" gives an
    // empty address, refused below.
    auto const address = trimmed.substr(open + 1, trimmed.size() - open - 2);
    if (address.find_first_of("<>") != std::string_view::npos)
        return Error("more than one pair of angle brackets");
    auto name = TRY(parse_display_name(trim_spaces(trimmed.substr(0, open))));
    TRY(check_address(address));
    return Mailbox{std::move(name), std::string(address)};
}

std::string quoted_string(std::string_view text)
{
    // Line ends pass through unchanged, so the text must already be free of them.
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

} // namespace orvanta::mail
