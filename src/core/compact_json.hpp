#pragma once

// How the program writes JSON, for every answer to the page and every file: nlohmann's dump() throws
// on text that is not valid UTF-8, and text from files or the database may hold such bytes, so they
// are replaced by U+FFFD instead.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace orvanta {

// Compact: no white space between tokens.
std::string to_compact_json(nlohmann::json const& value);
std::string to_compact_json(nlohmann::ordered_json const& value);

// Pieces of that same text, for a writer that builds a large document straight from its values
// without a tree: byte for byte what to_compact_json writes for the value alone.
//
// A string: quotes and backslashes escaped, \b \f \n \r \t as such, other control characters as
// \u00xx, everything else as it is; a byte that cannot continue a well-formed sequence ends it with one
// U+FFFD (the bytes read so far are dropped and that byte is read again), as does a sequence the text
// ends inside.
void append_json_string(std::string& out, std::string_view text);
void append_json_number(std::string& out, std::int64_t value);
// A non-finite value is written as null, as nlohmann does.
void append_json_number(std::string& out, double value);

// With `indent` spaces per level, for a file meant to be read by people (the bootstrap file).
std::string to_indented_json(nlohmann::ordered_json const& value, int indent);

} // namespace orvanta
