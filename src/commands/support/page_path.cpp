/*
 * Refuses a path that has a NUL byte anywhere in its length.
 */
#include "commands/support/page_path.hpp"

namespace orvanta {

Result<void> refuse_nul_in_path(std::string_view path)
{
    if (path.find('\0') != std::string_view::npos)
        return Error(nul_in_path_text);
    return {};
}

} // namespace orvanta
