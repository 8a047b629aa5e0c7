#pragma once

// The decoration a report gets for its print: the fonts it names, a print stylesheet whose page-margin
// boxes carry the running header and footer on every sheet but the cover, and three hidden spans that
// hold the same texts in the document itself. They are added to the document the browser has parsed,
// over the DevTools protocol (decoration_expression), so no markup or content policy of the report's can
// keep them out, and the print fails where they did not take. Only the content policy goes into the
// text, in front of the document's own markup.

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

struct RunningTexts {
    std::string report_title;
    std::string client_name;
    std::string firm_name;
    bool include_firm_details = false;      // the firm name bottom left instead of the client name
    std::optional<std::string> client_logo; // an image URL; absent or empty: the client name top right
};

// The text as the content of a double-quoted CSS string: every character outside [A-Za-z0-9 ] becomes
// a hexadecimal escape ("\22 " for a double quote), so no text can end the string, the rule or the
// style element. Bytes that are not well-formed UTF-8 become U+FFFD, and so does NUL, which CSS has no
// escape for.
std::string escape_css_string(std::string_view text);

// The text as HTML character data or a quoted attribute value: & < > " and ' as entities.
std::string escape_html_text(std::string_view text);

// The print stylesheet's rules, which the decoration adopts into the document as a sheet of its own.
std::string print_stylesheet(RunningTexts const& texts);

// The three hidden spans: title, client name and firm name (whatever include_firm_details says).
std::string running_text_spans(RunningTexts const& texts);

// What a printed report may load: nothing but what it carries itself (inline styles, data: images and
// fonts). Its scripts are off in the browser as well, so a document cannot reach local files or the
// network whatever HTML it holds.
inline constexpr char const* report_content_policy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:";

// The policy as a <meta http-equiv> element.
std::string content_policy_meta();

inline constexpr char const* html5_doctype = "<!DOCTYPE html>";

// The report as it is handed to the browser: the content policy and a rule that keeps the browser from
// laying the document out for its window (it is only ever printed) in front of the document's own
// markup, just after its doctype (and what may stand before a doctype: white space, comments, an XML
// declaration), so the page keeps the document's standards mode. Markup without a doctype, or with
// one other than HTML5's, gets html5_doctype in its place: a report never prints in quirks mode.
std::string restrict_report(std::string_view html);

// How long the decoration may take in the page, its fonts loaded, before the print fails.
inline constexpr std::chrono::seconds decoration_time_limit{30};

// An expression for Runtime.evaluate in the loaded report (frontend/print/decorate.js): the print
// stylesheet adopted by the document, the report fonts (pdf/report_fonts.hpp) added as faces made from
// their bytes, the spans at the start of the body, every face loaded. Its promise answers 1 once the
// stylesheet applies and the faces are loaded.
std::string decoration_expression(RunningTexts const& texts);

// Why the print fails, from the result of evaluating decoration_expression; nothing when it answered 1.
std::optional<std::string> decoration_failure(nlohmann::json const& evaluated);

} // namespace orvanta
