#include "logging/logging_test_support.hpp"
#include "support/fake_dialog_app.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include "commands/reports/pdf_export.hpp"
#include "pdf/browser.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Text in every weight of the two families, named as the report stylesheet names them (with the
// system's fonts behind), and a cover sheet before it: the margin boxes name the sans family too.
constexpr char const* fonts_report =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>r</title><style>"
    "body { font-family: 'IBM Plex Sans', -apple-system, Helvetica, Arial, sans-serif; }"
    ".mono { font-family: 'IBM Plex Mono', ui-monospace, Menlo, Consolas, monospace; }"
    "</style></head><body>"
    "<section style=\"break-after: page\"><h1>Cover</h1></section>"
    "<p>Regular text</p><p style=\"font-weight: 500\">Medium text</p>"
    "<p style=\"font-weight: 600\">Semibold text</p><p style=\"font-weight: 700\">Bold text</p>"
    "<p style=\"font-weight: 800\">Heavier than bold</p>"
    "<p class=\"mono\">10.0.0.1</p><p class=\"mono\" style=\"font-weight: 600\">10.0.0.2</p>"
    "<p class=\"mono\" style=\"font-weight: 700\">9.8</p></body></html>";

// A document whose own text is set in the system's fonts: only the running header and footer name the
// report's, and they are laid out once the document has loaded.
constexpr char const* system_fonts_report =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>r</title><style>"
    "body { font-family: Arial, sans-serif; }</style></head><body>"
    "<section style=\"break-after: page\"><h1>Cover</h1></section><p>Findings</p></body></html>";

// The pdffonts listing: each font's name without its subset prefix; every one must be embedded.
std::set<std::string> embedded_faces(std::filesystem::path const& pdf, std::filesystem::path const& work)
{
    auto const listed = run_command_line("pdffonts " + shell_quote(pdf.string()), "", work);
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    std::istringstream lines(listed.out);
    std::string line;
    std::getline(lines, line); // the column names
    std::getline(lines, line); // the rule below them
    std::set<std::string> faces;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        // The type and encoding may be two words; the last five columns are emb, sub, uni, object, ID.
        std::vector<std::string> const rest{std::istream_iterator<std::string>(fields), {}};
        EXPECT_GE(rest.size(), 5u) << line;
        if (rest.size() >= 5) {
            EXPECT_EQ(rest[rest.size() - 5], "yes") << line;
        }
        faces.insert(name.substr(name.find('+') + 1));
    }
    return faces;
}

class PrintedFontsTest : public testing_support::GlobalLogFixture {
protected:
    // Exports `html` as a report of "Acme" to `pdf`: the path, or the export's error.
    Result<std::string> export_report(std::string const& html, std::filesystem::path const& pdf)
    {
        std::vector const browsers(system_browser_candidates().begin(), system_browser_candidates().end());
        FakeDialogApp app(pdf);
        ExportReportPdfArgs const args{
            .html_content = html,
            .suggested_filename = "r.pdf",
            .report_title = "Fonts",
            .client_name = "Acme",
            .firm_name = "Northwind",
        };
        return export_report_pdf_with(app, args, PdfPrinter{browsers, std::chrono::seconds(60)});
    }

    // The report fonts' faces embedded in `pdf`.
    std::set<std::string> plex_faces(std::filesystem::path const& pdf)
    {
        std::set<std::string> plex;
        for (auto const& face : embedded_faces(pdf, work_.path()))
            if (face.starts_with("IBMPlex"))
                plex.insert(face);
        return plex;
    }

    // Exports `html` and answers the report fonts' faces embedded in the PDF; nothing when the export
    // failed.
    std::optional<std::set<std::string>> export_plex_faces(std::string const& html,
                                                           std::filesystem::path const& pdf)
    {
        auto const result = export_report(html, pdf);
        EXPECT_TRUE(result.ok()) << result.error().message;
        if (!result.ok())
            return std::nullopt;
        return plex_faces(pdf);
    }

    TempDir work_;
    TempDir out_;
};

// The documents name fonts they do not hold, and load nothing from outside; the printer carries them
// in, so the PDF is set in them, each weight in its own face, embedded; the running header and footer
// print in theirs even where nothing else in the document uses them.
TEST_F(PrintedFontsTest, RealBrowserPrintsTheNamedFontsEmbeddedEachWeightInItsFace)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup.sh installs chromium";
    struct Case {
        char const* name;
        char const* html;
        std::set<std::string> plex_faces;
    };
    std::vector<Case> const cases{
        {"set in the report fonts",
         fonts_report,
         {"IBMPlexSans-Regular", "IBMPlexSans-Medium", "IBMPlexSans-SemiBold", "IBMPlexSans-Bold",
          "IBMPlexMono-Regular", "IBMPlexMono-SemiBold", "IBMPlexMono-Bold"}},
        {"set in the system's fonts", system_fonts_report, {"IBMPlexSans-SemiBold", "IBMPlexSans-Bold"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const pdf = out_ / "fonts.pdf";
        auto const plex = export_plex_faces(c.html, pdf);
        ASSERT_TRUE(plex.has_value());
        EXPECT_EQ(*plex, c.plex_faces);
        auto const second =
            run_command_line("pdftotext -f 2 -l 2 " + shell_quote(pdf.string()) + " -", "", work_.path());
        for (char const* running : {"FONTS", "Acme", "CONFIDENTIAL", "PAGE 1"})
            EXPECT_NE(second.out.find(running), std::string::npos) << running << " on sheet 2:\n"
                                                                   << second.out;
    }
}

// The decoration is added to the document the browser parsed, so no markup or content policy of the
// report's keeps it out: text that looks like the end of the head or the start of the body where it is
// not, tags the parser adds itself or reads in any case, names that shadow the document's own
// properties, what may stand before the doctype, a policy of the document's own, a refresh that is
// stopped. Every one prints its running header and footer from the second sheet, numbered, set in the
// report fonts, and in the document's standards mode (in quirks mode a class selector ignores case and
// the sentence would be hidden). Where the decoration does not take, the export fails and says so.
TEST_F(PrintedFontsTest, RealBrowserDecoratesDocumentsWhateverTheirMarkupOrTheExportFails)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup.sh installs chromium";
    std::string const mode = "<style>.STANDARDS { display: none }</style>";
    std::string const sheets = "<section style=\"break-after: page\"><h1>Cover</h1></section>"
                               "<p style=\"font-family: 'IBM Plex Sans'\">Findings</p>"
                               "<p class=\"standards\">In standards mode</p>";
    std::string const document =
        "<html><head><title>r</title>" + mode + "</head><body>" + sheets + "</body></html>";
    auto const refresh = [&](char const* content) {
        return "<!DOCTYPE html><html><head><title>r</title><meta http-equiv=\"refresh\" content=\"" +
               std::string(content) + "\">" + mode + "</head><body>" + sheets + "</body></html>";
    };
    struct Case {
        char const* name;
        std::string html;
        std::optional<std::string> failure;
    };
    std::vector<Case> const cases{
        {"a comment holding the head's end",
         "<!DOCTYPE html><html><head><title>r</title><!-- </head> --></head><body>" + sheets +
             "</body></html>"},
        {"a body with attributes",
         "<!DOCTYPE html><html><head><title>r</title></head><body class=\"report\" style=\"margin: 0\">" +
             sheets + "</body></html>"},
        {"the tags in a script",
         "<!DOCTYPE html><html><head><script>var a = \"</head><body>\";</script></head><body>" + sheets +
             "</body></html>"},
        {"the tags in a style", "<!DOCTYPE html><html><head><style>/* </head><body> */</style></head><body>" +
                                    sheets + "</body></html>"},
        {"the tags in an attribute",
         "<!DOCTYPE html><html><head><meta name=\"x\" content=\"</head><body>\"></head><body>" + sheets +
             "</body></html>"},
        {"the tags in the title",
         "<!DOCTYPE html><html><head><title></head><body></title></head><body>" + sheets + "</body></html>"},
        {"the tags in a text area",
         "<!DOCTYPE html><html><head></head><body><textarea></body><body></textarea>" + sheets +
             "</body></html>"},
        {"no head", "<!DOCTYPE html><html><body>" + sheets + "</body></html>"},
        {"no body", "<!DOCTYPE html><html><head><title>r</title></head>" + sheets + "</html>"},
        {"no tags but the content", "<!DOCTYPE html>" + sheets},
        {"upper-case tags",
         "<!DOCTYPE html><HTML><HEAD><TITLE>r</TITLE></HEAD><BODY>" + sheets + "</BODY></HTML>"},
        {"names that shadow the document's head, body and fonts",
         "<!DOCTYPE html><html><head><title>r</title></head><body><form name=\"head\"></form><form "
         "name=\"body\"><input type=\"hidden\" name=\"firstChild\"></form><img name=\"fonts\" alt=\"\">"
         "<img name=\"documentElement\" alt=\"\"><img name=\"adoptedStyleSheets\" alt=\"\">" +
             sheets + "</body></html>"},
        {"an XML declaration before the doctype",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>" + document},
        {"a comment before the doctype", "<!-- Report --><!DOCTYPE html>" + document},
        // Its own style attributes are refused, so its rules are in its style element.
        {"a policy of the document's own for styles and fonts",
         "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Security-Policy\" content=\"style-src "
         "'nonce-r3p0rt'; font-src 'none'\"><title>r</title><style nonce=\"r3p0rt\">section { break-after: "
         "page } p { font-family: 'IBM Plex Sans' } .STANDARDS { display: none }</style></head><body>"
         "<section><h1>Cover</h1></section><p>Findings</p><p class=\"standards\">In standards mode</p>"
         "</body></html>"},
        {"a refresh to the top of the document, stopped", refresh("1;url=#top")},
        {"a refresh to a blank page, stopped", refresh("2;url=about:blank")},
        {"the running texts' spans shown by the document",
         "<!DOCTYPE html><html><head><title>r</title><style>span { position: static !important; opacity: 1 "
         "!important }</style></head><body>" +
             sheets + "</body></html>",
         "PDF export failed: the running header and footer did not apply to the report"},
    };
    std::set<std::string> const plex{"IBMPlexSans-Regular", "IBMPlexSans-SemiBold", "IBMPlexSans-Bold"};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const pdf = out_ / "decorated.pdf";
        std::filesystem::remove(pdf);
        auto const result = export_report(c.html, pdf);
        if (c.failure) {
            EXPECT_FALSE(result.ok());
            if (!result.ok()) {
                EXPECT_EQ(result.error().message, *c.failure);
            }
            EXPECT_FALSE(std::filesystem::exists(pdf));
            continue;
        }
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(plex_faces(pdf), plex);
        auto const cover =
            run_command_line("pdftotext -f 1 -l 1 " + shell_quote(pdf.string()) + " -", "", work_.path());
        EXPECT_EQ(cover.out.find("PAGE"), std::string::npos) << cover.out;
        auto const second =
            run_command_line("pdftotext -f 2 -l 2 " + shell_quote(pdf.string()) + " -", "", work_.path());
        for (char const* text : {"FONTS", "Acme", "CONFIDENTIAL", "PAGE 1", "Findings", "In standards mode"})
            EXPECT_NE(second.out.find(text), std::string::npos) << text << " on sheet 2:\n" << second.out;
    }
}

} // namespace
