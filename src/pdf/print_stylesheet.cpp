#include "pdf/print_stylesheet.hpp"

#include "core/base64.hpp"
#include "core/utf8.hpp"
#include "pdf/page_scripts.hpp"
#include "pdf/report_fonts.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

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

// The running texts' faces: the report font, then the system's faces for the scripts it does not cover
// (as the documents' own stacks name them), so that a title or a name in any script prints as its glyphs.
constexpr char const* running_text_fonts =
    "'IBM Plex Sans', Arial, 'Noto Sans', 'Noto Sans CJK JP', 'Noto Sans Thai', 'Noto Sans Devanagari', "
    "'Noto Sans Arabic', 'Noto Sans Hebrew', sans-serif";
std::string font_family_line()
{
    return std::string("    font-family: ") + running_text_fonts + ";\n";
}
constexpr char const* small_label_lines = "    font-size: 9px; font-weight: 600; color: #94a3b8;\n"
                                          "    text-transform: uppercase; letter-spacing: 0.08em;\n";
constexpr char const* footer_rule_lines = "    border-top: 1px solid #e5e7eb;\n"
                                          "    padding-top: 4px;\n";

// The browser breaks a margin box's text only where it has a break opportunity (it ignores
// overflow-wrap and word-break there), so a long word of ASCII characters (a URL, a host name, a hash)
// gets a zero-width space between each two of its characters, and wraps in its box like any text.
// Scripts whose words the line breaker already breaks (CJK, Thai) and those that join their letters
// (Arabic) are left as they are, and so are words short enough for any box.
constexpr std::size_t longest_unbroken_word = 24;
constexpr char32_t zero_width_space = 0x200B;

bool is_ascii_word_character(char32_t c)
{
    return c > ' ' && c < 0x7F;
}

std::string breakable(std::string_view text)
{
    std::vector<char32_t> points;
    for (std::size_t pos = 0; pos < text.size();)
        points.push_back(next_code_point(text, pos));
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < points.size();) {
        std::size_t end = at;
        while (end < points.size() && is_ascii_word_character(points[end]))
            ++end;
        if (end == at) {
            append_utf8(out, points[at++]);
            continue;
        }
        for (std::size_t i = at; i < end; ++i) {
            append_utf8(out, points[i]);
            if (end - at > longest_unbroken_word && i + 1 < end)
                append_utf8(out, zero_width_space);
        }
        at = end;
    }
    return out;
}

// How wide a text sets at a size, in CSS pixels, over-estimated: every character as wide as a wide
// capital (with the labels' letter spacing), a character outside ASCII as wide as a CJK ideograph.
double character_width(char32_t c, double size)
{
    return c < 0x80 ? 0.82 * size : 1.05 * size;
}

double set_width(std::string_view text, double size)
{
    double width = 0;
    for (std::size_t pos = 0; pos < text.size();)
        width += character_width(next_code_point(text, pos), size);
    return width;
}

// The sheet's width inside its side margins (US Letter, half an inch each side), in CSS pixels, and
// the room between the running texts and the body.
constexpr double content_width = 7.5 * 96;
constexpr double default_margin = 0.5 * 96;
constexpr double line_height = 1.5;
constexpr double rule_room = 4 + 1 + 12; // padding, rule, and the space off the body

// The running texts take at most this many lines of their boxes (by the over-estimate, which a title
// and a client's name of 500 characters each stay within); a longer one ends there with an ellipsis,
// so that its margin leaves the body most of the sheet.
constexpr double most_running_lines = 14;
constexpr char32_t ellipsis = 0x2026;

bool is_control_or_separator(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// A running text as it is printed: a control character or a line or paragraph separator as a space
// (a margin box has one flow of text, and the browser would draw a control character as a box), and a
// text wider than `room` pixels at `size` cut to fit with an ellipsis.
std::string running_text(std::string_view text, double size, double room)
{
    std::string out;
    out.reserve(text.size());
    bool const cut = set_width(text, size) > room;
    double width = cut ? character_width(ellipsis, size) : 0;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = next_code_point(text, pos);
        width += character_width(c, size);
        if (cut && width > room) {
            append_utf8(out, ellipsis);
            break;
        }
        append_utf8(out, is_control_or_separator(c) ? U' ' : c);
    }
    return out;
}

std::string quoted_running_text(std::string_view text)
{
    return quoted_css(breakable(text));
}

// The margin that holds `width` pixels of text set at `size` in a box `room` pixels wide: half an
// inch while the text takes one line, more as it takes more lines, one spare for where the lines
// break short.
double margin_for(double width, double room, double size)
{
    double const lines = std::ceil(width / room);
    if (lines <= 1)
        return default_margin;
    return std::max(default_margin, (lines + 1) * size * line_height + rule_room);
}

std::string top_right_box(RunningTexts const& texts)
{
    if (texts.client_logo && !texts.client_logo->empty())
        return "    content: \"\"; background-image: url(" + quoted_css(*texts.client_logo) +
               "); background-size: contain; background-repeat: no-repeat; background-position: center "
               "right; width: 110px; height: 22px; vertical-align: middle; border-bottom: 1px solid "
               "#e5e7eb; padding-bottom: 4px;\n";
    return "    content: " + quoted_running_text(texts.client_name) + "; font-family: " + running_text_fonts +
           "; font-size: 10px; font-weight: 700; color: "
           "#64748b; vertical-align: middle; border-bottom: 1px solid #e5e7eb; padding-bottom: 4px;\n";
}

std::string pixels(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0fpx", std::ceil(value));
    return text;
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

namespace {

// The running texts as printed (running_text): the title and the client's name share the lines of the
// top, each keeping what the other leaves of them, at least half; the footer's text its own lines.
RunningTexts shown_running_texts(RunningTexts const& given)
{
    RunningTexts texts = given;
    double const top_room = most_running_lines * content_width;
    bool const logo = texts.client_logo && !texts.client_logo->empty();
    double const title = set_width(texts.report_title, 9);
    double const client = logo ? 110 : set_width(texts.client_name, 10);
    texts.report_title = running_text(texts.report_title, 9, top_room - std::min(client, top_room / 2));
    if (!logo)
        texts.client_name = running_text(texts.client_name, 10, top_room - std::min(title, top_room / 2));
    // The footer's text (the firm's name or the client's) in the firm's place, as the client's name
    // may be the top's too, in more room.
    texts.firm_name = running_text(texts.include_firm_details ? given.firm_name : given.client_name, 9,
                                   most_running_lines * content_width * 0.4);
    return texts;
}

} // namespace

std::string print_stylesheet(RunningTexts const& given)
{
    RunningTexts const texts = shown_running_texts(given);
    std::string const& bottom_left = texts.firm_name;

    std::string css = running_text_source_rule("title");
    css += running_text_source_rule("client");
    css += running_text_source_rule("firm");

    // The running texts wrap inside their boxes, and the top and bottom margins grow to hold them, so a
    // long title or name prints whole at its size without running over the body. The title and the
    // client's name share the sheet's width in proportion to their lengths, so both take as many lines
    // as the two together take over the whole width; the footer's left box two fifths of it.
    bool const logo = texts.client_logo && !texts.client_logo->empty();
    double const top_width =
        set_width(texts.report_title, 9) + (logo ? 110 : set_width(texts.client_name, 10));
    double const top = margin_for(top_width, content_width, 10);
    double const bottom = margin_for(set_width(bottom_left, 9), content_width * 0.4, 9);

    // The counter advances on every sheet but the cover, so the first sheet after it is PAGE 1.
    css += "@page {\n  margin: " + pixels(top) + " 0.5in " + pixels(bottom) +
           " 0.5in;\n  counter-increment: orvanta-pg;\n";
    css += "  @top-left {\n    content: " + quoted_running_text(texts.report_title) + ";\n";
    css += font_family_line();
    css += small_label_lines;
    css +=
        "    vertical-align: middle;\n    border-bottom: 1px solid #e5e7eb;\n    padding-bottom: 4px;\n  }\n";
    css += "  @top-right {\n" + top_right_box(texts) + "  }\n";
    css += "  @bottom-left {\n    content: " + quoted_running_text(bottom_left) + ";\n";
    // A footer text of more than a line keeps to its two fifths, and the centre's box its room.
    if (bottom > default_margin)
        css += "    width: 40%;\n";
    css += font_family_line();
    css += small_label_lines;
    css += "    vertical-align: middle;\n";
    css += footer_rule_lines;
    css += "  }\n";
    css += "  @bottom-center {\n    content: \"CONFIDENTIAL\";\n";
    css += font_family_line();
    css += "    font-size: 9px; font-weight: 700; color: #94a3b8;\n"
           "    text-transform: uppercase; letter-spacing: 0.12em;\n"
           "    vertical-align: middle;\n";
    css += footer_rule_lines;
    css += "  }\n";
    css += "  @bottom-right {\n    content: \"PAGE \" counter(orvanta-pg);\n";
    css += font_family_line();
    css += small_label_lines;
    css += footer_rule_lines;
    css += "  }\n}\n";

    // The cover sheet: full bleed, no boxes, and it does not count. A document laid out for its first
    // sheet (a cover, or a page that begins without one) whose content runs past it sets
    // `page: orvanta-first` and goes on over sheets of the same kind, as wide as the first: the browser
    // lays the content out at the first sheet's width, and on a narrower sheet it would be past the
    // edge, or the print shrunk to fit.
    for (char const* cover : {"@page :first", "@page orvanta-first"}) {
        css += std::string(cover) + " {\n  margin: 0;\n  counter-increment: orvanta-pg 0;\n";
        for (char const* box : {"top-left", "top-right", "bottom-left", "bottom-center", "bottom-right"})
            css += std::string("  @") + box + " { content: none; }\n";
        css += "}\n";
    }
    css += "body {\n  counter-reset: orvanta-pg;\n}\n";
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

namespace {

bool starts_with_ignoring_case(std::string_view text, std::size_t at, std::string_view lower)
{
    if (text.size() - at < lower.size())
        return false;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != lower[i])
            return false;
    }
    return true;
}

// Where a doctype that comes first begins and ends: past what the parser lets stand before one
// without leaving standards mode (a byte-order mark, white space, comments, an XML declaration or any
// other "<?…>" or "<!…>" it reads as a comment). Nothing when no doctype comes first; then `at` is
// where one may be put (after a byte-order mark).
struct LeadingDoctype {
    std::size_t at = 0;
    std::optional<std::size_t> end;
};

LeadingDoctype leading_doctype(std::string_view html)
{
    std::size_t const first = html.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    std::size_t at = first;
    for (;;) {
        while (at < html.size() && (html[at] == ' ' || html[at] == '\t' || html[at] == '\r' ||
                                    html[at] == '\n' || html[at] == '\f'))
            ++at;
        auto const rest = html.substr(at);
        if (starts_with_ignoring_case(html, at, "<!doctype")) {
            auto const end = html.find('>', at);
            if (end == std::string_view::npos)
                return {first, std::nullopt};
            return {at, end + 1};
        }
        std::size_t end = std::string_view::npos;
        if (rest.starts_with("<!-->")) {
            end = at + 5;
        } else if (rest.starts_with("<!--->")) {
            end = at + 6;
        } else if (rest.starts_with("<!--")) {
            // A comment ends at its first "-->" or "--!>".
            auto const close = html.find("-->", at + 4);
            auto const bang = html.find("--!>", at + 4);
            end = std::min(close == std::string_view::npos ? close : close + 3,
                           bang == std::string_view::npos ? bang : bang + 4);
        } else if (rest.starts_with("<?") || rest.starts_with("<!")) {
            auto const close = html.find('>', at);
            end = close == std::string_view::npos ? close : close + 1;
        }
        if (end == std::string_view::npos)
            return {first, std::nullopt};
        at = end;
    }
}

// Whether a doctype is HTML5's own ("<!DOCTYPE html>", or its legacy-compat form), which keeps the
// page in standards mode; any other (none, a name other than html, a public or system identifier of
// an older HTML) may put the browser into quirks or limited-quirks mode.
bool is_html5_doctype(std::string_view doctype)
{
    std::string words;
    for (auto const c : doctype.substr(9, doctype.size() - 10)) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') {
            if (!words.empty() && words.back() != ' ')
                words += ' ';
        } else {
            words += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    if (!words.empty() && words.back() == ' ')
        words.pop_back();
    return words == "html" || words == "html system \"about:legacy-compat\"" ||
           words == "html system 'about:legacy-compat'";
}

} // namespace

std::string restrict_report(std::string_view html)
{
    // The policy comes before anything the document could load; after the doctype, so the page keeps
    // its standards mode. The parser puts both elements into the head whatever follows. The document is
    // only ever printed: laying it out for the browser's window as well took about a sixth of a big
    // report's print.
    // A report is always printed as HTML5, as the preview shows it: markup without a doctype, or with
    // an older one, gets HTML5's in its place, so that the browser never lays it out in quirks mode.
    auto const front = content_policy_meta() + "<style>@media screen { html { display: none; } }</style>";
    auto const doctype = leading_doctype(html);
    std::string document(html);
    if (doctype.end && is_html5_doctype(html.substr(doctype.at, *doctype.end - doctype.at)))
        document.insert(*doctype.end, front);
    else
        document.replace(doctype.at, doctype.end.value_or(doctype.at) - doctype.at, html5_doctype + front);
    return document;
}

std::string decoration_expression(RunningTexts const& texts)
{
    // The faces' files in base64, about 250 KB, the same for every print.
    static std::string const faces = [] {
        nlohmann::json list = nlohmann::json::array();
        for (auto const& face : report_font_faces())
            list.push_back(
                {{"family", face.family}, {"weight", face.weight}, {"woff2", encode_base64(face.woff2)}});
        return list.dump();
    }();
    nlohmann::json const decoration = {
        {"rules", print_stylesheet(texts)},
        {"spans", running_text_spans(texts)},
        {"limit", std::chrono::milliseconds(decoration_time_limit).count()},
    };
    // Bytes that are not well-formed UTF-8 are replaced.
    auto text = decoration.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text.insert(text.size() - 1, ",\"faces\":" + faces);
    return page_script_expression(PageScript::Decorate, "decorateReport(" + text + ")");
}

std::optional<std::string> decoration_failure(nlohmann::json const& evaluated)
{
    auto const result = evaluated.find("result");
    if (!evaluated.contains("exceptionDetails") && result != evaluated.end() && result->is_object()) {
        auto const value = result->find("value");
        if (value != result->end()) {
            if (*value == 1)
                return std::nullopt;
            if (*value == "styles")
                return "the running header and footer did not apply to the report";
            if (*value == "fonts")
                return "the report fonts could not be loaded";
            if (*value == "time")
                return "the running header, footer and fonts were not in place within " +
                       std::to_string(decoration_time_limit.count()) + " seconds";
        }
    }
    return "the running header, footer and fonts could not be added to the report";
}

} // namespace orvanta
