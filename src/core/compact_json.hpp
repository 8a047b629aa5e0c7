#pragma once

// How the program writes JSON, for every answer to the page and every file: nlohmann's dump() throws
// on text that is not valid UTF-8, and text from files or the database may hold such bytes, so they
// are replaced by U+FFFD instead.

#include <nlohmann/json.hpp>

#include <string>

namespace orvanta {

// Compact: no white space between tokens.
std::string to_compact_json(nlohmann::json const& value);
std::string to_compact_json(nlohmann::ordered_json const& value);

// With `indent` spaces per level, for a file meant to be read by people (the bootstrap file).
std::string to_indented_json(nlohmann::ordered_json const& value, int indent);

} // namespace orvanta
