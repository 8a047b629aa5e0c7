/*
 * The depth scan walks the raw text once with a counter and two string flags, so it needs no
 * recursion however deep the input nests.
 */
#include "bridge/request_nesting.hpp"

namespace orvanta {

std::string request_too_deep_text()
{
    return "Request nested too deeply: more than " + std::to_string(max_request_nesting) +
           " levels of arrays and objects";
}

bool request_nesting_exceeds(std::string_view json_text, std::size_t limit)
{
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char const c : json_text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 2, "[[" passes and a third "[" answers true at once.
            if (++depth > limit)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The check for zero keeps a stray closer from wrapping the unsigned count.
            --depth;
        }
    }
    return false;
}

} // namespace orvanta
