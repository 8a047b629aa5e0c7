#include "commands/reports/composed_documents.hpp"
#include "logging/logging_test_support.hpp"
#include "support/fake_dialog_app.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include "commands/reports/pdf_export.hpp"
#include "core/file_io.hpp"
#include "pdf/browser.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// The running texts the prints are given; no document's own text holds them.
constexpr char const* running_title = "Sweep Title";
constexpr char const* running_client = "Sweep Client";
constexpr char const* running_firm = "Sweep Firm";

std::vector<std::string> const all_documents{"vulnerability_assessment",
                                             "executive",
                                             "vulnerabilities_table",
                                             "remediation",
                                             "findings_by_host",
                                             "host_summary_table",
                                             "open_ports_report",
                                             "actionable_findings",
                                             "highest_cvss",
                                             "vulnerability_age",
                                             "engagement_dashboard",
                                             "scan_comparison"};

// The documents of the sweep. A sheet of the running texts alone shows only where a sheet's end meets
// space that a break cannot swallow, so where a document has such a place the sizes move its sheet's
// end through a whole sheet:
// - the detailed report with long findings, the first card too tall for what a sheet holds below the
//   space and the heading before it, over 1 to 14 findings with titles of two lines (a sheet of the
//   summary table holds 14 of their rows) and 1 to 8 with titles of three;
// - the comparison over 40 to 53 findings with long titles (some 14 findings a sheet), so that its
//   last list ends at every height of its sheet;
// and every document at one finding on one host with short texts, at tens over many hosts and at a few
// hundred with long titles, and the dashboard with scan names that take it onto more sheets.
nlohmann::json sweep_plan()
{
    auto plan = nlohmann::json::array();
    auto const add = [&](std::string const& document, int findings, int hosts, std::optional<int> title,
                         std::optional<int> text) {
        nlohmann::json entry{{"document", document}, {"findings", findings}, {"hosts", hosts}};
        std::string name = document + "-" + std::to_string(findings) + "-" + std::to_string(hosts);
        if (title) {
            entry["titleLength"] = *title;
            name += "-t" + std::to_string(*title);
        }
        if (text) {
            entry["textLength"] = *text;
            name += "-x" + std::to_string(*text);
        }
        entry["name"] = name;
        plan.push_back(entry);
    };
    // The largest first, so that the last prints to finish are short ones.
    for (auto const& document : all_documents)
        add(document, 250, 7, 120, std::nullopt);
    add("engagement_dashboard", 60, 7, 800, std::nullopt);
    add("engagement_dashboard", 60, 7, 1600, std::nullopt);
    for (auto const& document : all_documents) {
        add(document, 40, 40, std::nullopt, std::nullopt);
        add(document, 1, 1, 12, 0);
    }
    for (int findings = 1; findings <= 14; ++findings)
        add("vulnerability_assessment", findings, 7, std::nullopt, 3000);
    for (int findings = 1; findings <= 8; ++findings)
        add("vulnerability_assessment", findings, 7, 120, 3000);
    for (int findings = 40; findings <= 53; ++findings)
        add("scan_comparison", findings, 7, 120, std::nullopt);
    return plan;
}

// What a sheet holds besides the running header and footer, in capitals and without white space.
std::string beside_the_running_texts(std::vector<std::string> const& lines)
{
    std::string text;
    for (auto const& line : lines)
        for (unsigned char c : line)
            if (!std::isspace(c))
                text.push_back(static_cast<char>(std::toupper(c)));
    auto const remove = [&](std::string running, bool numbered) {
        std::erase_if(running, [](unsigned char c) { return std::isspace(c); });
        std::transform(running.begin(), running.end(), running.begin(),
                       [](unsigned char c) { return std::toupper(c); });
        for (auto at = text.find(running); at != std::string::npos; at = text.find(running, at)) {
            auto end = at + running.size();
            while (numbered && end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
                ++end;
            text.erase(at, end - at);
        }
    };
    for (char const* running : {running_title, running_client, running_firm, "CONFIDENTIAL"})
        remove(running, false);
    remove("PAGE", true);
    return text;
}

class PrintSweepTest : public testing_support::GlobalLogFixture {};

// No document prints a sheet that holds only its running header and footer: every report template, the
// engagement dashboard and the scan comparison, composed by the page over the sweep's data and printed
// by the real browser through the export, several prints at once; the first sheet, which carries no
// running texts, aside.
TEST_F(PrintSweepTest, NoSheetHoldsOnlyTheRunningHeaderAndFooter)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup.sh installs chromium";
    TempDir work;
    auto const documents = work / "documents";
    auto const plan = sweep_plan();
    auto const started = std::chrono::steady_clock::now();
    write_composed_documents(plan, documents, work.path());
    ASSERT_FALSE(HasFatalFailure());
    auto const composed = std::chrono::steady_clock::now();

    // Each print, and what its sheets hold, in a folder of its own.
    struct Print {
        std::string name;
        std::string error;
        std::size_t sheets = 0;
        std::vector<std::size_t> blank;
    };
    std::vector<Print> prints;
    for (auto const& entry : plan)
        prints.push_back({entry["name"].get<std::string>()});
    auto const browsers = std::vector(system_browser_candidates().begin(), system_browser_candidates().end());
    std::atomic<std::size_t> next = 0;
    auto const printing = [&] {
        for (std::size_t at = next++; at < prints.size(); at = next++) {
            auto& print = prints[at];
            auto const folder = work / print.name;
            std::filesystem::create_directory(folder);
            ExportReportPdfArgs const args{
                .html_content = read_text_file(documents / (print.name + ".html")),
                .suggested_filename = "sweep.pdf",
                .report_title = running_title,
                .client_name = running_client,
                .firm_name = running_firm,
                .include_firm_details = true,
            };
            FakeDialogApp app(folder / "sweep.pdf");
            auto const result =
                export_report_pdf_with(app, args, PdfPrinter{browsers, std::chrono::seconds(120)});
            if (!result) {
                print.error = result.error().message;
                continue;
            }
            auto const sheets = sheets_of(folder / "sweep.pdf", folder);
            print.sheets = sheets.size();
            for (std::size_t sheet = 1; sheet < sheets.size(); ++sheet)
                if (beside_the_running_texts(sheets[sheet]).empty())
                    print.blank.push_back(sheet + 1);
        }
    };
    std::vector<std::jthread> printers;
    for (unsigned i = 0; i < std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u); ++i)
        printers.emplace_back(printing);
    printers.clear();
    auto const printed = std::chrono::steady_clock::now();

    std::size_t sheets = 0;
    std::vector<std::string> blank;
    for (auto const& print : prints) {
        EXPECT_EQ(print.error, "") << print.name;
        EXPECT_GT(print.sheets, 0u) << print.name;
        sheets += print.sheets;
        for (auto const sheet : print.blank)
            blank.push_back(print.name + ": sheet " + std::to_string(sheet) + " of " +
                            std::to_string(print.sheets));
    }
    auto const seconds = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
    std::cout << prints.size() << " documents, " << sheets << " sheets: composed in "
              << seconds(started, composed) << " s, printed and read in " << seconds(composed, printed)
              << " s\n";
    EXPECT_EQ(blank, std::vector<std::string>{});
}

} // namespace
