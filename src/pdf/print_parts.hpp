#pragma once

// A large report printed in parts, one after another in the same page.
//
// The browser's time to print a document grows faster than its length: every sheet's painting costs
// more the more sheets the document has, so a report of 5,000 findings (5,561 sheets) spent about half
// of its print in costs that a tenth of it, printed alone, hardly has. The document is loaded once;
// a script run over the DevTools protocol (never one of the document's own, which its content policy
// keeps from running) finds the element whose children hold most of it and cuts the run of children
// into parts of about `print_part_elements` elements, only where a forced page break stands or where
// one child of a kind follows another (finding cards, host sections), and at a forced break wherever
// one lies within half a part of the even share: there the whole print begins a sheet too, so the
// parts read sheet for sheet as it does. Each part is then shown alone
// (the others hidden, so that the document and every selector stay as they are) and printed; the parts'
// PDFs are joined afterwards (pdf_join.hpp). Where a part ends and the next begins, the page break
// takes the margins, padding and borders at the cut, as a break between sheets does; the sheets of a
// later part are numbered on from the sheets before it, its first sheet laid out as an ordinary one.
// Whenever a cut is in doubt (text beside the box that could not be hidden with its part, an element
// not of the page's HTML) or could change what the sheets say, the document is printed whole: the box
// or an ancestor a list, table or table section, generating content (::before, ::after, ::marker, a
// first-letter or first-line style) or in a shadow tree, laying out its children other than one after
// another down the sheets (reordered, in columns, side by side, floated); a list item, a fixed or
// absolutely placed element among the children; a counter of the document's own anywhere (the sheet
// numbers of the print stylesheet aside); a part with no text shown. The document is looked over as
// laid out for print (the print media emulated for that call alone), so what shows is judged by layout.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvanta {

// About how many elements a part holds. A document of fewer is printed whole.
inline constexpr std::size_t print_part_elements = 20000;

// The expression for Runtime.evaluate (the script is frontend/print/print-parts.js). With `part` -1 it
// looks the loaded document over and answers the number of parts it is to be printed in (1: whole).
// With `part` k it shows part k alone, its first sheet numbered after `counted` numbered sheets (for
// k > 0), and answers the number of parts again. The first call must be the -1 one; the page keeps what
// it found for the later calls on its window under `key` (letters and digits), which the caller draws
// afresh for each print so that no document can know it.
std::string print_parts_expression(std::size_t elements_per_part, int part, std::uint64_t counted,
                                   std::string_view key);

} // namespace orvanta
