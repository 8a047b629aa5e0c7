#include "commands/reports/composed_documents.hpp"
#include "logging/logging_test_support.hpp"
#include "support/fake_dialog_app.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include "commands/reports/pdf_export.hpp"
#include "core/file_io.hpp"
#include "pdf/browser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Every sheet as a small grey image (pdftoppm), in order.
std::vector<std::string> images_of(std::filesystem::path const& pdf, std::filesystem::path const& work)
{
    auto const folder = work / ("images-" + pdf.stem().string());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    auto const out = run_command_line("pdftoppm -r 24 -gray " + shell_quote(pdf.string()) + " " +
                                          shell_quote((folder / "sheet").string()),
                                      "", work);
    EXPECT_EQ(out.exit_code, 0) << out.err;
    std::vector<std::filesystem::path> files;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> images;
    for (auto const& file : files)
        images.push_back(read_text_file(file));
    return images;
}

// The words of the sheets in order, the running header and footer (the first and last line of every
// sheet after the cover) left out.
std::vector<std::string> words_of(std::vector<std::vector<std::string>> const& sheets)
{
    std::vector<std::string> words;
    for (std::size_t sheet = 0; sheet < sheets.size(); ++sheet) {
        auto const& lines = sheets[sheet];
        std::size_t const first = sheet == 0 ? 0 : 1;
        std::size_t const end = sheet == 0 ? lines.size() : std::max<std::size_t>(lines.size(), 1) - 1;
        for (std::size_t line = first; line < end; ++line) {
            std::stringstream in(lines[line]);
            for (std::string word; in >> word;)
                words.push_back(word);
        }
    }
    return words;
}

// The report templates as the page composes them over a generated scan of `findings` findings spread
// over `hosts` hosts, each document's text by template.
std::vector<std::pair<std::string, std::string>> composed_reports(std::vector<std::string> const& templates,
                                                                  int findings, int hosts,
                                                                  std::filesystem::path const& work)
{
    auto plan = nlohmann::json::array();
    for (auto const& name : templates)
        plan.push_back({{"name", name}, {"document", name}, {"findings", findings}, {"hosts", hosts}});
    write_composed_documents(plan, work, work);
    std::vector<std::pair<std::string, std::string>> documents;
    for (auto const& name : templates)
        documents.emplace_back(name, read_text_file(work / (name + ".html")));
    return documents;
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

// A document printed in parts, cut only where it marks that a part may begin, reads as its whole print:
// the same text in the same order, its sheets numbered on without a gap, no sheet of the running header
// and footer alone, at most one sheet more for each cut (the sheet before a cut may end early). The
// templates that mark their cuts, at a size that prints in parts; and a document of sections that each
// begin a sheet, with what a cut must keep as the whole print does (the body's top padding, a margin
// after a forced break, text between the sections, something fixed on every sheet, a first sheet's rule
// deep in media blocks), which reads the same sheet for sheet. A document without marks prints whole.
TEST_F(PrintInPartsTest, APrintInPartsReadsAsTheWholePrint)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup.sh installs chromium";
    std::string first_sheet_rule = "@page :first { @top-center { content: \"FIRST SHEET ONLY\" } }";
    for (int depth = 0; depth < 10; ++depth)
        first_sheet_rule = "@media print {" + first_sheet_rule + "}";
    std::string sections;
    for (int i = 1; i <= 6; ++i)
        sections += std::string("<section") + (i > 1 ? " data-part-start" : "") + "><h2>Section " +
                    std::to_string(i) + "</h2><p>Text of section " + std::to_string(i) +
                    "</p></section>Between the sections " + std::to_string(i) + " and " +
                    std::to_string(i + 1) + "\n";
    std::string const forced =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>r</title><style>"
        "body { padding-top: 40px } section { break-before: page; margin-top: 1in }"
        ".draft { position: fixed; top: 4in; left: 2in; opacity: 0.3 }" +
        first_sheet_rule +
        "</style></head><body><div class=\"draft\">DRAFT COPY</div><h1>Cover of the report</h1>" + sections +
        "</body></html>";

    struct Case {
        std::string name;
        std::string html;
        std::size_t elements_per_part;
        bool sheet_for_sheet = false; // every cut at a forced break
    };
    std::vector<Case> cases{{"sections that each begin a sheet", forced, 8, true}};
    for (auto& [name, html] : composed_reports(
             {"vulnerability_assessment", "remediation", "findings_by_host", "open_ports_report"}, 60, 12,
             work_.path()))
        cases.push_back(
            {name, std::move(html), 300, name == "findings_by_host" || name == "open_ports_report"});

    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const whole_pdf = out_ / "whole.pdf";
        auto const parts_pdf = out_ / "parts.pdf";
        EXPECT_EQ(print(c.html, whole_pdf, 0), 1);
        int const parts = print(c.html, parts_pdf, c.elements_per_part);
        EXPECT_GT(parts, 2);
        auto const whole = sheets_of(whole_pdf, work_.path());
        auto const got = sheets_of(parts_pdf, work_.path());
        std::cout << c.name << ": " << parts << " parts, " << got.size() << " sheets, " << whole.size()
                  << " whole\n";
        EXPECT_GE(got.size(), whole.size());
        EXPECT_LE(got.size(), whole.size() + static_cast<std::size_t>(parts - 1));
        EXPECT_EQ(words_of(got), words_of(whole));
        if (c.sheet_for_sheet) {
            EXPECT_EQ(got, whole);
            auto const whole_images = images_of(whole_pdf, work_.path());
            auto const images = images_of(parts_pdf, work_.path());
            ASSERT_EQ(images.size(), whole_images.size());
            for (std::size_t sheet = 0; sheet < images.size(); ++sheet)
                EXPECT_TRUE(images[sheet] == whole_images[sheet])
                    << "sheet " << sheet + 1 << " looks different";
        }
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got[0].front().find("PAGE"), std::string::npos);
        for (std::size_t sheet = 1; sheet < got.size(); ++sheet) {
            SCOPED_TRACE("sheet " + std::to_string(sheet + 1));
            ASSERT_GE(got[sheet].size(), 3u) << "the running header and footer alone";
            EXPECT_TRUE(got[sheet].back().ends_with("PAGE " + std::to_string(sheet))) << got[sheet].back();
        }
    }

    // The detailed report without its marks: printed whole, at the size that printed in parts.
    auto const unmarked = std::regex_replace(cases[1].html, std::regex(" data-part-start"), "");
    ASSERT_NE(unmarked, cases[1].html);
    EXPECT_EQ(print(unmarked, out_ / "unmarked.pdf", 300), 1);
}

// A mark where a cut would change the print is no cut, and a document with fixed content anywhere but at
// the top of its body prints whole, whatever the media of the rule that says so; marks elsewhere in the
// same document still cut.
TEST_F(PrintInPartsTest, MarksWhereACutWouldChangeThePrintAreNoCuts)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup.sh installs chromium";
    // Six marked blocks of `tag` (each after the first marked) inside `open`…`close`, with `inside` in
    // the second block and `style` for the document.
    auto const document = [](std::string const& style, std::string const& open, std::string const& tag,
                             std::string const& close, std::string const& inside = "") {
        std::string blocks;
        for (int i = 1; i <= 6; ++i)
            blocks += "<" + tag + (i > 1 ? " data-part-start" : "") + "><p>Block " + std::to_string(i) +
                      "</p><p>More of block " + std::to_string(i) + "</p>" + (i == 2 ? inside : "") + "</" +
                      tag + ">";
        return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>r</title><style>" + style +
               "</style></head><body><h1>Cover</h1>" + open + blocks + close + "</body></html>";
    };
    struct Case {
        char const* name;
        std::string html;
        bool in_parts;
    };
    std::vector<Case> const cases{
        {"marks at the top of the body", document("", "", "section", ""), true},
        {"marks inside a list", document("", "<ol>", "li", "</ol>"), false},
        {"marks inside a table", document("", "<table><tbody>", "tr", "</tbody></table>"), false},
        {"marks inside an element laid out as a table",
         document(".t { display: table }", "<div class=\"t\">", "div", "</div>"), false},
        {"marks inside an element that keeps a counter",
         document("main { counter-reset: block } section { counter-increment: block }", "<main>", "section",
                  "</main>"),
         false},
        {"fixed content inside a block",
         document("", "", "section", "", "<div style=\"position: fixed\">F</div>"), false},
        {"content fixed by a rule for print alone",
         document("@media print { .f { position: fixed } }", "", "section", "", "<div class=\"f\">F</div>"),
         false},
        {"marks inside an element whose pseudo-element keeps a counter",
         document("main::before { counter-reset: block; content: '' }", "<main>", "section", "</main>"),
         false},
        {"a list and a table beside the marks",
         document("", "", "section", "", "<ol><li>a</li></ol><table><tr><td>b</td></tr></table>"), true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        int const parts = print(c.html, out_ / "marks.pdf", 8);
        if (c.in_parts)
            EXPECT_GT(parts, 1);
        else
            EXPECT_EQ(parts, 1);
    }
}

} // namespace
