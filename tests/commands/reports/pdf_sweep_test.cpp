// libqpdf without its old pointer type.
#define POINTERHOLDER_TRANSITION 4

#include "commands/reports/composed_documents.hpp"
#include "logging/logging_test_support.hpp"
#include "nessus/nessus_counts.hpp"
#include "support/fake_dialog_app.hpp"
#include "support/invoke_session.hpp"
#include "support/run_process.hpp"
#include "support/shared_testdata.hpp"
#include "support/temp_dir.hpp"

#include "commands/reports/pdf_export.hpp"
#include "core/file_io.hpp"
#include "pdf/browser.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// The running texts a print is given: the sweep's own, which no document's text holds, or those the
// plan's writer gives it (NAME.running.json).
std::string const confidential = "CONFIDENTIAL";

struct RunningTextsOfPrint {
    std::string title = "Sweep Title";
    std::string client = "Sweep Client";
    std::string firm = "Sweep Firm";
};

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

// The words of a text with no white space, each in capitals (the sheets set some texts in capitals),
// without the zero-width spaces that let a running text break and the bidirectional marks that
// pdftotext puts around right-to-left words.
std::string capitals_without_spaces(std::string text)
{
    for (char const* mark : {"\u200B", "\u202A", "\u202B", "\u202C", "\u200E", "\u200F"})
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
            text.erase(at, std::string_view(mark).size());
    std::erase_if(text, [](unsigned char c) { return std::isspace(c); });
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// A sheet's text as capitals_without_spaces gives it.
std::string sheet_text(std::vector<std::string> const& lines)
{
    std::string text;
    for (auto const& line : lines)
        text += line;
    return capitals_without_spaces(std::move(text));
}

// The page number's line: the number is known only by its line, as the text after it may begin
// with digits.
bool is_page_number(std::string const& line)
{
    static std::regex const page_number(R"(\s*PAGE\s*[0-9]+\s*)");
    return std::regex_match(line, page_number);
}

// What a sheet holds besides the running header and footer, as sheet_text gives it.
std::string beside_the_running_texts(std::vector<std::string> const& lines,
                                     RunningTextsOfPrint const& running)
{
    std::vector<std::string> kept;
    std::ranges::copy_if(lines, std::back_inserter(kept),
                         [](auto const& line) { return !is_page_number(line); });
    auto text = sheet_text(kept);
    for (auto const* running_text : {&running.title, &running.client, &running.firm, &confidential}) {
        auto const words = capitals_without_spaces(*running_text);
        for (auto at = text.find(words); at != std::string::npos; at = text.find(words, at))
            text.erase(at, words.size());
    }
    return text;
}

// Each print of a plan and what its checks found, in a folder of its own.
struct Print {
    std::string name;
    RunningTextsOfPrint running;
    std::string error;
    std::size_t sheets = 0;
    std::vector<std::string> faults;
};

// What a check of one print finds: the print's entry, its running texts, its PDF and its folder.
using PrintCheck = std::function<std::vector<std::string>(
    nlohmann::json const& entry, RunningTextsOfPrint const& running, std::filesystem::path const& pdf,
    std::filesystem::path const& folder)>;

// Composes the plan's documents as the page does and prints each through the export with the real
// browser, several at once; every print's sheets but the first (which carries no running texts) are
// checked for holding more than the running header and footer, then `check` looks at the print.
std::vector<Print> print_plan(nlohmann::json const& plan, std::filesystem::path const& work,
                              PrintCheck const& check = {})
{
    auto const documents = work / "documents";
    auto const started = std::chrono::steady_clock::now();
    write_composed_documents(plan, documents, work);
    if (::testing::Test::HasFatalFailure())
        return {};
    auto const composed = std::chrono::steady_clock::now();

    std::vector<Print> prints;
    for (auto const& entry : plan) {
        auto& print = prints.emplace_back(Print{entry["name"].get<std::string>()});
        auto const running = documents / (print.name + ".running.json");
        if (std::filesystem::exists(running)) {
            auto const texts = nlohmann::json::parse(read_text_file(running));
            print.running = {texts["title"], texts["client"], texts["firm"]};
        }
    }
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
                .report_title = print.running.title,
                .client_name = print.running.client,
                .firm_name = print.running.firm,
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
                if (beside_the_running_texts(sheets[sheet], print.running).empty())
                    print.faults.push_back("sheet " + std::to_string(sheet + 1) + " of " +
                                           std::to_string(sheets.size()) + " holds only the running texts");
            if (check) {
                auto faults = check(plan[at], print.running, folder / "sweep.pdf", folder);
                print.faults.insert(print.faults.end(), faults.begin(), faults.end());
            }
        }
    };
    std::vector<std::jthread> printers;
    for (unsigned i = 0; i < std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u); ++i)
        printers.emplace_back(printing);
    printers.clear();
    auto const printed = std::chrono::steady_clock::now();

    std::size_t sheets = 0;
    for (auto const& print : prints) {
        EXPECT_EQ(print.error, "") << print.name;
        EXPECT_GT(print.sheets, 0u) << print.name;
        sheets += print.sheets;
    }
    auto const seconds = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
    std::cout << prints.size() << " documents, " << sheets << " sheets: composed in "
              << seconds(started, composed) << " s, printed and read in " << seconds(composed, printed)
              << " s\n";
    return prints;
}

// Every fault the prints showed, each named by its print.
std::vector<std::string> faults_of(std::vector<Print> const& prints)
{
    std::vector<std::string> faults;
    for (auto const& print : prints)
        for (auto const& fault : print.faults)
            faults.push_back(print.name + ": " + fault);
    return faults;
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
    auto const prints = print_plan(sweep_plan(), work.path());
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(faults_of(prints), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------------
// Every word on the sheet at the document's own size

// The lengths of the words that fill every field, from a short name to a long URL or a blob; 25 is the
// shortest that the documents may break inside.
std::vector<int> const word_lengths{10, 25, 50, 100, 200, 500};

// The scripts of the texts a user may type or a scan may carry beyond the report fonts' Latin, each
// checked on one document.
std::vector<std::string> const scripts{"chinese",    "japanese", "korean", "thai",
                                       "devanagari", "arabic",   "hebrew"};

// Every document with every text field filled by one word of each length, a few findings on a few
// hosts; the host table over 10 to 70 hosts with names of two lengths, which puts its end at some 120
// heights of a sheet (a sheet holds about 13 of its rows of uneven heights); and the detailed report
// once in each script.
nlohmann::json word_plan()
{
    auto plan = nlohmann::json::array();
    for (auto const& document : all_documents)
        for (auto const length : word_lengths)
            plan.push_back({{"name", document + "-w" + std::to_string(length)},
                            {"document", document},
                            {"findings", 6},
                            {"hosts", 3},
                            {"wordLength", length}});
    for (int const length : {12, 60})
        for (int hosts = 10; hosts <= 70; ++hosts)
            plan.push_back(
                {{"name", "host_summary_table-" + std::to_string(hosts) + "-w" + std::to_string(length)},
                 {"document", "host_summary_table"},
                 {"findings", hosts},
                 {"hosts", hosts},
                 {"wordLength", length}});
    for (auto const& script : scripts)
        plan.push_back({{"name", "vulnerability_assessment-" + script},
                        {"document", "vulnerability_assessment"},
                        {"findings", 3},
                        {"hosts", 3},
                        {"script", script}});
    return plan;
}

// Whether a word is in the sheets' texts: whole on one, or broken over sheets that follow one another
// (a cell taller than what a sheet has left goes on on the next, after the table's repeated head), each
// piece but the last at least a line's few characters.
bool on_the_sheets(std::string const& word, std::vector<std::string> const& sheets)
{
    constexpr std::size_t shortest_piece = 6;
    for (std::size_t first = 0; first < sheets.size(); ++first) {
        if (sheets[first].find(word) != std::string::npos)
            return true;
        if (sheets[first].find(word.substr(0, shortest_piece)) == std::string::npos)
            continue;
        std::string_view rest = word;
        for (std::size_t sheet = first; sheet < sheets.size() && !rest.empty(); ++sheet) {
            auto const found = [&](std::size_t length) {
                return sheets[sheet].find(rest.substr(0, length)) != std::string::npos;
            };
            std::size_t piece = rest.size();
            while (piece > shortest_piece && !found(piece))
                --piece;
            if (!found(piece))
                break;
            rest.remove_prefix(piece);
        }
        if (rest.empty())
            return true;
    }
    return false;
}

// A word's place on its sheet as pdftotext -bbox gives it, in points.
struct PlacedWord {
    std::size_t sheet;
    double width; // the sheet's
    double x_min, x_max, y_min, y_max;
    bool zero_width; // a zero-width space, which shares its place with the character after it
};

std::vector<PlacedWord> placed_words(std::filesystem::path const& pdf, std::filesystem::path const& work)
{
    auto const out = run_command_line("pdftotext -bbox " + shell_quote(pdf.string()) + " -", "", work);
    EXPECT_EQ(out.exit_code, 0) << out.err;
    static std::regex const page(R"re(<page width="([0-9.]+)")re");
    static std::regex const word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">(.*)</word>)re");
    std::vector<PlacedWord> words;
    std::size_t sheet = 0;
    double width = 0;
    std::istringstream lines(out.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, page)) {
            ++sheet;
            width = std::stod(match[1]);
        } else if (std::regex_search(line, match, word))
            words.push_back({sheet, width, std::stod(match[1]), std::stod(match[3]), std::stod(match[2]),
                             std::stod(match[4]), match[5] == "\u200B"});
    }
    return words;
}

// How many glyphs the print draws with no glyph of their own (a font's glyph 0, the empty box):
// the strings of glyph numbers that its sheets' text objects show (two bytes a glyph, written in hex).
std::size_t missing_glyphs(std::filesystem::path const& pdf)
{
    QPDF document;
    document.processFile(pdf.string().c_str());
    std::size_t missing = 0;
    static std::regex const shown("<([0-9A-Fa-f]*)>");
    for (auto& page : QPDFPageDocumentHelper(document).getAllPages()) {
        Pl_Buffer buffer("contents");
        page.pipeContents(&buffer);
        auto const data = buffer.getBufferSharedPointer();
        std::string const contents(reinterpret_cast<char const*>(data->getBuffer()), data->getSize());
        for (auto text = contents.find("BT"); text != std::string::npos;
             text = contents.find("BT", text + 2)) {
            auto const end = contents.find("ET", text);
            std::string const object = contents.substr(text, end - text);
            for (std::sregex_iterator it(object.begin(), object.end(), shown), last; it != last; ++it) {
                auto const hex = (*it)[1].str();
                for (std::size_t at = 0; at + 4 <= hex.size(); at += 4)
                    if (hex.compare(at, 4, "0000") == 0)
                        ++missing;
            }
            if (end == std::string::npos)
                break;
        }
    }
    return missing;
}

// Every document with every field filled by words of every length, the host table at every end of a
// sheet and the detailed report in every script, printed by the real browser: every word the document
// prints is in the PDF's text layer, so are its running texts (of the same lengths) whole on every sheet
// that carries them, no text is drawn over another, no text is past the sheet's edges (the margins of half an
// inch, a little of them aside), no print is smaller than the same document's with the shortest words (the
// size of its largest text, a heading or a count), no sheet holds only the running texts, and a text in
// any script is drawn with glyphs of its own.
TEST_F(PrintSweepTest, EveryWordIsOnTheSheetAtFullSize)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup.sh installs chromium";
    TempDir work;
    auto const plan = word_plan();
    std::mutex sizes_lock;
    std::map<std::string, double> largest_text; // by print
    std::atomic<std::size_t> words_checked = 0;
    auto const check = [&](nlohmann::json const& entry, RunningTextsOfPrint const& running,
                           std::filesystem::path const& pdf, std::filesystem::path const& folder) {
        std::vector<std::string> faults;
        auto const words = nlohmann::json::parse(
            read_text_file(work.path() / "documents" / (entry["name"].get<std::string>() + ".words.json")));
        // The text layer in drawing order, the running texts taken out of each sheet. A sheet that
        // carries the running texts (the first, a cover's and those of a document laid out for its first
        // sheet carry none, nor a page number) carries each of them whole, word by word as below.
        std::vector<std::string> text;
        auto const sheets = sheets_of(pdf, folder, "-raw");
        for (std::size_t sheet = 0; sheet < sheets.size(); ++sheet) {
            auto const whole = sheet_text(sheets[sheet]);
            text.push_back(beside_the_running_texts(sheets[sheet], running));
            if (sheet == 0 || std::ranges::none_of(sheets[sheet], is_page_number))
                continue;
            for (auto const* running_text : {&running.title, &running.client, &running.firm, &confidential}) {
                std::istringstream parts(*running_text);
                for (std::string part; parts >> part;)
                    if (whole.find(capitals_without_spaces(part)) == std::string::npos)
                        faults.push_back("running text not whole on sheet " + std::to_string(sheet + 1) +
                                         ": " + part.substr(0, 40));
            }
        }
        for (auto const& word : words) {
            // A script's text is looked for word by word, as right-to-left words come in the order
            // they are drawn.
            std::istringstream parts(word.get<std::string>());
            for (std::string part; parts >> part;)
                if (!on_the_sheets(capitals_without_spaces(part), text))
                    faults.push_back("not in the text layer: " + part.substr(0, 40));
            ++words_checked;
        }
        double largest = 0;
        auto const placed = placed_words(pdf, folder);
        for (std::size_t at = 0; at < placed.size(); ++at) {
            auto const& word = placed[at];
            largest = std::max(largest, word.y_max - word.y_min);
            if (word.x_min < 18 || word.x_max > word.width - 18)
                faults.push_back("text past the edge of sheet " + std::to_string(word.sheet));
            // No text is drawn over another (a running text over the body): no two words share more
            // than half a line's height (a face for CJK sets its lines' boxes taller than their glyphs).
            for (std::size_t other = at + 1;
                 !word.zero_width && other < placed.size() && placed[other].sheet == word.sheet; ++other) {
                if (placed[other].zero_width)
                    continue;
                auto const overlap = [](double a0, double a1, double b0, double b1) {
                    return std::min(a1, b1) - std::max(a0, b0);
                };
                auto const& next = placed[other];
                if (overlap(word.x_min, word.x_max, next.x_min, next.x_max) > 1 &&
                    overlap(word.y_min, word.y_max, next.y_min, next.y_max) >
                        std::min(word.y_max - word.y_min, next.y_max - next.y_min) / 2)
                    faults.push_back("text over text on sheet " + std::to_string(word.sheet) + " at " +
                                     std::to_string(static_cast<int>(word.x_min)) + "," +
                                     std::to_string(static_cast<int>(word.y_min)) + " and " +
                                     std::to_string(static_cast<int>(placed[other].x_min)) + "," +
                                     std::to_string(static_cast<int>(placed[other].y_min)));
            }
        }
        if (entry.contains("script") && missing_glyphs(pdf) != 0)
            faults.push_back(std::to_string(missing_glyphs(pdf)) + " glyphs drawn as empty boxes");
        std::scoped_lock const locked(sizes_lock);
        largest_text[entry["name"].get<std::string>()] = largest;
        return faults;
    };
    auto prints = print_plan(plan, work.path(), check);
    ASSERT_FALSE(HasFatalFailure());
    for (auto& print : prints)
        for (auto const& document : all_documents)
            for (auto const length : word_lengths) {
                if (print.name != document + "-w" + std::to_string(length))
                    continue;
                auto const shortest = largest_text[document + "-w" + std::to_string(word_lengths.front())];
                auto const size = largest_text[print.name];
                if (size < shortest * 0.99)
                    print.faults.push_back("printed at " +
                                           std::to_string(static_cast<int>(size / shortest * 100)) + " %");
            }
    auto const faults = faults_of(prints);
    std::size_t sheets = 0;
    for (auto const& print : prints)
        sheets += print.sheets;
    auto const held = std::ranges::count_if(prints, [](Print const& print) { return print.faults.empty(); });
    std::cout << prints.size() << " documents, " << sheets << " sheets, " << words_checked
              << " words: " << held << " documents held\n";
    std::string listed;
    for (auto const& fault : faults)
        listed += fault + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << listed;
}

// ---------------------------------------------------------------------------------------------------
// The reports of real scans

// The words of a line as a line may break between them: at white space (a no-break space too, as the
// page's words are split there), and after a hyphen, a slash or a dash; each in capitals (the sheets
// set some texts in capitals).
std::vector<std::string> line_words(std::string line)
{
    for (char const* space : {"\xC2\xA0", "\xE2\x80\xAF"})
        for (auto at = line.find(space); at != std::string::npos; at = line.find(space))
            line.replace(at, std::string_view(space).size(), " ");
    std::vector<std::string> words;
    std::string word;
    auto const end_word = [&] {
        if (!word.empty())
            words.push_back(std::exchange(word, {}));
    };
    for (std::size_t at = 0; at < line.size(); ++at) {
        auto const c = static_cast<unsigned char>(line[at]);
        if (std::isspace(c)) {
            end_word();
            continue;
        }
        word.push_back(static_cast<char>(std::toupper(c)));
        // An en or em dash: E2 80 93 or E2 80 94.
        bool const dash = c == 0xE2 && line.compare(at, 2, "\xE2\x80") == 0 && at + 2 < line.size() &&
                          (line[at + 2] == '\x93' || line[at + 2] == '\x94');
        if (dash) {
            word += line.substr(at + 1, 2);
            at += 2;
        }
        if (c == '-' || c == '/' || dash)
            end_word();
    }
    end_word();
    return words;
}

// Every real export imported twice (two scans of one engagement of its own) through the real back end,
// and the back end's answers that the page composes its documents from written to `folder`: the first
// scan's report data (NAME-report.json), the engagement's summary (NAME-summary.json) and the comparison
// of its two scans (NAME-comparison.json), NAME the export's file name.
std::vector<std::string> stored_answers(std::vector<std::filesystem::path> const& files,
                                        std::filesystem::path const& folder)
{
    TempDir home;
    auto const ok = [](nlohmann::json const& answer) {
        EXPECT_TRUE(answer.contains("ok")) << answer.dump().substr(0, 400);
        return answer.value("ok", std::string());
    };
    auto const setup = invoke_lines(home, {invoke_request("create_bootstrap", {{"masterPassword", "pw"}}),
                                           invoke_request("create_client", {{"name", "Acme"}})});
    auto const client = ok(setup[1]);
    auto const unlock = invoke_request("unlock_with_password", {{"masterPassword", "pw"}});
    std::vector<std::string> names;
    std::filesystem::create_directories(folder);
    for (auto const& file : files) {
        auto const engagement = ok(invoke_lines(
            home, {unlock, invoke_request("create_engagement", {{"clientId", client}, {"name", "Q1"}})})[1]);
        auto const import = [&](char const* name) {
            return invoke_request(
                "import_nessus_scan",
                {{"engagementId", engagement}, {"filePath", file.string()}, {"scanName", name}});
        };
        auto const scans = invoke_lines(home, {unlock, import("First"), import("Second")});
        auto const answers =
            invoke_lines(home, {unlock, invoke_request("get_report_data", {{"scanId", ok(scans[1])}}),
                                invoke_request("get_engagement_summary", {{"engagementId", engagement}}),
                                invoke_request("get_scan_comparison", {{"engagementId", engagement}})});
        auto const name = file.stem().string();
        int part = 1;
        for (char const* kind : {"report", "summary", "comparison"})
            std::ofstream(folder / (name + "-" + kind + ".json"), std::ios::binary) << ok(answers[part++]);
        names.push_back(name);
    }
    return names;
}

// Every report template over each real scan, and the engagement dashboard and the scan comparison of its
// engagement, composed by the page from what the back end answers and printed by the real browser:
// every short word the document prints (an id, a port, a protocol, a date, a count, a severity, a
// heading, an address, a host name: every word of up to the length that never breaks inside a column
// as wide) is whole on one line of the PDF's text layer as often as the document holds it, and no sheet
// holds only the running texts.
TEST_F(PrintSweepTest, EveryShortWordOfARealScanIsWholeOnOneLine)
{
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium")) << "scripts/setup.sh installs chromium";
    auto const files = real_nessus_exports();
    if (files.empty())
        return shared_testdata_missing();
    TempDir work;
    auto const data = work.path() / "data";
    auto const names = stored_answers(files, data);
    ASSERT_FALSE(HasFailure());
    std::vector<std::string> const templates(all_documents.begin(), all_documents.end() - 2);
    auto plan = nlohmann::json::array();
    for (auto const& name : names) {
        auto const add = [&](std::string const& document, char const* kind) {
            plan.push_back({{"name", name + "-" + document},
                            {"document", document},
                            {"data", (data / (name + "-" + kind + ".json")).string()}});
        };
        for (auto const& type : templates)
            add(type, "report");
        add("engagement_dashboard", "summary");
        add("scan_comparison", "comparison");
    }
    std::atomic<std::size_t> words_checked = 0;
    auto const check = [&](nlohmann::json const& entry, RunningTextsOfPrint const&,
                           std::filesystem::path const& pdf, std::filesystem::path const& folder) {
        auto const printed = nlohmann::json::parse(
            read_text_file(work.path() / "documents" / (entry["name"].get<std::string>() + ".tokens.json")));
        std::map<std::string, std::size_t> whole;
        for (auto const& sheet : sheets_of(pdf, folder, "-raw"))
            for (auto const& line : sheet)
                for (auto const& word : line_words(line))
                    ++whole[word];
        std::vector<std::string> faults;
        for (auto const& [word, count] : printed.items()) {
            words_checked += count.get<std::size_t>();
            if (whole[word] < count.get<std::size_t>())
                faults.push_back("\"" + word + "\" whole on a line " + std::to_string(whole[word]) + " of " +
                                 std::to_string(count.get<std::size_t>()) + " times");
        }
        return faults;
    };
    auto const prints = print_plan(plan, work.path(), check);
    ASSERT_FALSE(HasFatalFailure());
    auto const faults = faults_of(prints);
    std::string listed;
    for (auto const& fault : faults)
        listed += fault + "\n";
    std::cout << names.size() << " scans, " << words_checked << " short words\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << listed;
}

} // namespace
