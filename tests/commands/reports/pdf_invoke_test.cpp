// The PDF export through the real dispatcher: orvanta-invoke answers the save dialog with its
// --save-path, and the machine's browser prints.

#include "support/invoke_session.hpp"
#include "support/stand_in_browser.hpp"

#include "pdf/browser.hpp"

#include <gtest/gtest.h>
#include <fstream>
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

TEST(PdfExportInvokeTest, AFullDiskKeepsTheOldFileAndLeavesNothingBehind)
{
    TempDir home;
    TempDir work;
    if (run_command_line("unshare -m true", "", work.path()).exit_code != 0)
        GTEST_SKIP() << "a private mount namespace (unshare -m, as root) is needed for a small file system";
    // Enough pages that the PDF outgrows a 64 KiB file system.
    std::string html = "<!DOCTYPE html><html><head></head><body>";
    for (int page = 0; page < 60; ++page)
        html += "<section style=\"page-break-after: always\"><h1>Finding " + std::to_string(page) +
                "</h1><p>" + std::string(2000, 'x') + "</p></section>";
    html += "</body></html>";
    std::ofstream(work / "requests.txt")
        << invoke_request("export_report_pdf", {{"htmlContent", html},
                                                {"suggestedFilename", "keep.pdf"},
                                                {"reportTitle", "T"},
                                                {"clientName", "C"},
                                                {"firmName", "F"}});
    auto const disk = work / "disk";
    std::filesystem::create_directory(disk);
    // The small file system exists only inside the namespace, so what is left on it is listed there.
    std::string const script =
        "set -e; mount -t tmpfs -o size=64k orvanta-full " + shell_quote(disk.string()) + "; printf '%s' " +
        shell_quote(complete_pdf("last week")) + " > " + shell_quote((disk / "keep.pdf").string()) +
        "; env XDG_DATA_HOME=" + shell_quote(home.path().string()) + " " +
        shell_quote(ORVANTA_INVOKE_BINARY) + " --save-path " + shell_quote((disk / "keep.pdf").string()) +
        " < " + shell_quote((work / "requests.txt").string()) + "; ls -A " + shell_quote(disk.string()) +
        " > " + shell_quote((work / "left.txt").string()) + "; cat " +
        shell_quote((disk / "keep.pdf").string()) + " > " + shell_quote((work / "kept.pdf").string());
    auto const run = run_command_line("unshare -m sh -c " + shell_quote(script), "", work.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(
        nlohmann::json::parse(run.out),
        (nlohmann::json{
            {"err",
             "PDF export failed: the PDF could not be written: No space left on device (os error 28)"}}));
    EXPECT_EQ(read_text_file(work / "left.txt"), "keep.pdf\n");
    auto const kept = read_text_file(work / "kept.pdf");
    EXPECT_TRUE(kept == complete_pdf("last week")) << "keep.pdf now holds " << kept.size() << " other bytes";
}

} // namespace
