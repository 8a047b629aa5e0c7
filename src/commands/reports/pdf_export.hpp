#pragma once

#include "core/command_args.hpp"
#include "core/result.hpp"
#include "pdf/browser.hpp"
#include "pdf/print_parts.hpp"
#include "platform/app_handle.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>

namespace orvanta {

struct ExportReportPdfArgs {
    std::string html_content;
    std::string suggested_filename;
    std::string report_title;
    std::string client_name;
    std::string firm_name;
    std::optional<bool> include_firm_details;
    std::optional<std::string> client_logo;
    static constexpr auto fields = std::tuple{
        arg("htmlContent", &ExportReportPdfArgs::html_content),
        arg("suggestedFilename", &ExportReportPdfArgs::suggested_filename),
        arg("reportTitle", &ExportReportPdfArgs::report_title),
        arg("clientName", &ExportReportPdfArgs::client_name),
        arg("firmName", &ExportReportPdfArgs::firm_name),
        arg("includeFirmDetails", &ExportReportPdfArgs::include_firm_details),
        arg("clientLogo", &ExportReportPdfArgs::client_logo),
    };
};

// Which browsers may print and how long one may take; the command uses the system's and two minutes
// for each print, ten for the whole export.
struct PdfPrinter {
    std::span<std::filesystem::path const> browser_candidates;
    std::chrono::milliseconds time_limit;
    // A larger document is printed in parts (pdf/print_parts.hpp); 0: always whole.
    std::size_t elements_per_part = print_part_elements;
    std::chrono::milliseconds export_limit = export_time_limit;
};

// Asks where to save the report and prints it there with a headless browser, which adds its running
// header and footer and its fonts to the page it has loaded; answers the path as the dialog gave it.
// "Save cancelled" when the dialog is cancelled. The report, behind its content policy, is handed to the
// browser in an owner-only temporary folder that is gone again on every way out. A time-out, a print the
// system gives no sandbox or too small a file size limit, and a browser that made no PDF are logged as
// errors (the browser's own output with the two middle ones).
Result<std::string> export_report_pdf(std::shared_ptr<AppHandle> const& app, ExportReportPdfArgs const& args);

// The same with the browsers and the time limit given.
Result<std::string> export_report_pdf_with(AppHandle& app, ExportReportPdfArgs const& args,
                                           PdfPrinter const& printer);

// Stops every export that is running: its browser's whole process group is killed, its temporary
// report, browser profile and unfinished PDF are removed, a PDF already at the target stays as it was,
// and the export answers "PDF export cancelled". True when an export was running.
bool cancel_report_export();

// Removes what exports of processes that have ended left in the temporary folders (the report's copy,
// the browser's profile, the parts: pdf/scratch.hpp), and logs how many folders went. Called at the start
// of the program and of orvanta-invoke, and before each export.
void remove_what_ended_exports_left();

} // namespace orvanta
