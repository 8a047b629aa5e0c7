#include "pdf/print_parts.hpp"

namespace orvanta {
namespace {

// frontend/print/print-parts.js, which declares printInParts(budget, part, counted, key).
constexpr char const* parts_script =
#include "pdf/print_parts_script.inc"
    ;

} // namespace

std::string print_parts_expression(std::size_t elements_per_part, int part, std::uint64_t counted,
                                   std::string_view key)
{
    // The key is the program's own: letters and digits only, so it needs no escaping in the string.
    return std::string("(() => {\n") + parts_script + "\nreturn printInParts(" +
           std::to_string(elements_per_part) + "," + std::to_string(part) + "," + std::to_string(counted) +
           ",\"" + std::string(key) + "\");\n})()";
}

} // namespace orvanta
