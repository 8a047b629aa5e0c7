#include "commands/reports/pdf_export.hpp"

#include "commands/reports/report_rows.hpp"
#include "commands/support/save_path.hpp"
#include "core/file_io.hpp"
#include "logging/logger.hpp"
#include "pdf/browser.hpp"
#include "pdf/print_stylesheet.hpp"
#include "pdf/scratch.hpp"

#include <mutex>
#include <stop_token>
#include <vector>

namespace orvanta {

namespace {

constexpr SavePathRule pdf_rule{"pdf",
                                {
                                    "Invalid save path: path traversal ('..') is not allowed.",
                                    "Only .pdf files may be saved by this command.",
                                    "Invalid save path: no parent directory.",
                                    "Cannot resolve save directory: ",
                                    "Invalid save path: no file name.",
                                    "Saving to system directories is not allowed.",
                                }};

LogField command_field()
{
    return field("command", "export_report_pdf");
}

// The exports under way, each by the stop source that its print listens to. The exports run on task
// threads; the cancel comes from the main thread.
class RunningExports {
public:
    class Entry {
    public:
        explicit Entry(RunningExports& exports) : exports_(exports)
        {
            std::lock_guard const guard(exports_.mutex_);
            exports_.sources_.push_back(source_);
        }
        Entry(Entry const&) = delete;
        Entry& operator=(Entry const&) = delete;
        ~Entry()
        {
            std::lock_guard const guard(exports_.mutex_);
            std::erase(exports_.sources_, source_);
        }
        std::stop_token token() const { return source_.get_token(); }

    private:
        RunningExports& exports_;
        std::stop_source source_;
    };

    bool stop_all()
    {
        std::lock_guard const guard(mutex_);
        for (auto& source : sources_)
            source.request_stop();
        return !sources_.empty();
    }

private:
    std::mutex mutex_;
    std::vector<std::stop_source> sources_;
};

RunningExports& running_exports()
{
    static RunningExports exports;
    return exports;
}

} // namespace

Result<std::string> export_report_pdf_with(AppHandle& app, ExportReportPdfArgs const& args,
                                           PdfPrinter const& printer)
{
    log_event(LogLevel::Info, target_reports, "Starting report PDF export", {command_field()});
    auto const started = std::chrono::steady_clock::now();
    RunningExports::Entry const running(running_exports());

    // The decorated report is private until the browser has read it, and gone on every way out.
    auto created = ScratchFile::create("orvanta-report-", ".html");
    if (!created)
        return with_context("Failed to create temp file: ", created.error());
    ScratchFile document = std::move(created).value();

    RunningTexts const texts{args.report_title, args.client_name, args.firm_name,
                             args.include_firm_details.value_or(false), args.client_logo};
    if (auto written = document.write(restrict_report(args.html_content)); !written)
        return with_context("Failed to write HTML: ", written.error());

    SaveDialogOptions options;
    options.filter_name = "PDF Document";
    options.extensions = {"pdf"};
    options.default_file_name = args.suggested_filename;
    auto const chosen = app.save_dialog(options);
    if (!chosen)
        return Error("Save cancelled");
    std::string const path = chosen->string();
    auto const target = TRY(check_save_path(path, pdf_rule));

    auto const browser = find_browser_executable(printer.browser_candidates);
    if (!browser)
        return Error(browser_not_found_text);
    auto const printed =
        print_pdf(*browser, document.path(), target, printer.time_limit, running.token(),
                  printer.elements_per_part, printer.export_limit, decoration_expression(texts));
    if (!printed) {
        auto const& failure = printed.error().message;
        if (failure == pdf_export_cancelled_text)
            log_event(LogLevel::Info, target_reports, "Report PDF export cancelled", {command_field()});
        if (failure == pdf_not_created_text)
            log_event(LogLevel::Error, target_reports, "PDF file was not created", {command_field()});
        if (failure == print_time_out_text(printer.time_limit) ||
            failure == export_time_out_text(printer.export_limit))
            log_event(LogLevel::Error, target_reports, failure, {command_field()});
        return printed.error();
    }

    auto const elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    log_event(LogLevel::Info, target_reports, "Report PDF exported",
              {command_field(), field("duration_ms", static_cast<std::int64_t>(elapsed.count())),
               field("parts", *printed),
               // A report printed in parts carries no structure tags (a whole one does).
               field("tagged", *printed == 1)});
    return path;
}

bool cancel_report_export()
{
    return running_exports().stop_all();
}

Result<std::string> export_report_pdf(std::shared_ptr<AppHandle> const& app, ExportReportPdfArgs const& args)
{
    return export_report_pdf_with(*app, args, PdfPrinter{system_browser_candidates(), browser_time_limit});
}

} // namespace orvanta
