#pragma once

// How deeply a call from the page, or a request line of the headless runner, may nest its arrays and
// objects. Copying and destroying a JSON value recurses once per level, so a request nested hundreds of
// thousands of levels deep would overflow the stack; it is refused from its text, before any JSON value
// is built. No argument of any command comes near the limit.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvanta {

inline constexpr std::size_t max_request_nesting = 512;

// "Request nested too deeply: more than 512 levels of arrays and objects"
std::string request_too_deep_text();

// Whether the JSON text opens more than `limit` arrays and objects inside one another. Brackets inside
// strings do not count. Text that is not JSON is answered for whatever its brackets say; the parser
// refuses it afterwards.
bool request_nesting_exceeds(std::string_view json_text, std::size_t limit = max_request_nesting);

} // namespace orvanta
