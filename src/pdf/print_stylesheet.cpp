#include "pdf/print_stylesheet.hpp"

#include "core/utf8.hpp"
#include "pdf/report_fonts.hpp"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>

namespace orvanta {
namespace {

bool is_plain_css_character(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ';
}

std::string quoted_css(std::string_view text)
{
    std::string quoted(1, '"');
    quoted.append(escape_css_string(text)).push_back('"');
    return quoted;
}

// The hidden spans only feed the margin boxes' running texts; they must not show or take space.
std::string running_text_source_rule(char const* name)
{
    return std::string(".orvanta-") + name + "-src {\n  string-set: orvanta-" + name +
           " content(text);\n  position: absolute; width: 1px; height: 1px;\n"
           "  overflow: hidden; opacity: 0; pointer-events: none;\n}\n";
}

constexpr char const* font_family_line = "    font-family: 'IBM Plex Sans', Arial, sans-serif;\n";
constexpr char const* small_label_lines = "    font-size: 9px; font-weight: 600; color: #94a3b8;\n"
                                          "    text-transform: uppercase; letter-spacing: 0.08em;\n";
constexpr char const* footer_rule_lines = "    border-top: 1px solid #e5e7eb;\n"
                                          "    padding-top: 4px;\n";

std::string top_right_box(RunningTexts const& texts)
{
    if (texts.client_logo && !texts.client_logo->empty())
        return "    content: \"\"; background-image: url(" + quoted_css(*texts.client_logo) +
               "); background-size: contain; background-repeat: no-repeat; background-position: center "
               "right; width: 110px; height: 22px; vertical-align: middle; border-bottom: 1px solid "
               "#e5e7eb; padding-bottom: 4px;\n";
    return "    content: " + quoted_css(texts.client_name) +
           "; font-family: 'IBM Plex Sans', Arial, sans-serif; font-size: 10px; font-weight: 700; color: "
           "#64748b; vertical-align: middle; border-bottom: 1px solid #e5e7eb; padding-bottom: 4px; "
           "white-space: nowrap;\n";
}

} // namespace

std::string escape_css_string(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = next_code_point(text, pos);
        if (is_plain_css_character(c)) {
            escaped.push_back(static_cast<char>(c));
            continue;
        }
        if (c == 0)
            c = replacement_character;
        // The space ends the escape, so a hexadecimal digit or a space that follows stays itself.
        char hex[16];
        std::snprintf(hex, sizeof hex, "\\%x ", static_cast<unsigned>(c));
        escaped += hex;
    }
    return escaped;
}

std::string escape_html_text(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char const c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#039;";
            break;
        default:
            escaped.push_back(c);
        }
    }
    return escaped;
}

std::string print_stylesheet(RunningTexts const& texts)
{
    std::string const& bottom_left = texts.include_firm_details ? texts.firm_name : texts.client_name;

    std::string css = "<style id=\"orvanta-print-css\">\n";
    css += running_text_source_rule("title");
    css += running_text_source_rule("client");
    css += running_text_source_rule("firm");

    // The counter advances on every sheet but the cover, so the first sheet after it is PAGE 1.
    css += "@page {\n  margin: 0.5in 0.5in;\n  counter-increment: orvanta-pg;\n";
    css += "  @top-left {\n    content: " + quoted_css(texts.report_title) + ";\n";
    css += font_family_line;
    css += small_label_lines;
    css +=
        "    vertical-align: middle;\n    border-bottom: 1px solid #e5e7eb;\n    padding-bottom: 4px;\n  }\n";
    css += "  @top-right {\n" + top_right_box(texts) + "  }\n";
    css += "  @bottom-left {\n    content: " + quoted_css(bottom_left) + ";\n";
    css += font_family_line;
    css += small_label_lines;
    css += "    vertical-align: middle;\n";
    css += footer_rule_lines;
    css += "  }\n";
    css += "  @bottom-center {\n    content: \"CONFIDENTIAL\";\n";
    css += font_family_line;
    css += "    font-size: 9px; font-weight: 700; color: #94a3b8;\n"
           "    text-transform: uppercase; letter-spacing: 0.12em;\n"
           "    vertical-align: middle;\n";
    css += footer_rule_lines;
    css += "  }\n";
    css += "  @bottom-right {\n    content: \"PAGE \" counter(orvanta-pg);\n";
    css += font_family_line;
    css += small_label_lines;
    css += footer_rule_lines;
    css += "  }\n}\n";

    // The cover sheet: full bleed, no boxes, and it does not count.
    css += "@page :first {\n  margin: 0;\n  counter-increment: orvanta-pg 0;\n";
    for (char const* box : {"top-left", "top-right", "bottom-left", "bottom-center", "bottom-right"})
        css += std::string("  @") + box + " { content: none; }\n";
    css += "}\n";
    css += "body {\n  counter-reset: orvanta-pg;\n}\n";
    css += "</style>";
    return css;
}

std::string running_text_spans(RunningTexts const& texts)
{
    return "<span class=\"orvanta-title-src\">" + escape_html_text(texts.report_title) +
           "</span><span class=\"orvanta-client-src\">" + escape_html_text(texts.client_name) +
           "</span><span class=\"orvanta-firm-src\">" + escape_html_text(texts.firm_name) + "</span>";
}

std::string content_policy_meta()
{
    return std::string("<meta http-equiv=\"Content-Security-Policy\" content=\"") + report_content_policy +
           "\">";
}

std::size_t after_doctype(std::string_view html)
{
    std::size_t at = 0;
    if (html.starts_with("\xEF\xBB\xBF"))
        at = 3;
    while (at < html.size() && (html[at] == ' ' || html[at] == '\t' || html[at] == '\r' || html[at] == '\n'))
        ++at;
    constexpr std::string_view doctype = "<!doctype";
    if (html.size() - at < doctype.size())
        return 0;
    for (std::size_t i = 0; i < doctype.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(html[at + i])) != doctype[i])
            return 0;
    }
    auto const end = html.find('>', at);
    return end == std::string_view::npos ? 0 : end + 1;
}

namespace {

// Run in the print's page, never by the document (its scripts are off): the head's and the body's
// markup are parsed apart from the document and put in as nodes.
constexpr char const* decoration_script = R"script((headMarkup, bodyMarkup) => {
  "use strict";
  const getter = (prototype, name) => {
    const get = Object.getOwnPropertyDescriptor(prototype, name).get;
    return (target) => Reflect.apply(get, target, []);
  };
  const method = (prototype, name) => {
    const call = prototype[name];
    return (target, ...args) => Reflect.apply(call, target, args);
  };
  const root = getter(Document.prototype, "documentElement")(document);
  if (root === null) return 0;
  const head = getter(Document.prototype, "head")(document) ?? root;
  const body = getter(Document.prototype, "body")(document) ?? root;
  const setInnerHtml = Object.getOwnPropertyDescriptor(Element.prototype, "innerHTML").set;
  const parsed = (markup) => {
    const template = method(Document.prototype, "createElement")(document, "template");
    Reflect.apply(setInnerHtml, template, [markup]);
    return getter(HTMLTemplateElement.prototype, "content")(template);
  };
  method(Node.prototype, "appendChild")(head, parsed(headMarkup));
  method(Node.prototype, "insertBefore")(body, parsed(bodyMarkup), getter(Node.prototype, "firstChild")(body));
  // Faces load when text first needs them; loaded now, the sheets are laid out with them all.
  const fonts = getter(Document.prototype, "fonts")(document);
  const load = method(FontFace.prototype, "load");
  const faces = Array.from(method(FontFaceSet.prototype, "values")(fonts));
  return Promise.all(faces.map((face) => load(face).then(() => 0, () => 0)))
    .then(() => getter(FontFaceSet.prototype, "ready")(fonts))
    .then(() => 1);
})script";

// The text as a JavaScript string literal: a JSON string, with bytes that are not well-formed UTF-8
// replaced.
std::string script_string(std::string const& text)
{
    return nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

} // namespace

std::string restrict_report(std::string_view html)
{
    // The policy comes before anything the document could load; after the doctype, so the page keeps
    // its standards mode. The parser puts both elements into the head whatever follows. The document is
    // only ever printed: laying it out for the browser's window as well took about a sixth of a big
    // report's print.
    std::string document(html);
    document.insert(after_doctype(document),
                    content_policy_meta() + "<style>@media screen { html { display: none; } }</style>");
    return document;
}

std::string decoration_expression(RunningTexts const& texts)
{
    return std::string("(") + decoration_script + ")(" +
           script_string(report_font_style() + print_stylesheet(texts)) + ", " +
           script_string(running_text_spans(texts) + report_font_probe()) + ")";
}

} // namespace orvanta
