#include "logging/logging_test_support.hpp"
#include "support/fake_dialog_app.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include "commands/reports/pdf_export.hpp"
#include "pdf/browser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Every sheet's text as pdftotext lays it out, in one run.
std::vector<std::string> sheets_of(std::filesystem::path const& pdf, std::filesystem::path const& work)
{
    auto const out = run_command_line("pdftotext -layout " + shell_quote(pdf.string()) + " -", "", work);
    EXPECT_EQ(out.exit_code, 0) << out.err;
    std::vector<std::string> sheets;
    std::stringstream text(out.out);
    for (std::string sheet; std::getline(text, sheet, '\f');)
        sheets.push_back(sheet);
    if (!sheets.empty() && sheets.back().find_first_not_of(" \n") == std::string::npos)
        sheets.pop_back();
    return sheets;
}

std::string page(std::string const& head, std::string const& body)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>r</title>" + head + "</head><body>" +
           body + "</body></html>";
}

std::string const cover = "<section style=\"height: 9in\"><h1>Cover of the report</h1></section>";

// Eight findings, each filling most of a sheet, so that the whole print breaks the sheet wherever a
// part could end: any difference between the two prints is the document's doing. The findings after
// `alike` are of another class.
std::string findings(char const* tag, int alike = 8)
{
    std::string html;
    for (int i = 1; i <= 8; ++i)
        html += std::string("<") + tag + " class=\"" + (i <= alike ? "card" : "card gone") +
                "\" style=\"break-inside: avoid; height: 7.5in\"><h3>Finding " + std::to_string(i) +
                "</h3></" + tag + ">";
    return html;
}

class PrintInPartsTest : public testing_support::GlobalLogFixture {
protected:
    TempDir work_;
    TempDir out_;

    // Prints `html` to `pdf` with parts of about `elements_per_part` elements (0: whole) and answers
    // the number of parts the export logged.
    int print(std::string const& html, std::filesystem::path const& pdf, std::size_t elements_per_part)
    {
        ExportReportPdfArgs args{
            .html_content = html,
            .suggested_filename = "r.pdf",
            .report_title = "Review",
            .client_name = "Acme Ltd",
            .firm_name = "Northwind Security",
        };
        FakeDialogApp app(pdf);
        auto const browsers =
            std::vector(system_browser_candidates().begin(), system_browser_candidates().end());
        auto const result = export_report_pdf_with(
            app, args, PdfPrinter{browsers, std::chrono::seconds(60), elements_per_part});
        EXPECT_TRUE(result.ok()) << result.error().message;
        auto const lines = logged();
        auto const at = lines.empty() ? std::string::npos : lines.back().find("parts=");
        return at == std::string::npos ? -1 : std::stoi(lines.back().substr(at + 6));
    }
};

// Documents whose print in parts would read differently from their whole print: list numbers counted
// again in each part, counters restarting, a table's header and footer rows on the first and last
// sheets only, the generated content and shadow content of the box or its ancestors at the top of every
// part, children in another order or beside each other, a fixed element on only some sheets, a part of
// nothing shown. Each would be cut (a run of like children, parts of about ten elements) but is printed
// whole; the shapes of the reports the program composes are still cut, at a forced break where one is
// near, and every one reads sheet by sheet as its whole print.
TEST_F(PrintInPartsTest, APrintInPartsReadsAsTheWholePrintOrIsPrintedWhole)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup.sh installs chromium";
    auto const style = [](std::string const& css) { return "<style>" + css + "</style>"; };
    auto const in_div = [](std::string const& attributes, std::string const& inside) {
        return "<div " + attributes + ">" + inside + "</div>";
    };
    std::string rows;
    for (int i = 1; i <= 8; ++i)
        rows += "<tr class=\"card\"><td style=\"height: 7.5in\">Finding " + std::to_string(i) + "</td></tr>";
    std::string words;
    for (int i = 1; i <= 40; ++i)
        words += "<span class=\"w\">word" + std::to_string(i) + " </span>";
    std::string slotted;
    for (int i = 1; i <= 8; ++i)
        slotted += std::string("<div class=\"card\" slot=\"") + (i <= 4 ? "a" : "b") +
                   "\" style=\"height: 7.5in; break-inside: avoid\"><h3>Finding " + std::to_string(i) +
                   "</h3></div>";
    std::string fixed_among = findings("div");
    fixed_among.insert(fixed_among.find("<div class=\"card\"", 10),
                       "<div class=\"card\" style=\"position: fixed; top: 0; right: 0\">FIXED NOTE</div>");

    // The shape of the detailed report: what the page puts around the body (a fixed watermark, the
    // running texts' sources, a bar for the screen), the cover, a summary table, then one finding card
    // after another, each with a list and a table of its own.
    std::string cards;
    for (int i = 1; i <= 8; ++i)
        cards +=
            "<div class=\"finding-card\" style=\"height: 7.5in\"><div "
            "class=\"finding-card-header\">Finding " +
            std::to_string(i) +
            "</div><ol><li>first step</li><li>second step</li></ol><table class=\"report-table\"><thead><tr>"
            "<th>Host</th></tr></thead><tbody><tr><td>10.0.0." +
            std::to_string(i) + "</td></tr></tbody></table></div>";
    std::string const detailed = page(
        style(".orvanta-watermark { position: fixed; inset: 0; opacity: 0.2 }"
              ".finding-card { break-inside: avoid; border: 1px solid #ccc; margin-bottom: 20px }"
              "@media print { .no-print { display: none !important } }"),
        "<div class=\"orvanta-watermark\"><span>DRAFT</span></div>"
        "<span style=\"position:absolute;width:0;height:0;overflow:hidden\">Review</span>"
        "<div class=\"no-print\" style=\"display: flex\"><span>Toolbar</span></div>"
        "<div class=\"report-frame\"><div class=\"cover-page\" style=\"break-after: page\"><h1>Cover of the "
        "report</h1></div><div class=\"report-body\" style=\"break-before: page\"><h2>Findings "
        "Summary</h2><table class=\"report-table\"><thead><tr><th>#</th><th>Finding</th></tr></thead>"
        "<tbody><tr><td>1</td><td>Summary row</td></tr></tbody></table>" +
            cards + "</div></div>");
    // Host sections of a few lines each, every one after the first on a sheet of its own.
    std::string hosts;
    for (int i = 1; i <= 8; ++i)
        hosts += "<div class=\"host-block\"><h3>Finding " + std::to_string(i) + "</h3><p>host 10.0.0." +
                 std::to_string(i) + "</p></div>";
    // Severity groups of short cards that share sheets, each group after the first on a sheet of its
    // own.
    std::string groups;
    for (int g = 0; g < 4; ++g) {
        groups += "<div class=\"remediation-group\"><h2>Severity " + std::to_string(g) + "</h2>";
        for (int i = 1; i <= 2; ++i)
            groups += "<div class=\"remediation-card\" style=\"height: 2in\"><h3>Finding " +
                      std::to_string(g * 2 + i) + "</h3></div>";
        groups += "</div>";
    }
    // Short cards in three runs, each run after the first on a sheet of its own, after an introduction
    // that puts the even shares one card before the breaks.
    std::string runs = "<div class=\"intro\"><p>a</p><p>b</p><p>c</p><p>d</p><p>e</p></div>";
    for (int i = 1; i <= 12; ++i)
        runs += std::string("<div class=\"card\" style=\"height: 1.5in") +
                (i == 5 || i == 9 ? "; break-before: page" : "") + "\"><h3>Finding " + std::to_string(i) +
                "</h3><p>text</p></div>";

    struct Case {
        char const* name;
        std::string html;
        bool cut;
        std::size_t elements_per_part = 10;
    };
    std::vector<Case> const cases{
        {"an ordered list of findings", page("", cover + "<ol>" + findings("li") + "</ol>"), false},
        {"list items in a plain box",
         page(style(".card { display: list-item; list-style: decimal inside }"),
              cover + in_div("", findings("div"))),
         false},
        {"the rows of a table with a header and a footer",
         page("", cover +
                      "<table><thead><tr><th>HEADER ROW</th></tr></thead><tfoot><tr><td>FOOTER "
                      "ROW</td></tr></tfoot><tbody>" +
                      rows + "</tbody></table>"),
         false},
        {"a box laid out as a table", page("", cover + in_div("style=\"display: table\"", findings("div"))),
         false},
        {"a counter of the document's own",
         page(style(".card { counter-increment: n } .card h3::before { content: counter(n) \". \" }"),
              cover + in_div("", findings("div"))),
         false},
        {"a counter set in a style attribute, its name escaped",
         page(style("h3::after { content: \" of the list\" }"),
              cover + in_div("style=\"coun\\74 er-reset: n 4\"", findings("div"))),
         false},
        {"the document's own sheet numbers",
         page(style("@page { @bottom-left { content: \"SHEET \" counter(page) } }"),
              cover + in_div("", findings("div"))),
         false},
        {"generated content on the box",
         page(style("#box::before { content: \"BOX BEFORE\" }"),
              cover + in_div("id=\"box\"", findings("div"))),
         false},
        {"generated content after an ancestor",
         page(style(".outer::after { content: \"OUTER AFTER\" }"),
              in_div("class=\"outer\"", cover + in_div("", findings("div")))),
         false},
        {"a drop cap on a paragraph of spans",
         page(style("p.dc::first-letter { font-size: 64px; float: left }"),
              "<p class=\"dc\">" + words + "</p>"),
         false},
        {"the box's first line styled",
         page(style("#box::first-line { text-transform: uppercase; letter-spacing: 4px }"),
              cover + in_div("id=\"box\"", findings("div"))),
         false},
        {"an open shadow root with a heading of its own",
         page("", cover + in_div("", "<template shadowrootmode=\"open\"><h2>SHADOW HEADING</h2><slot></slot>"
                                     "</template>" +
                                         findings("div"))),
         false},
        {"a closed shadow root slotting the findings in another order",
         page("", cover + in_div("", "<template shadowrootmode=\"closed\"><slot name=\"b\"></slot><slot "
                                     "name=\"a\"></slot></template>" +
                                         slotted)),
         false},
        {"findings in reverse column order",
         page("", cover + in_div("style=\"display: flex; flex-direction: column-reverse\"", findings("div"))),
         false},
        {"a finding moved by order",
         page(style(".card:first-child { order: 3 }"),
              cover + in_div("style=\"display: flex; flex-direction: column\"", findings("div"))),
         false},
        {"findings in a grid", page("", cover + in_div("style=\"display: grid\"", findings("div"))), false},
        {"findings in columns",
         page(style(".card { height: 2in !important }"),
              cover + in_div("style=\"column-count: 2\"", findings("div"))),
         false},
        {"floated findings",
         page(style(".card { float: left; width: 45% }"), cover + in_div("", findings("div"))), false},
        {"a fixed element among the findings", page("", cover + in_div("", fixed_among)), false},
        {"findings hidden from the print after the second",
         page(style("@media print { .card.gone { display: none } }"), cover + in_div("", findings("div", 2))),
         false},
        {"the detailed report's shape", detailed, true},
        {"host sections each on a sheet of its own",
         page(style("@media print { .host-block + .host-block { break-before: page } }"),
              cover + in_div("", hosts)),
         true},
        {"severity groups of cards that share sheets, each group on a sheet of its own",
         page(style("@media print { .remediation-group + .remediation-group { break-before: page } }"),
              cover + in_div("", groups)),
         true},
        {"short findings in runs, cut at the breaks between the runs", page("", cover + in_div("", runs)),
         true, 24},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const whole = out_ / "whole.pdf";
        auto const in_parts = out_ / "parts.pdf";
        EXPECT_EQ(print(c.html, whole, 0), 1);
        int const parts = print(c.html, in_parts, c.elements_per_part);
        EXPECT_EQ(parts > 1, c.cut) << parts;
        // Every case is compared to the end, whatever an earlier one did.
        auto const expected = sheets_of(whole, work_.path());
        auto const got = sheets_of(in_parts, work_.path());
        EXPECT_EQ(got.size(), expected.size());
        for (std::size_t sheet = 0; sheet < std::min(got.size(), expected.size()); ++sheet)
            EXPECT_EQ(got[sheet], expected[sheet]) << "sheet " << sheet + 1;
    }
}

} // namespace
