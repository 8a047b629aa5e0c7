// The PDF export through the real dispatcher: orvanta-invoke answers the save dialog with its
// --save-path, and the machine's browser prints.

#include "support/invoke_session.hpp"
#include "support/stand_in_browser.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace orvanta::testing;

namespace {

TEST(PdfExportInvokeTest, SavedPdfCarriesTheRunningHeaderAndFooter)
{
    TempDir home;
    TempDir out;
    auto const pdf = out / "client report.pdf";
    // Optional arguments sent as null count as absent.
    auto const answers = invoke_lines(
        home,
        {invoke_request(
            "export_report_pdf",
            {{"htmlContent", "<html><head></head><body><div style=\"page-break-after: always\">Cover"
                             "</div><p>Summary</p></body></html>"},
             {"suggestedFilename", "report.pdf"},
             {"reportTitle", "Annual Review"},
             {"clientName", "Acme Ltd"},
             {"firmName", "Northwind"},
             {"includeFirmDetails", true},
             {"clientLogo", nullptr}})},
        "--save-path " + shell_quote(pdf.string()));
    ASSERT_EQ(answers[0], (nlohmann::json{{"ok", pdf.string()}}));

    auto const sheet = [&](int n) {
        auto const page = std::to_string(n);
        return run_command_line("pdftotext -f " + page + " -l " + page + " " + shell_quote(pdf.string()) +
                                    " -",
                                "", home.path())
            .out;
    };
    auto const cover = sheet(1);
    EXPECT_NE(cover.find("Cover"), std::string::npos) << cover;
    EXPECT_EQ(cover.find("CONFIDENTIAL"), std::string::npos) << cover;
    auto const second = sheet(2);
    for (char const* running : {"ANNUAL REVIEW", "Acme Ltd", "NORTHWIND", "CONFIDENTIAL", "PAGE 1"})
        EXPECT_NE(second.find(running), std::string::npos) << running << " missing:\n" << second;
    // Under its own name only: the browser's temporary output went with the rename.
    EXPECT_EQ(entries_of(out.path()), std::vector<std::string>{"client report.pdf"});
}

} // namespace
