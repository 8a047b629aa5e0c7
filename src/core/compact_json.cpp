#include "core/compact_json.hpp"

#include <charconv>
#include <cmath>

namespace orvanta {
namespace {

template <typename Json>
std::string dump_replacing(Json const& value, int indent)
{
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// How many continuation bytes follow `lead`, and the range the first of them must lie in (the later
// ones are always 0x80..0xBF): the table of well-formed sequences, so no overlong form, no surrogate and
// nothing past U+10FFFF gets through. 0 for a byte that starts no sequence.
struct Sequence {
    int continuations;
    unsigned char low;
    unsigned char high;
};

constexpr Sequence sequence_after(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return {1, 0x80, 0xBF};
    if (lead == 0xE0)
        return {2, 0xA0, 0xBF};
    if (lead == 0xED)
        return {2, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF)
        return {2, 0x80, 0xBF};
    if (lead == 0xF0)
        return {3, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3)
        return {3, 0x80, 0xBF};
    if (lead == 0xF4)
        return {3, 0x80, 0x8F};
    return {0, 0, 0};
}

// Needs nothing but the quotes: printable ASCII other than the quote and the backslash.
constexpr bool is_plain(unsigned char byte)
{
    return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
}

void append_escaped_ascii(std::string& out, unsigned char byte)
{
    switch (byte) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default: {
        constexpr char digits[] = "0123456789abcdef";
        char const escape[] = {'\\', 'u', '0', '0', digits[byte >> 4], digits[byte & 0xF]};
        out.append(escape, sizeof escape);
        return;
    }
    }
}

} // namespace

void append_json_string(std::string& out, std::string_view text)
{
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        // The runs that need nothing are copied whole.
        std::size_t run = i;
        while (run < text.size() && is_plain(static_cast<unsigned char>(text[run])))
            ++run;
        out.append(text.data() + i, run - i);
        i = run;
        if (i == text.size())
            break;

        auto const lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            append_escaped_ascii(out, lead);
            ++i;
            continue;
        }
        auto const sequence = sequence_after(lead);
        if (sequence.continuations == 0) {
            out += replacement;
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        bool whole = true;
        for (int k = 0; k < sequence.continuations; ++k, ++end) {
            if (end == text.size()) {
                whole = false;
                break;
            }
            auto const byte = static_cast<unsigned char>(text[end]);
            auto const low = k == 0 ? sequence.low : static_cast<unsigned char>(0x80);
            auto const high = k == 0 ? sequence.high : static_cast<unsigned char>(0xBF);
            if (byte < low || byte > high) {
                whole = false;
                break;
            }
        }
        if (whole)
            out.append(text.data() + i, end - i);
        else
            out += replacement; // the byte at `end`, if any, is read again as a start
        i = end;
    }
    out += '"';
}

void append_json_number(std::string& out, std::int64_t value)
{
    char digits[24];
    auto const written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, written.ptr);
}

void append_json_number(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // nlohmann's shortest round-trip form ("7.0", "0.1", "1e+300"); a number per record, so the
    // serialiser's own set-up costs nothing worth avoiding.
    out += to_compact_json(nlohmann::json(value));
}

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
