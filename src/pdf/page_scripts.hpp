#pragma once

// The scripts the printer runs in the print's page over the DevTools protocol (`Runtime.evaluate`;
// the document's own scripts stay off): frontend/print/decorate.js and frontend/print/print-parts.js,
// each behind the accessors they share (frontend/print/dom-access.js), embedded at build time.

#include <string>
#include <string_view>

namespace orvanta {

enum class PageScript {
    Decorate,   // declares decorateReport(decoration)
    PrintParts, // declares printInParts(budget, part, counted, key)
};

// One expression that declares the script's functions and answers `call` (the call of one of them,
// with its arguments written out).
std::string page_script_expression(PageScript script, std::string_view call);

} // namespace orvanta
