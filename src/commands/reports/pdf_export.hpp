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

// Decorates the report with its running header and footer, asks where to save it and prints it there
// with a headless browser; answers the path as the dialog gave it. "Save cancelled" when the dialog is
// cancelled. The decorated document lives in an owner-only temporary file that is gone again on every
// way out.
Result<std::string> export_report_pdf(std::shared_ptr<AppHandle> const& app, ExportReportPdfArgs const& args);

// The same with the browsers and the time limit given.
Result<std::string> export_report_pdf_with(AppHandle& app, ExportReportPdfArgs const& args,
                                           PdfPrinter const& printer);

// Stops every export that is running: its browser's whole process group is killed, its temporary
// report, browser profile and unfinished PDF are removed, a PDF already at the target stays as it was,
// and the export answers "PDF export cancelled". True when an export was running.
bool cancel_report_export();

} // namespace orvanta
