// The PDF export through the real dispatcher: orvanta-invoke answers the save dialog with its
// --save-path, and the machine's browser prints.

#include "support/forked_child.hpp"
#include "support/invoke_session.hpp"
#include "support/stand_in_browser.hpp"

#include "pdf/browser.hpp"
#include "pdf/scratch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <nlohmann/json.hpp>

using namespace orvanta;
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

// An export request of `html`.
std::string export_of(std::string const& html, std::string const& name = "report.pdf")
{
    return invoke_request("export_report_pdf", {{"htmlContent", html},
                                                {"suggestedFilename", name},
                                                {"reportTitle", "T"},
                                                {"clientName", "C"},
                                                {"firmName", "F"}});
}

// An export request whose document prints to `sheets` short sheets.
std::string export_of_sheets(int sheets, std::string const& name = "report.pdf")
{
    std::string html = "<!DOCTYPE html><html><head></head><body>";
    for (int sheet = 0; sheet < sheets; ++sheet)
        html += "<p style=\"break-before: page\">Finding " + std::to_string(sheet) + "</p>";
    html += "</body></html>";
    return export_of(html, name);
}

// The day's log of a data folder.
std::string logged_in(TempDir const& home)
{
    std::string text;
    for (auto const& entry : std::filesystem::directory_iterator(home / "orvanta-report" / "logs"))
        text += read_text_file(entry.path());
    return text;
}

// Waits (up to a minute) until `folder` holds `count` entries, and answers them.
std::vector<std::string> wait_for_entries(std::filesystem::path const& folder, std::size_t count)
{
    for (int tries = 0; tries < 3000; ++tries) {
        auto const entries = entries_of(folder);
        if (entries.size() >= count)
            return entries;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the export did not start";
    return entries_of(folder);
}

// Waits (up to half a minute) until some process has `text` on its command line, or (`named` false) none.
void wait_until_a_process_names(std::string const& text, bool named = true)
{
    for (int tries = 0; tries < 1500; ++tries) {
        bool found = false;
        for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
            // A process that ends while it is read answers ESRCH, which the stream throws: it names nothing.
            std::string line;
            try {
                std::ifstream in(entry.path() / "cmdline", std::ios::binary);
                line.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            } catch (std::exception const&) {
                continue;
            }
            found = found || line.find(text) != std::string::npos;
        }
        if (found == named)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << (named ? "no process names " : "a process still names ") << text;
}

// An export killed midway (kill -9) leaves the report's plain copy, the browser's profile and the parts
// in the temporary folder; the next start of orvanta-invoke removes them, and leaves alone a scratch
// folder that a process still running holds (as an export under way does).
TEST(PdfExportInvokeTest, WhatAKilledExportLeftIsRemovedAtTheNextStart)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup.sh installs chromium";
    TempDir temporary;
    TempDir work;
    ChildThatHolds holder([&](ChildThatHolds::Hold const& hold) {
        ::setenv("TMPDIR", temporary.path().c_str(), 1);
        auto folder = ScratchFolder::create("orvanta-report-");
        hold(folder ? folder->path().filename().string() : "");
    });
    auto const held = holder.answer();
    ASSERT_FALSE(held.empty());

    // Killed once its scratch folders are there (the report's copy, the browser's folder and the parts'
    // folder) and the browser is at work.
    std::ofstream(work / "requests.txt") << export_of_sheets(3000);
    auto const line = "echo $$ > " + shell_quote((work / "pid").string()) +
                      "; exec env TMPDIR=" + shell_quote(temporary.path().string()) +
                      " XDG_DATA_HOME=" + shell_quote((work / "killed").string()) + " " +
                      shell_quote(ORVANTA_INVOKE_BINARY) + " --save-path " +
                      shell_quote((work / "report.pdf").string()) + " < " +
                      shell_quote((work / "requests.txt").string());
    BackgroundProcess killed("sh -c " + shell_quote(line), work.path());
    auto const with_killed = wait_for_entries(temporary.path(), 4);
    for (auto const& name : with_killed)
        if (name.starts_with("orvanta-print-"))
            wait_until_a_process_names("--user-data-dir=" + (temporary / name / "profile").string());
    ASSERT_EQ(::kill(std::stoi(read_text_file(work / "pid")), SIGKILL), 0);
    EXPECT_EQ(killed.stop().exit_code, -1);
    for (auto const& name : with_killed)
        wait_until_a_process_names((temporary / name).string(), false);
    EXPECT_EQ(entries_of(temporary.path()), with_killed);

    TempDir next_home;
    auto const next = run_command_line("env TMPDIR=" + shell_quote(temporary.path().string()) +
                                           " XDG_DATA_HOME=" + shell_quote(next_home.path().string()) + " " +
                                           shell_quote(ORVANTA_INVOKE_BINARY),
                                       "", work.path());
    ASSERT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(entries_of(temporary.path()), std::vector<std::string>{held});
    EXPECT_NE(
        logged_in(next_home).find("Removed the temporary folders of exports that ended unfinished count=3"),
        std::string::npos)
        << logged_in(next_home);

    holder.release();
    EXPECT_EQ(entries_of(temporary.path()), std::vector<std::string>{});
}

// Under a file size limit too small for the print (the browser's own shared memory counts against it,
// and holds several times the PDF), the answer says that the PDF could not be written and why; the old
// file stays, nothing is left beside it, and the log keeps what the browser said.
TEST(PdfExportInvokeTest, AFileSizeLimitTooSmallForThePdfIsNamedInTheAnswer)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup.sh installs chromium";
    TempDir home;
    TempDir out;
    auto const target = out / "keep.pdf";
    std::ofstream(target) << complete_pdf("last week");
    auto const answers =
        invoke_lines(home, {export_of_sheets(400, "keep.pdf")}, "--save-path " + shell_quote(target.string()),
                     "prlimit --fsize=400000 -- ");
    EXPECT_EQ(answers[0], (nlohmann::json{{"err", file_too_large_text(400000)}}));
    EXPECT_EQ(read_text_file(target), complete_pdf("last week"));
    EXPECT_EQ(entries_of(out.path()), std::vector<std::string>{"keep.pdf"});
    auto const log = logged_in(home);
    EXPECT_NE(log.find("ERROR orvanta_report_lib::commands::reports: " + file_too_large_text(400000) +
                       " command=\"export_report_pdf\" browser_output="),
              std::string::npos)
        << log;
}

// The same document fails for its own reason (it shows the running texts' spans, so the running header
// and footer cannot apply), printed whole or in parts, under a file size limit huge or small or none: only a
// print that the limit stopped names it. A print in parts has nothing in the output until its parts are
// joined, which says nothing about the limit.
TEST(PdfExportInvokeTest, AFailedPrintNamesTheFileSizeLimitOnlyWhereTheLimitStoppedIt)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup.sh installs chromium";
    std::string const spans_shown =
        "<style>span { position: static !important; opacity: 1 !important }</style>";
    std::string const sheets = "<section style=\"break-after: page\"><h1>Cover</h1></section><p>Findings</p>";
    // More elements than a part holds, each finding marked as where a part may begin.
    std::string marked;
    for (int finding = 0; finding < 8000; ++finding)
        marked += "<section data-part-start><h2>Finding " + std::to_string(finding) +
                  "</h2><p>Seen on host " + std::to_string(finding) + "</p></section>";
    auto const document = [](std::string const& head, std::string const& body) {
        return "<!DOCTYPE html><html><head>" + head + "</head><body>" + body + "</body></html>";
    };
    std::string const own_reason =
        "PDF export failed: the running header and footer did not apply to the report";
    struct Case {
        char const* name;
        std::string html;
        std::optional<std::uintmax_t> limit;
        std::optional<std::string> failure; // none: printed in parts
    };
    std::vector<Case> const cases{
        {"failing, without a limit", document(spans_shown, sheets), std::nullopt, own_reason},
        {"failing, under a huge limit", document(spans_shown, sheets), 100000000000, own_reason},
        {"failing, under a small limit", document(spans_shown, sheets), 2000000, own_reason},
        {"failing in parts, under a huge limit", document(spans_shown, marked), 100000000000, own_reason},
        {"in parts, under a huge limit", document("", marked), 100000000000, std::nullopt},
        {"in parts, past a small limit", document("", marked), 2000000, file_too_large_text(2000000)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        TempDir out;
        auto const target = out / "report.pdf";
        auto const answers =
            invoke_lines(home, {export_of(c.html)}, "--save-path " + shell_quote(target.string()),
                         c.limit ? "prlimit --fsize=" + std::to_string(*c.limit) + " -- " : "");
        ASSERT_EQ(answers.size(), 1u);
        if (c.failure) {
            EXPECT_EQ(answers[0], (nlohmann::json{{"err", *c.failure}}));
            EXPECT_EQ(entries_of(out.path()), std::vector<std::string>{});
            continue;
        }
        EXPECT_EQ(answers[0], (nlohmann::json{{"ok", target.string()}}));
        EXPECT_NE(logged_in(home).find("parts=2"), std::string::npos) << logged_in(home);
    }
}

} // namespace
