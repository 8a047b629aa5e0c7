#include "logging/logging_test_support.hpp"
#include "support/fake_dialog_app.hpp"
#include "support/run_process.hpp"
#include "support/stand_in_browser.hpp"
#include "support/temp_dir.hpp"

#include "commands/reports/pdf_export.hpp"
#include "core/file_url.hpp"
#include "pdf/browser.hpp"
#include "pdf/devtools_print.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <sstream>
#include <thread>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

std::string error_of(Result<std::string> const& result)
{
    return result.ok() ? "(no error, answered " + result.value() + ")" : result.error().message;
}

// A cover sheet and two more sheets of body text.
constexpr char const* small_report =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>r</title></head><body>"
    "<section style=\"page-break-after: always\"><h1>Cover of the report</h1></section>"
    "<section style=\"page-break-after: always\"><p>Findings start here</p></section>"
    "<section><p>Appendix text</p></section></body></html>";

ExportReportPdfArgs report_args()
{
    return ExportReportPdfArgs{
        .html_content = small_report,
        .suggested_filename = "Acme - Web Review.pdf",
        .report_title = "Web \"Review\" \\ 2025",
        .client_name = "Acme Ltd",
        .firm_name = "Northwind Security",
    };
}

// One sheet's text as pdftotext lays it out.
std::string sheet_text(std::filesystem::path const& pdf, int sheet, std::filesystem::path const& work)
{
    auto const page = std::to_string(sheet);
    auto const out = run_command_line(
        "pdftotext -layout -f " + page + " -l " + page + " " + shell_quote(pdf.string()) + " -", "", work);
    EXPECT_EQ(out.exit_code, 0) << out.err;
    return out.out;
}

// The whole PDF's text.
std::string pdf_text(std::filesystem::path const& pdf, std::filesystem::path const& work)
{
    auto const out = run_command_line("pdftotext -layout " + shell_quote(pdf.string()) + " -", "", work);
    EXPECT_EQ(out.exit_code, 0) << out.err;
    return out.out;
}

// Whether the PDF carries structure tags, as pdfinfo reads it.
bool is_tagged(std::filesystem::path const& pdf, std::filesystem::path const& work)
{
    auto const info = run_command_line("pdfinfo " + shell_quote(pdf.string()), "", work);
    EXPECT_EQ(info.exit_code, 0) << info.err;
    auto const at = info.out.find("Tagged:");
    return at != std::string::npos &&
           info.out.substr(at + 7, info.out.find('\n', at) - at - 7).find("yes") != std::string::npos;
}

int sheet_count(std::filesystem::path const& pdf, std::filesystem::path const& work)
{
    auto const info = run_command_line("pdfinfo " + shell_quote(pdf.string()), "", work);
    EXPECT_EQ(info.exit_code, 0) << info.err;
    auto const at = info.out.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info.out.substr(at + 6));
}

bool contains(std::string const& text, std::string const& piece)
{
    return text.find(piece) != std::string::npos;
}

// The print in parts reads sheet by sheet as the whole print, every sheet after the cover numbered on.
// Answers the number of sheets.
int expect_same_sheets(std::filesystem::path const& in_parts, std::filesystem::path const& whole,
                       std::filesystem::path const& work)
{
    int const sheets = sheet_count(whole, work);
    EXPECT_EQ(sheet_count(in_parts, work), sheets);
    for (int sheet = 1; sheet <= sheets; ++sheet) {
        SCOPED_TRACE(sheet);
        auto const text = sheet_text(in_parts, sheet, work);
        EXPECT_EQ(text, sheet_text(whole, sheet, work));
        if (sheet > 1) {
            EXPECT_TRUE(contains(text, "PAGE " + std::to_string(sheet - 1))) << text;
        }
    }
    return sheets;
}

class ExportReportPdfTest : public testing_support::GlobalLogFixture {
protected:
    TempDir work_;
    TempDir out_;
    TempDir temp_;
    // The report's copy and the browser's folder are made here, so the test sees that they went (set
    // after the log capture has made its own folder).
    std::optional<ScopedEnv> tmpdir_;

    void SetUp() override
    {
        GlobalLogFixture::SetUp();
        tmpdir_.emplace("TMPDIR", temp_.path().string());
    }
    void TearDown() override
    {
        tmpdir_.reset();
        GlobalLogFixture::TearDown();
    }

    // A stand-in that writes a small PDF, so the path checks are what decides.
    std::filesystem::path writer_ =
        write_stand_in_browser(work_.path(), write_output_script(work_.path(), complete_pdf("x")));

    Result<std::string> export_to(std::optional<std::filesystem::path> chosen,
                                  std::vector<std::filesystem::path> const& browsers,
                                  ExportReportPdfArgs const& args = report_args(),
                                  std::size_t elements_per_part = print_part_elements)
    {
        FakeDialogApp app(std::move(chosen));
        auto result = export_report_pdf_with(
            app, args, PdfPrinter{browsers, std::chrono::seconds(60), elements_per_part});
        asked_ = app.asked;
        return result;
    }

    std::vector<SaveDialogOptions> asked_;
};

TEST_F(ExportReportPdfTest, RealBrowserPrintsRunningHeaderAndFooterFromTheSecondSheet)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup.sh installs chromium";
    struct Case {
        char const* name;
        std::optional<bool> firm_details;
        std::string bottom_left;
    };
    std::vector<Case> const cases{
        {"firm details off: the client bottom left", std::nullopt, "ACME LTD"},
        {"firm details on: the firm bottom left", true, "NORTHWIND SECURITY"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto args = report_args();
        args.include_firm_details = c.firm_details;
        auto const pdf = out_ / "report.pdf";
        ASSERT_EQ(
            error_of(export_to(
                pdf, std::vector(system_browser_candidates().begin(), system_browser_candidates().end()),
                args)),
            "(no error, answered " + pdf.string() + ")");
        ASSERT_EQ(sheet_count(pdf, work_.path()), 3);
        // Printed whole, it keeps the structure tags screen readers read.
        EXPECT_TRUE(is_tagged(pdf, work_.path()));

        auto const cover = sheet_text(pdf, 1, work_.path());
        EXPECT_TRUE(contains(cover, "Cover of the report")) << cover;
        for (char const* running : {"REVIEW", "CONFIDENTIAL", "PAGE", "Acme", "ACME", "NORTHWIND"})
            EXPECT_FALSE(contains(cover, running)) << running << " on the cover:\n" << cover;

        for (int sheet : {2, 3}) {
            SCOPED_TRACE(sheet);
            auto const text = sheet_text(pdf, sheet, work_.path());
            // The quote and the backslash of the title survive their CSS escapes.
            EXPECT_TRUE(contains(text, "WEB \"REVIEW\" \\ 2025")) << text;
            EXPECT_TRUE(contains(text, "Acme Ltd")) << text;
            EXPECT_TRUE(contains(text, c.bottom_left)) << text;
            EXPECT_TRUE(contains(text, "CONFIDENTIAL")) << text;
            EXPECT_TRUE(contains(text, "PAGE " + std::to_string(sheet - 1))) << text;
        }
        EXPECT_EQ(entries_of(out_.path()), std::vector<std::string>{"report.pdf"});
        EXPECT_EQ(entries_of(temp_.path()), std::vector<std::string>{});
    }
}

// A report long enough to be printed in parts reads, sheet by sheet, as the same report printed whole:
// the cover first and unnumbered, every finding once and in order, the sheets numbered on across the
// parts, what stands before and after the findings in the first and the last part. Each finding after
// the first is marked as one a part may begin with and fills most of a sheet, so the whole print has a
// sheet break wherever a part may end.
TEST_F(ExportReportPdfTest, AReportPrintedInPartsReadsSheetBySheetAsTheReportPrintedWhole)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup.sh installs chromium";
    std::string cards;
    for (int i = 1; i <= 14; ++i)
        cards += std::string("<div class=\"card\"") + (i > 1 ? " data-part-start" : "") +
                 " style=\"break-inside: avoid; height: 7.5in; border: 1px solid #ccc; "
                 "margin-bottom: 20px\"><h3>Finding " +
                 std::to_string(i) + "</h3><p>Text of finding " + std::to_string(i) + "</p></div>";
    auto args = report_args();
    args.html_content =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>r</title></head><body>"
        "<div style=\"max-width: 960px; padding-bottom: 64px\"><section style=\"height: 9in\"><h1>Cover of "
        "the "
        "report</h1></section><div style=\"padding: 24px 48px; break-before: page\"><h2>Summary</h2>"
        "<p>Before the findings</p>" +
        cards + "<h2>Appendix</h2><p>After the findings</p></div></div></body></html>";
    auto const browsers = std::vector(system_browser_candidates().begin(), system_browser_candidates().end());
    auto const whole = out_ / "whole.pdf";
    auto const in_parts = out_ / "parts.pdf";
    ASSERT_EQ(error_of(export_to(whole, browsers, args, 0)), "(no error, answered " + whole.string() + ")");
    ASSERT_EQ(error_of(export_to(in_parts, browsers, args, 10)),
              "(no error, answered " + in_parts.string() + ")");
    auto const lines = logged();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(contains(lines[1], "parts=1")) << lines[1];
    // About ten elements a part, none under half of that: a few findings to a part.
    auto const parts = lines[3].find("parts=");
    ASSERT_NE(parts, std::string::npos) << lines[3];
    EXPECT_GE(std::stoi(lines[3].substr(parts + 6)), 4) << lines[3];
    // The parts are printed untagged (a joined PDF could keep only the first part's tags), and the log
    // says so.
    EXPECT_TRUE(contains(lines[1], "tagged=true")) << lines[1];
    EXPECT_TRUE(contains(lines[3], "tagged=false")) << lines[3];
    EXPECT_TRUE(is_tagged(whole, work_.path()));
    EXPECT_FALSE(is_tagged(in_parts, work_.path()));

    int const sheets = expect_same_sheets(in_parts, whole, work_.path());
    ASSERT_EQ(sheets, 15);
    EXPECT_TRUE(contains(sheet_text(in_parts, 1, work_.path()), "Cover of the report"));
    EXPECT_TRUE(contains(sheet_text(in_parts, sheets, work_.path()), "After the findings"));
    // The parts went with the browser's folder and the report's copy.
    EXPECT_EQ(entries_of(temp_.path()), std::vector<std::string>{});
}

// Documents built to mislead the parts script: by what stands beside the marked findings, by names that
// shadow the properties it would read, by a style of their own under the program's name, by many
// elements and no mark. Each prints, sheet by sheet, as it prints whole (its text once and in order, the
// sheets numbered on), cut at its marks and printed whole without them.
TEST_F(ExportReportPdfTest, DocumentsBuiltToMisleadThePartsPrintAsTheyPrintWhole)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup.sh installs chromium";
    auto const cards = [](char const* tag, std::string const& inside) {
        std::string html;
        for (int i = 1; i <= 8; ++i)
            html += std::string("<") + tag + (i > 1 ? " data-part-start" : "") +
                    " class=\"card\" style=\"display: block; break-inside: avoid; height: 7.5in; border: 1px "
                    "solid #ccc; margin-bottom: "
                    "20px\">" +
                    inside + "<h3>Finding " + std::to_string(i) + "</h3></" + tag + ">";
        return html;
    };
    std::string const cover = "<section style=\"height: 9in\"><h1>Cover of the report</h1></section>";
    auto const page = [](std::string const& head, std::string const& body) {
        return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>r</title>" + head +
               "</head><body>" + body + "</body></html>";
    };
    auto const in_a_form_with = [&](char const* name) {
        return page("", "<form><input type=\"hidden\" name=\"" + std::string(name) + "\">" + cover + "<div>" +
                            cards("div", "") + "</div></form>");
    };
    std::string empties;
    for (int i = 0; i < 30000; ++i)
        empties += "<span class=\"z\"></span>";
    struct Case {
        char const* name;
        std::string html;
        bool cut; // printed in parts, not whole
    };
    std::vector<Case> const cases{
        {"content beside the box in the body",
         page("", cover + "<div>" + cards("div", "") + "</div><p>BIG-END</p>"), true},
        {"a form named body",
         page("", "<form name=\"body\"></form>" + cover + "<div>" + cards("div", "") + "</div>"), true},
        {"an image named getElementById",
         page("", "<img name=\"getElementById\" alt=\"\">" + cover + "<div>" + cards("div", "") + "</div>"),
         true},
        {"a form's children shadowed", in_a_form_with("children"), true},
        {"a form's childNodes shadowed", in_a_form_with("childNodes"), true},
        {"a form's style shadowed", in_a_form_with("style"), true},
        {"a form's parentElement shadowed", in_a_form_with("parentElement"), true},
        {"cards that are forms with their style and children shadowed",
         page("",
              cover + "<div>" +
                  cards("form",
                        "<input type=\"hidden\" name=\"style\"><input type=\"hidden\" name=\"children\">") +
                  "</div>"),
         true},
        {"a style of its own under the program's name, with a first-sheet rule",
         page("<style id=\"orvanta-print-css\">@page :first { margin: 1.5in; }</style>",
              cover + "<div>" + cards("div", "") + "</div>"),
         true},
        {"thirty thousand empty elements", page("", "<p>Only text</p><div>" + empties + "</div>"), false},
    };
    auto const browsers = std::vector(system_browser_candidates().begin(), system_browser_candidates().end());
    auto const parts_logged = [this] {
        auto const lines = logged();
        auto const at = lines.empty() ? std::string::npos : lines.back().find("parts=");
        return at == std::string::npos ? -1 : std::stoi(lines.back().substr(at + 6));
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto args = report_args();
        args.html_content = c.html;
        auto const whole = out_ / "whole.pdf";
        auto const in_parts = out_ / "parts.pdf";
        ASSERT_EQ(error_of(export_to(whole, browsers, args, 0)),
                  "(no error, answered " + whole.string() + ")");
        // A walk of the parts script that did not end would meet the print's time limit, and fail here.
        ASSERT_EQ(error_of(export_to(in_parts, browsers, args, 10)),
                  "(no error, answered " + in_parts.string() + ")");
        int const parts = parts_logged();
        EXPECT_EQ(parts > 1, c.cut) << parts;
        expect_same_sheets(in_parts, whole, work_.path());
        // Each finding once, and in order.
        auto const all = pdf_text(in_parts, work_.path());
        std::size_t at = 0;
        for (int i = 1; c.cut && i <= 8; ++i) {
            auto const finding = "Finding " + std::to_string(i) + "\n";
            auto const found = all.find(finding, at);
            ASSERT_NE(found, std::string::npos) << finding;
            EXPECT_EQ(all.find(finding, found + 1), std::string::npos) << finding << " twice";
            at = found;
        }
    }
}

// A listening socket on loopback that nothing should ever connect to.
class Listener {
public:
    Listener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 16) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "cannot listen on loopback";
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd_); }
    int port() const { return port_; }
    // Whether a connection is waiting to be accepted.
    bool was_reached() const
    {
        int const accepted = ::accept(fd_, nullptr, nullptr);
        if (accepted >= 0)
            ::close(accepted);
        return accepted >= 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(ExportReportPdfTest, PrintedDocumentRunsNoScriptAndReachesNoFileOrNetwork)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup.sh installs chromium";
    auto const secret = work_ / "secret.txt";
    std::ofstream(secret) << "LOCAL FILE CONTENT";
    Listener const listener;
    auto const remote = "http://127.0.0.1:" + std::to_string(listener.port());
    auto args = report_args();
    // Content that an escaping slip upstream could let into a report: before the head, in it and in
    // the body.
    args.html_content =
        "<!DOCTYPE html><iframe src=\"" + file_url(secret) +
        "\" width=\"600\" height=\"80\"></iframe><html><head><link rel=\"stylesheet\" href=\"" + remote +
        "/style.css\"></head><body><p>Body text</p><img src=\"" + remote + "/pixel.png\"><object data=\"" +
        file_url(secret) +
        "\"></object><script>document.body.append('SCRIPT RAN')</script>"
        "<p style=\"background: url(" +
        remote + "/bg.png)\">Styled</p></body></html>";
    auto const pdf = out_ / "report.pdf";
    ASSERT_EQ(
        error_of(export_to(
            pdf, std::vector(system_browser_candidates().begin(), system_browser_candidates().end()), args)),
        "(no error, answered " + pdf.string() + ")");
    auto const text = sheet_text(pdf, 1, work_.path());
    EXPECT_TRUE(contains(text, "Body text")) << text;
    EXPECT_TRUE(contains(text, "Styled")) << text;
    EXPECT_FALSE(contains(text, "SCRIPT RAN")) << text;
    EXPECT_FALSE(contains(text, "LOCAL FILE CONTENT")) << text;
    EXPECT_FALSE(listener.was_reached());
}

// A refresh, in the head or in the body, to a local file or to a listener on loopback: the page stays
// the document it was given, run after run (the refresh races the print). A refresh that makes no
// request (about:blank, about:srcdoc), at once or when the print of a long document is under way, is
// stopped or fails the print as the document leaving itself: never a success with sheets that are not
// the document's.
TEST_F(ExportReportPdfTest, ARefreshLeavesThePrintedDocumentWhereItIs)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup.sh installs chromium";
    Listener const listener;
    auto const browsers = std::vector(system_browser_candidates().begin(), system_browser_candidates().end());
    struct Case {
        char const* name;
        std::string target;
        bool in_head;
        int delay = 0;         // seconds
        int sheets = 1;        // the document's, each with the text once
        bool may_fail = false; // with the document leaving itself
        int runs = 10;
    };
    std::string const local = "http://127.0.0.1:" + std::to_string(listener.port()) + "/";
    std::vector<Case> const cases{
        {"a file, from the head", "file:///etc/passwd", true},
        {"a file, from the body", "file:///etc/passwd", false},
        {"loopback, from the head", local, true},
        {"loopback, from the body", local, false},
        {"about:blank, from the head", "about:blank", true, 0, 1, true, 3},
        {"about:blank, from the body", "about:blank", false, 0, 1, true, 3},
        {"about:srcdoc, from the head", "about:srcdoc", true, 0, 1, true, 3},
        {"about:srcdoc, from the body", "about:srcdoc", false, 0, 1, true, 3},
        // A second after the load, while 300 sheets are printed.
        {"about:blank during the print, from the head", "about:blank", true, 1, 300, true, 3},
        {"about:blank during the print, from the body", "about:blank", false, 1, 300, true, 3},
    };
    std::string const left = std::string("PDF export failed: ") + left_document_text;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const refresh =
            "<meta http-equiv=\"refresh\" content=\"" + std::to_string(c.delay) + ";url=" + c.target + "\">";
        std::string sheets;
        for (int sheet = 0; sheet < c.sheets; ++sheet)
            sheets += "<p style=\"break-before: page\">The given document</p>";
        auto args = report_args();
        args.html_content = "<!DOCTYPE html><html><head><title>r</title>" + (c.in_head ? refresh : "") +
                            "</head><body>" + sheets + (c.in_head ? "" : refresh) + "</body></html>";
        int failed = 0;
        for (int run = 1; run <= c.runs; ++run) {
            SCOPED_TRACE(run);
            auto const pdf = out_ / "report.pdf";
            std::filesystem::remove(pdf);
            auto const outcome = error_of(export_to(pdf, browsers, args));
            if (c.may_fail && outcome == left) {
                ++failed;
                EXPECT_FALSE(std::filesystem::exists(pdf));
                continue;
            }
            ASSERT_EQ(outcome, "(no error, answered " + pdf.string() + ")");
            EXPECT_EQ(sheet_count(pdf, work_.path()), c.sheets);
            auto const text = pdf_text(pdf, work_.path());
            std::size_t found = 0;
            for (auto at = text.find("The given document"); at != std::string::npos;
                 at = text.find("The given document", at + 1))
                ++found;
            EXPECT_EQ(found, static_cast<std::size_t>(c.sheets)) << text.substr(0, 2000);
            EXPECT_FALSE(contains(text, "root:"));
            EXPECT_FALSE(listener.was_reached());
        }
        std::cout << c.name << ": " << c.runs - failed << " of " << c.runs << " printed the document, "
                  << failed << " failed as leaving it\n";
    }
}

TEST_F(ExportReportPdfTest, DialogOffersOnePdfFilterAndTheSuggestedName)
{
    EXPECT_EQ(error_of(export_to(std::nullopt, {writer_})), "Save cancelled");
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0].title, "");
    EXPECT_EQ(asked_[0].filter_name, "PDF Document");
    EXPECT_EQ(asked_[0].extensions, std::vector<std::string>{"pdf"});
    EXPECT_EQ(asked_[0].default_file_name, "Acme - Web Review.pdf");
    // Nothing is left behind: no copy of the report, no output.
    EXPECT_EQ(entries_of(temp_.path()), std::vector<std::string>{});
    EXPECT_EQ(entries_of(out_.path()), std::vector<std::string>{});
}

TEST_F(ExportReportPdfTest, ChosenPathIsCheckedBeforeTheBrowserRuns)
{
    std::filesystem::create_directory(out_ / "sub");
    struct Case {
        char const* name;
        std::filesystem::path chosen;
        std::string error; // empty: saved
    };
    std::vector<Case> const cases{
        {"upper-case extension", out_ / "Report.PDF", ""},
        {"a second extension", out_ / "report.pdf.bak", "Only .pdf files may be saved by this command."},
        {"no extension", out_ / "report", "Only .pdf files may be saved by this command."},
        {"only the extension", out_ / ".pdf", "Only .pdf files may be saved by this command."},
        {"two dots in the name", out_ / "x..y.pdf",
         "Invalid save path: path traversal ('..') is not allowed."},
        {"a parent step", out_ / "sub" / ".." / "x.pdf",
         "Invalid save path: path traversal ('..') is not allowed."},
        {"a system folder", "/etc/x.pdf", "Saving to system directories is not allowed."},
        {"under a system folder", "/usr/share/x.pdf", "Saving to system directories is not allowed."},
        {"a folder that does not exist", out_ / "missing" / "x.pdf",
         "Cannot resolve save directory: No such file or directory (os error 2)"},
        {"a bare file name", "x.pdf",
         "Cannot resolve save directory: No such file or directory (os error 2)"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const result = export_to(c.chosen, {writer_});
        if (c.error.empty()) {
            EXPECT_EQ(error_of(result), "(no error, answered " + c.chosen.string() + ")");
            EXPECT_EQ(read_text_file(c.chosen), complete_pdf("x"));
        } else {
            EXPECT_EQ(error_of(result), c.error);
            EXPECT_FALSE(std::filesystem::exists(c.chosen));
        }
        EXPECT_EQ(entries_of(temp_.path()), std::vector<std::string>{});
    }
}

TEST_F(ExportReportPdfTest, AnswersThePathAsTheDialogGaveIt)
{
    std::filesystem::create_directory(out_ / "real");
    std::filesystem::create_directory_symlink(out_ / "real", out_ / "link");
    auto const chosen = (out_ / "link" / "." / "r.pdf").string();
    EXPECT_EQ(error_of(export_to(chosen, {writer_})), "(no error, answered " + chosen + ")");
    EXPECT_EQ(read_text_file(out_ / "real" / "r.pdf"), complete_pdf("x"));

    auto const lines = logged();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(contains(lines[0], "Starting report PDF export")) << lines[0];
    EXPECT_TRUE(contains(lines[0], "command=\"export_report_pdf\"")) << lines[0];
    EXPECT_TRUE(contains(lines[1], "Report PDF exported")) << lines[1];
    EXPECT_TRUE(contains(lines[1], "duration_ms=")) << lines[1];
}

TEST_F(ExportReportPdfTest, NoBrowserFoundStartsNothing)
{
    auto const marker = work_ / "ran";
    auto const would_run = write_stand_in_browser(work_.path(), "touch '" + marker.string() + "'");
    std::vector<std::vector<std::filesystem::path>> const lists{{}, {work_ / "absent"}, {"browser"}};
    auto const cwd = std::filesystem::current_path();
    std::filesystem::current_path(work_.path()); // where a relative name would be found
    for (auto const& list : lists) {
        SCOPED_TRACE(list.empty() ? "(none)" : list[0].string());
        EXPECT_EQ(error_of(export_to(out_ / "r.pdf", list)), browser_not_found_text);
    }
    std::filesystem::current_path(cwd);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(entries_of(out_.path()), std::vector<std::string>{});
    EXPECT_EQ(entries_of(temp_.path()), std::vector<std::string>{});
}

TEST_F(ExportReportPdfTest, ExistingFileTheBrowserFailedToReplaceIsNotReportedAsSaved)
{
    auto const target = out_ / "report.pdf";
    std::ofstream(target) << "%PDF-1.4 last week's report";
    auto const silent = write_stand_in_browser(work_.path(), "exit 0");
    EXPECT_EQ(error_of(export_to(target, {silent})), pdf_not_created_text);
    EXPECT_EQ(read_text_file(target), "%PDF-1.4 last week's report");
    EXPECT_EQ(entries_of(out_.path()), std::vector<std::string>{"report.pdf"});
    EXPECT_EQ(entries_of(temp_.path()), std::vector<std::string>{});

    auto const lines = logged();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(contains(lines[1], "ERROR")) << lines[1];
    EXPECT_TRUE(contains(lines[1], "PDF file was not created")) << lines[1];
}

TEST_F(ExportReportPdfTest, BrowserReadsTheReportBehindItsPolicyFromAPrivateFile)
{
    // The stand-in copies what it was given to print, and its file mode, before it writes.
    auto const copy = work_ / "seen.html";
    auto const mode = work_ / "mode.txt";
    auto const reader = write_stand_in_browser(
        work_.path(), "doc=${doc#file://}; cp \"$doc\" '" + copy.string() + "'; stat -c %a \"$doc\" > '" +
                          mode.string() + "'; " + write_output_script(work_.path(), complete_pdf("x")));
    ASSERT_EQ(error_of(export_to(out_ / "r.pdf", {reader})),
              "(no error, answered " + (out_ / "r.pdf").string() + ")");
    // The report as it was given, behind its content policy; the rest of the decoration is added to the
    // page the browser has loaded.
    auto const seen = read_text_file(copy);
    EXPECT_TRUE(seen.starts_with("<!DOCTYPE html><meta http-equiv=\"Content-Security-Policy\"")) << seen;
    EXPECT_TRUE(seen.ends_with(std::string(small_report).substr(15))) << seen;
    EXPECT_FALSE(contains(seen, "orvanta-title-src")) << seen;
    EXPECT_EQ(read_text_file(mode), "600\n");
    EXPECT_EQ(entries_of(temp_.path()), std::vector<std::string>{});
}

// A browser that finds no sandbox to run in: the answer says why in one sentence, and the log keeps the
// browser's own words beside it.
TEST_F(ExportReportPdfTest, NoSandboxIsSaidInOneSentenceAndTheBrowsersWordsAreLogged)
{
    auto const target = out_ / "report.pdf";
    auto const without_sandbox = write_stand_in_browser(
        work_.path(),
        "printf 'FATAL:zygote_host_impl_linux.cc No usable sandbox! Try this or that.\\n' >&2; exit 1");
    EXPECT_EQ(error_of(export_to(target, {without_sandbox})), no_sandbox_text);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(entries_of(temp_.path()), std::vector<std::string>{});
    auto const lines = logged();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(contains(
        lines[1], std::string("ERROR orvanta_report_lib::commands::reports: ") + no_sandbox_text +
                      " command=\"export_report_pdf\" browser_output=\"FATAL:zygote_host_impl_linux.cc "
                      "No usable sandbox! Try this or that.\\n\""))
        << lines[1];
}

// A print that overruns its own limit, and an export that overruns the limit of the whole, each ends
// with its text, leaves the target as it was and nothing behind, and says so in the log as an error.
TEST_F(ExportReportPdfTest, AnExportThatRunsOutOfTimeSaysSoInItsAnswerAndTheLog)
{
    EXPECT_EQ(export_time_out_text(export_time_limit),
              "PDF export failed: the export did not finish within 10 minutes");
    auto const target = out_ / "report.pdf";
    auto const hanging =
        write_stand_in_browser(work_.path(), "printf '%%PDF-1.4 half' > \"$out\"; sleep 300");
    struct Case {
        char const* name;
        std::chrono::milliseconds per_print;
        std::chrono::milliseconds whole_export;
        std::string error;
    };
    std::vector<Case> const cases{
        {"a print over its limit", std::chrono::seconds(2), std::chrono::seconds(60),
         "PDF export failed: the browser did not finish within 2 seconds"},
        {"the export over its limit", std::chrono::seconds(60), std::chrono::seconds(3),
         "PDF export failed: the export did not finish within 3 seconds"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(target) << "%PDF-1.4 last week's report";
        auto const lines_before = logged().size();
        FakeDialogApp app(target);
        auto const started = std::chrono::steady_clock::now();
        auto const result = export_report_pdf_with(
            app, report_args(), PdfPrinter{{&hanging, 1}, c.per_print, print_part_elements, c.whole_export});
        auto const took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(error_of(result), c.error);
        EXPECT_GE(took, std::min(c.per_print, c.whole_export));
        EXPECT_LT(took, std::min(c.per_print, c.whole_export) + std::chrono::seconds(10));
        EXPECT_EQ(read_text_file(target), "%PDF-1.4 last week's report");
        EXPECT_EQ(entries_of(out_.path()), std::vector<std::string>{"report.pdf"});
        EXPECT_EQ(entries_of(temp_.path()), std::vector<std::string>{});

        auto const lines = logged();
        ASSERT_EQ(lines.size(), lines_before + 2);
        EXPECT_TRUE(contains(lines[lines_before], "Starting report PDF export")) << lines[lines_before];
        EXPECT_TRUE(contains(lines.back(), "ERROR")) << lines.back();
        EXPECT_TRUE(contains(lines.back(), c.error)) << lines.back();
        EXPECT_TRUE(contains(lines.back(), "command=\"export_report_pdf\"")) << lines.back();
    }
}

// The process ids a stand-in wrote to `file`, one a line, once it has written `count` of them.
std::vector<pid_t> wait_for_pids(std::filesystem::path const& file, std::size_t count)
{
    for (int tries = 0; tries < 1000; ++tries) {
        std::istringstream listed(read_text_file(file));
        std::vector<pid_t> pids;
        for (pid_t pid = 0; listed >> pid;)
            pids.push_back(pid);
        if (pids.size() >= count)
            return pids;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the stand-in did not start";
    return {};
}

TEST_F(ExportReportPdfTest, CancelEndsTheBrowserGroupAndLeavesNothingBehind)
{
    auto const target = out_ / "report.pdf";
    std::ofstream(target) << "%PDF-1.4 last week's report";
    // Half a PDF in the output, a helper that would outlive the browser, both ids noted; then it waits
    // for good.
    // In a folder of its own, so that the writer stand-in stays as it is for the export after.
    auto const scripts = work_ / "hanging";
    std::filesystem::create_directory(scripts);
    auto const pids = scripts / "pids.txt";
    auto const hanging = write_stand_in_browser(
        scripts, "printf '%%PDF-1.4 half' > \"$out\"; sleep 300 & echo $! > " + shell_quote(pids.string()) +
                     "; echo $$ >> " + shell_quote(pids.string()) + "; wait");
    EXPECT_FALSE(cancel_report_export()) << "nothing runs yet";

    Result<std::string> result = Error("not finished");
    auto const started = std::chrono::steady_clock::now();
    std::thread exporting([&] { result = export_to(target, {hanging}); });
    auto const running = wait_for_pids(pids, 2);
    // The half-written output stands beside the target while the browser runs.
    EXPECT_EQ(entries_of(out_.path()).size(), 2u);
    EXPECT_TRUE(cancel_report_export());
    exporting.join();

    EXPECT_EQ(error_of(result), "PDF export cancelled");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "not the time limit";
    ASSERT_EQ(running.size(), 2u);
    for (pid_t const pid : running) {
        SCOPED_TRACE(pid);
        EXPECT_TRUE(process_is_gone(pid));
    }
    EXPECT_EQ(read_text_file(target), "%PDF-1.4 last week's report");
    EXPECT_EQ(entries_of(out_.path()), std::vector<std::string>{"report.pdf"});
    EXPECT_EQ(entries_of(temp_.path()), std::vector<std::string>{});
    EXPECT_FALSE(cancel_report_export()) << "the export is over";

    auto const lines = logged();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(contains(lines[1], "Report PDF export cancelled")) << lines[1];

    // The next export is not cancelled by the one before.
    EXPECT_EQ(error_of(export_to(target, {writer_})), "(no error, answered " + target.string() + ")");
    EXPECT_EQ(read_text_file(target), complete_pdf("x"));
}

} // namespace
