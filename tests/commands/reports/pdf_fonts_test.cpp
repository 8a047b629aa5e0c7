#include "logging/logging_test_support.hpp"
#include "support/fake_dialog_app.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include "commands/reports/pdf_export.hpp"
#include "pdf/browser.hpp"

#include <gtest/gtest.h>

#include <iterator>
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

class PrintedFontsTest : public testing_support::GlobalLogFixture {
protected:
    TempDir work_;
    TempDir out_;
};

// The document names fonts it does not hold, and loads nothing from outside; the printer carries them
// in, so the PDF is set in them, each weight in its own face, embedded, and in nothing else.
TEST_F(PrintedFontsTest, RealBrowserPrintsTheNamedFontsEmbeddedEachWeightInItsFace)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup.sh installs chromium";
    auto const pdf = out_ / "fonts.pdf";
    FakeDialogApp app(pdf);
    ExportReportPdfArgs const args{
        .html_content = fonts_report,
        .suggested_filename = "r.pdf",
        .report_title = "Fonts",
        .client_name = "Acme",
        .firm_name = "Northwind",
    };
    std::vector const browsers(system_browser_candidates().begin(), system_browser_candidates().end());
    auto const result = export_report_pdf_with(app, args, PdfPrinter{browsers, std::chrono::seconds(60)});
    ASSERT_TRUE(result.ok()) << result.error().message;

    auto const listed = run_command_line("pdffonts " + shell_quote(pdf.string()), "", work_.path());
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    std::istringstream lines(listed.out);
    std::string line;
    std::getline(lines, line); // the column names
    std::getline(lines, line); // the rule below them
    std::set<std::string> faces;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        // The name of a subset is "ABCDEF+Name"; the type and encoding may be two words.
        std::vector<std::string> rest{std::istream_iterator<std::string>(fields), {}};
        ASSERT_GE(rest.size(), 5u) << line;
        EXPECT_EQ(rest[rest.size() - 5], "yes") << line; // emb, before sub, uni, object and ID
        faces.insert(name.substr(name.find('+') + 1));
    }
    EXPECT_EQ(faces, (std::set<std::string>{"IBMPlexSans-Regular", "IBMPlexSans-Medium",
                                            "IBMPlexSans-SemiBold", "IBMPlexSans-Bold", "IBMPlexMono-Regular",
                                            "IBMPlexMono-SemiBold", "IBMPlexMono-Bold"}))
        << listed.out;
}

} // namespace
