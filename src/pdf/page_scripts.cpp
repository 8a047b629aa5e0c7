#include "pdf/page_scripts.hpp"

namespace orvanta {
namespace {

constexpr char const* dom_access_script =
#include "pdf/dom-access.js.inc"
    ;

constexpr char const* decorate_script =
#include "pdf/decorate.js.inc"
    ;

constexpr char const* print_parts_script =
#include "pdf/print-parts.js.inc"
    ;

} // namespace

std::string page_script_expression(PageScript script, std::string_view call)
{
    // In a function of its own, so that nothing the scripts declare stays on the page.
    std::string expression = "(() => {\n";
    expression += dom_access_script;
    expression += "\n";
    expression += script == PageScript::Decorate ? decorate_script : print_parts_script;
    expression += "\nreturn ";
    expression += call;
    expression += ";\n})()";
    return expression;
}

} // namespace orvanta
