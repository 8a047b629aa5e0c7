#pragma once

// A large report printed in parts, one after another in the same page.
//
// The browser's time to print a document grows faster than its length: every sheet's painting costs
// more the more sheets the document has, so a report of 5,000 findings (5,500 sheets) spent about half
// of its print in costs that a tenth of it, printed alone, hardly has. The document is loaded once, and
// the document itself says where a part may begin: an element with the attribute `data-part-start`
// (the report templates put it on each finding card, remediation group and card, and host block after
// the first of its run; the rule is in ARCHITECTURE.md, "The front end"). A document without one is
// printed whole; nothing else about it is judged. A script run over the protocol
// (frontend/print/print-parts.js) walks the loaded document for the marks, with no layout, and picks
// those nearest to even shares of about `print_part_elements` elements each. Each part is then shown
// alone and printed: everything before its mark and from the next part's mark on is hidden (elements
// take no room, text is emptied; what is fixed stays, as it prints on every sheet), so the document and
// every selector stay as they are. The marks' ancestors lose their top edge after a cut and their
// bottom edge before one, and so does the element before the next mark, as at a break between sheets;
// a mark's own margin stays, as the whole print keeps one after a forced break. A part begins a sheet:
// where the whole print went on down the sheet, the sheet before the cut ends early and the sheets
// after it shift until a break meets the whole print's again. The sheets of a later part are numbered
// on from the sheets before it, its first sheet laid out as an ordinary one (every rule for a first
// sheet dropped). The parts' PDFs are joined afterwards (pdf_join.hpp).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvanta {

// About how many elements a part holds. A document of fewer is printed whole.
inline constexpr std::size_t print_part_elements = 20000;

// The expression for Runtime.evaluate (the script is frontend/print/print-parts.js). With `part` -1 it
// chooses where the loaded document's parts begin and answers the number of parts (1: whole).
// With `part` k it shows part k alone, its first sheet numbered after `counted` numbered sheets (for
// k > 0), and answers the number of parts again. The first call must be the -1 one; the page keeps what
// it found for the later calls on its window under `key` (letters and digits), which the caller draws
// afresh for each print so that no document can know it.
std::string print_parts_expression(std::size_t elements_per_part, int part, std::uint64_t counted,
                                   std::string_view key);

} // namespace orvanta
