/*
 * Turns a report's HTML into a PDF by writing it to a scratch folder, asking for a target path and
 * having a headless browser print it there. An export enters a process-wide list of stop sources
 * before its first file is made and leaves it on return, and a cancel reaches it only through that
 * list. The printer's browsers and limits are passed in, so the same path serves the command and
 * callers with their own settings. Failures return to the caller as errors, and some kinds of
 * failed print are also logged.
 */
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

// The texts are matched to the rule's members by position, so their order must follow the
// declaration of SavePathRule.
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
// threads; the cancel comes from the command thread.
class RunningExports {
public:
    // Keeps one export in the list for exactly as long as the object lives, so every return of the
    // export takes it out again.
    class Entry {
    public:
        explicit Entry(RunningExports& exports) : exports_(exports)
        {
            std::lock_guard const guard(exports_.mutex_);
            // The list gets a copy, but copies of a stop source share one stop state, so a request
            // made through the list reaches the token handed out below.
            exports_.sources_.push_back(source_);
        }
        // A copy would share the stop state, and its destructor would then take the original's
        // entry out of the list too.
        Entry(Entry const&) = delete;
        Entry& operator=(Entry const&) = delete;
        ~Entry()
        {
            std::lock_guard const guard(exports_.mutex_);
            // Stop sources compare equal when they share a stop state, so this removes this
            // export's entry and leaves the others.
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
        // Stop callbacks run on this thread inside request_stop while the mutex is held, so a
        // callback must not create or destroy an Entry.
        for (auto& source : sources_)
            source.request_stop();
        // An export that was already asked to stop still counts until its Entry is destroyed, so a
        // second cancel can also answer true.
        return !sources_.empty();
    }

private:
    std::mutex mutex_;
    std::vector<std::stop_source> sources_;
};

RunningExports& running_exports()
{
    // Built on first use, and the language makes that initialisation safe when several threads
    // arrive at once.
    static RunningExports exports;
    return exports;
}

// The log's word on a failed print: the cancel and the failures a user cannot tell from the answer
// alone, each with what the browser said where that is of use.
void log_print_failure(PrintFailure kind, Error const& error)
{
    switch (kind) {
    case PrintFailure::Cancelled:
        log_event(LogLevel::Info, target_reports, "Report PDF export cancelled", {command_field()});
        return;
    case PrintFailure::NotCreated:
        log_event(LogLevel::Error, target_reports, "PDF file was not created", {command_field()});
        return;
    case PrintFailure::PrintTimedOut:
    case PrintFailure::ExportTimedOut:
        log_event(LogLevel::Error, target_reports, error.message, {command_field()});
        return;
    case PrintFailure::NoSandbox:
    case PrintFailure::FileTooLarge:
        log_event(LogLevel::Error, target_reports, error.message,
                  {command_field(), field("browser_output", error.detail)});
        return;
    // These kinds are told only through the returned error.
    case PrintFailure::NotStarted:
    case PrintFailure::BrowserFailed:
    case PrintFailure::PrintRefused:
    case PrintFailure::Incomplete:
    case PrintFailure::NotSaved:
        return;
    }
}

} // namespace

Result<std::string> export_report_pdf_with(AppHandle& app, ExportReportPdfArgs const& args,
                                           PdfPrinter const& printer)
{
    log_event(LogLevel::Info, target_reports, "Starting report PDF export", {command_field()});
    // A steady clock keeps the duration right when the system time is changed. It also counts the
    // time the save dialog stays open.
    auto const started = std::chrono::steady_clock::now();
    // Registered before the dialog, so a cancel that comes while the user is choosing is kept: the
    // print then starts with a token already stopped. Declared before the scratch folder, it is
    // also destroyed after it.
    RunningExports::Entry const running(running_exports());
    remove_what_ended_exports_left();

    // The report as the browser reads it, behind its content policy, in an owner-only scratch folder that
    // is gone again on every way out.
    auto folder = ScratchFolder::create("orvanta-report-");
    if (!folder)
        return with_context("Failed to create temp file: ", folder.error());
    auto const document = folder->write_file("report.html", restrict_report(args.html_content));
    if (!document)
        return with_context("Failed to write HTML: ", document.error());

    SaveDialogOptions options;
    options.filter_name = "PDF Document";
    options.extensions = {"pdf"};
    options.default_file_name = args.suggested_filename;
    auto const chosen = app.save_dialog(options);
    if (!chosen)
        return Error("Save cancelled");
    // Two forms of the path are kept: the dialog's own text is the answer, while the print goes to
    // the target that the check returned.
    std::string const path = chosen->string();
    auto const target = TRY(check_save_path(path, pdf_rule));

    auto const browser = find_browser_executable(printer.browser_candidates);
    if (!browser)
        return Error(browser_not_found_text);
    RunningTexts const texts{args.report_title, args.client_name, args.firm_name,
                             args.include_firm_details.value_or(false), args.client_logo};
    // On success the result holds the number of parts printed, which the log line below uses.
    auto const printed = print_pdf(*browser, *document, target,
                                   {.time_limit = printer.time_limit,
                                    .stop = running.token(),
                                    .elements_per_part = printer.elements_per_part,
                                    .export_limit = printer.export_limit,
                                    .decoration = decoration_expression(texts)});
    if (!printed) {
        log_print_failure(printed.failure(), printed.error());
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

void remove_what_ended_exports_left()
{
    // Nothing is logged when no folder was removed, which keeps ordinary exports quiet.
    if (auto const removed = remove_ended_scratch_folders(); removed > 0)
        log_event(LogLevel::Info, target_reports,
                  "Removed the temporary folders of exports that ended unfinished",
                  {field("count", removed)});
}

bool cancel_report_export()
{
    // This only asks for the stop and does not wait for the exports to leave the list; each one
    // cleans up on its own thread.
    return running_exports().stop_all();
}

Result<std::string> export_report_pdf(std::shared_ptr<AppHandle> const& app, ExportReportPdfArgs const& args)
{
    // The members not given here, the part size and the limit for the whole export, keep the
    // defaults of PdfPrinter.
    return export_report_pdf_with(*app, args, PdfPrinter{system_browser_candidates(), browser_time_limit});
}

} // namespace orvanta
