// pdf-bench-export: the PDF export of a report with 100 findings against the bare browser printing the
// same document.
//
//   pdf-bench-export [--work DIR] [--runs N] [--findings N] [--html FILE]...
//   pdf-bench-export --keep DIR [--parts-only yes] --html FILE...
//
// Composes a report shaped like the page's (a cover sheet, then one card per finding with its texts and
// a table of affected hosts), or takes each FILE given with --html (a document composed by the page),
// then alternates, N times (5 by default):
//   bare    the browser started directly (posix_spawn, output to /dev/null) on the decorated document,
//           printing with its own --print-to-pdf, with the export's other arguments and a fresh
//           profile folder;
//   export  the whole export_report_pdf command with a save dialog that answers at once: decoration,
//           the temporary HTML file, the path checks, the browser run under its time limit, the check
//           of the output and its rename into place.
// Prints every time, the medians and the ratio export / bare, for each document in turn.

#include "commands/reports/pdf_export.hpp"
#include "core/base64.hpp"
#include "core/file_io.hpp"
#include "pdf/browser.hpp"
#include "pdf/print_stylesheet.hpp"
#include "pdf/report_fonts.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace orvanta;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point started)
{
    return std::chrono::duration<double>(Clock::now() - started).count();
}

class AnsweringApp final : public AppHandle {
public:
    explicit AnsweringApp(std::filesystem::path answer) : answer_(std::move(answer)) {}
    bool has_window(std::string const&) override { return false; }
    void show_window(std::string const&) override {}
    void focus_window(std::string const&) override {}
    void close_window(std::string const&) override {}
    void set_window_icon(std::string const&, RgbaImage const&) override {}
    std::optional<std::filesystem::path> save_dialog(SaveDialogOptions const&) override { return answer_; }

private:
    std::filesystem::path answer_;
};

std::string report_html(int findings)
{
    char const* severities[] = {"Critical", "High", "Medium", "Low", "Info"};
    std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Report</title><style>"
                       "body{font-family:Arial,sans-serif;font-size:11px;color:#1f2937}"
                       ".card{border:1px solid #e5e7eb;border-radius:6px;padding:10px;margin:12px 0;"
                       "break-inside:avoid}table{border-collapse:collapse;width:100%}"
                       "td,th{border:1px solid #e5e7eb;padding:3px;text-align:left}</style></head><body>"
                       "<section style=\"page-break-after:always\"><h1>Web Application "
                       "Assessment</h1><p>Acme Ltd</p></section><h2>Findings</h2>";
    for (int i = 0; i < findings; ++i) {
        auto const n = std::to_string(i + 1);
        html += "<div class=\"card\"><h3>" + n + ". " + severities[i % 5] + ": Finding number " + n +
                "</h3><p>The service on the affected hosts answers with a version that has known "
                "weaknesses; an attacker on the network can use them to read data or run code.</p>"
                "<p><b>Solution:</b> upgrade to the current release and restrict access to trusted "
                "networks.</p><table><tr><th>Host</th><th>Port</th><th>Service</th></tr>";
        for (int h = 0; h < 4; ++h)
            html += "<tr><td>10.0." + std::to_string(i % 250) + "." + std::to_string(h + 1) + "</td><td>" +
                    std::to_string(443 + h) + "/tcp</td><td>www</td></tr>";
        html += "</table></div>";
    }
    return html + "</body></html>";
}

// The browser on its own: the export's arguments, but its own --print-to-pdf in place of the DevTools
// pipe, and nothing of ours around it.
double bare_print(std::filesystem::path const& browser, std::filesystem::path const& document,
                  std::filesystem::path const& pdf, std::filesystem::path const& work)
{
    auto const started = Clock::now();
    std::string profile = (work / "profile-XXXXXX").string();
    if (::mkdtemp(profile.data()) == nullptr)
        std::exit(1);
    std::vector<std::string> texts{browser.string()};
    for (auto const& argument : print_arguments(profile, ::geteuid() == 0)) {
        if (argument != "--remote-debugging-pipe")
            texts.push_back(argument);
    }
    texts.push_back("--print-to-pdf=" + pdf.string());
    texts.push_back(file_url(document));
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    if (::posix_spawn(&child, browser.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        std::exit(1);
    ::posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::error_code ignored;
    std::filesystem::remove_all(profile, ignored);
    double const took = seconds_since(started);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::filesystem::file_size(pdf, ignored) == 0) {
        std::cerr << "the bare browser did not print\n";
        std::exit(1);
    }
    return took;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    auto const middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Figures {
    double bare = 0;
    double exported = 0;
};

// One document, N alternating runs; false when a print failed.
bool measure(std::filesystem::path const& browser, std::filesystem::path const& work, std::string const& name,
             ExportReportPdfArgs const& args, int runs)
{
    auto const document = work / "bench-report.html";
    // The export adds the decoration to the loaded page; the bare browser gets the same in the text: the
    // faces as data: fonts, the print stylesheet and the spans.
    RunningTexts const texts{args.report_title, args.client_name, args.firm_name, true, std::nullopt};
    std::string html = restrict_report(args.html_content);
    auto const head_end = html.find("</head>");
    auto const body = html.find("<body>");
    if (head_end == std::string::npos || body == std::string::npos || body < head_end)
        return false;
    std::string style = "<style>";
    for (auto const& face : report_font_faces())
        style += std::string("@font-face { font-family: '") + face.family +
                 "'; font-weight: " + std::to_string(face.weight) + "; src: url(data:font/woff2;base64," +
                 encode_base64(face.woff2) + "); }\n";
    style += print_stylesheet(texts) + "</style>";
    html.insert(body + 6, running_text_spans(texts));
    html.insert(head_end, style);
    if (!write_file_atomically(document, html))
        return false;

    std::cout << name << ": " << args.html_content.size() / 1024 << " KiB of HTML\n";
    std::vector<double> bare;
    std::vector<double> exported;
    for (int run = 0; run < runs; ++run) {
        bare.push_back(bare_print(browser, document, work / "bench-bare.pdf", work));
        auto const started = Clock::now();
        auto const result =
            export_report_pdf(std::make_shared<AnsweringApp>(work / "bench-export.pdf"), args);
        exported.push_back(seconds_since(started));
        if (!result) {
            std::cerr << "export failed: " << result.error().message << "\n";
            return false;
        }
        std::printf("run %d: bare %.3f s, export %.3f s\n", run + 1, bare.back(), exported.back());
    }
    double const ratio = median(exported) / median(bare);
    std::printf("%s median: bare %.3f s, export %.3f s, ratio %.2f (target at most 1.30)\n", name.c_str(),
                median(bare), median(exported), ratio);
    std::fflush(stdout);
    std::error_code ignored;
    for (char const* file : {"bench-report.html", "bench-bare.pdf", "bench-export.pdf"})
        std::filesystem::remove(work / file, ignored);
    return true;
}

// Each document exported twice through the command, as the user gets it, and both PDFs kept in `keep`
// to be compared sheet by sheet (bench/compare_sheets.py): whole (never in parts, with a time limit
// long enough for a big report's tagged print) as NAME-whole.pdf, and as the program prints it (in
// parts when large) as NAME-parts.pdf. With `parts_only` the whole print of an earlier run is kept.
bool keep_prints(std::filesystem::path const& keep, std::string const& name, ExportReportPdfArgs const& args,
                 bool parts_only)
{
    auto const stem = std::filesystem::path(name).stem().string();
    struct Print {
        char const* kind;
        std::size_t elements_per_part;
        std::chrono::milliseconds limit;
    };
    std::vector<Print> prints{{"parts", print_part_elements, std::chrono::minutes(10)}};
    if (!parts_only)
        prints.insert(prints.begin(), Print{"whole", 0, std::chrono::minutes(30)});
    for (auto const& print : prints) {
        auto const pdf = keep / (stem + "-" + print.kind + ".pdf");
        AnsweringApp app(pdf);
        auto const started = Clock::now();
        auto const result = export_report_pdf_with(
            app, args, PdfPrinter{system_browser_candidates(), print.limit, print.elements_per_part});
        if (!result) {
            std::cerr << name << " " << print.kind << ": " << result.error().message << "\n";
            return false;
        }
        std::printf("%s %s: %.1f s -> %s\n", name.c_str(), print.kind, seconds_since(started), pdf.c_str());
        std::fflush(stdout);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path work = std::filesystem::temp_directory_path();
    int runs = 5;
    int findings = 100;
    std::vector<std::filesystem::path> documents;
    std::optional<std::filesystem::path> keep;
    bool parts_only = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string const option = argv[i];
        if (option == "--work")
            work = argv[i + 1];
        else if (option == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--findings")
            findings = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--html")
            documents.emplace_back(argv[i + 1]);
        else if (option == "--keep")
            keep = argv[i + 1];
        else if (option == "--parts-only")
            parts_only = std::string(argv[i + 1]) == "yes";
    }
    std::filesystem::create_directories(work);
    work = std::filesystem::canonical(work);
    auto const browser = find_browser_executable(system_browser_candidates());
    if (!browser) {
        std::cerr << browser_not_found_text << "\n";
        return 1;
    }
    std::cout << "browser: " << browser->string() << "\n";

    ExportReportPdfArgs args;
    args.suggested_filename = "report.pdf";
    args.report_title = "Web Application Assessment";
    args.client_name = "Acme Ltd";
    args.firm_name = "Northwind Security";
    args.include_firm_details = true;

    if (documents.empty()) {
        args.html_content = report_html(findings);
        return measure(*browser, work, std::to_string(findings) + " findings", args, runs) ? 0 : 1;
    }
    for (auto const& path : documents) {
        auto file = open_regular_file(path);
        auto html = file ? read_all(file->get()) : Result<std::string>(file.error());
        if (!html) {
            std::cerr << path.string() << ": " << html.error().message << "\n";
            return 1;
        }
        args.html_content = std::move(html).value();
        if (keep) {
            if (!keep_prints(*keep, path.filename().string(), args, parts_only))
                return 1;
            continue;
        }
        if (!measure(*browser, work, path.filename().string(), args, runs))
            return 1;
    }
    return 0;
}
