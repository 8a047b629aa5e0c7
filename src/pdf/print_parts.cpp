#include "pdf/print_parts.hpp"

#include "pdf/page_scripts.hpp"

namespace orvanta {

std::string print_parts_expression(std::size_t elements_per_part, int part, std::uint64_t counted,
                                   std::string_view key)
{
    // The key is the program's own: letters and digits only, so it needs no escaping in the string.
    return page_script_expression(PageScript::PrintParts,
                                  "printInParts(" + std::to_string(elements_per_part) + "," +
                                      std::to_string(part) + "," + std::to_string(counted) + ",\"" +
                                      std::string(key) + "\")");
}

} // namespace orvanta
