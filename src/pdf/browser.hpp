#pragma once

// Printing an HTML file to PDF with a headless Chromium-family browser: where the browser is, how it
// is run, and how its output becomes the target file.

#include "core/file_url.hpp"
#include "core/result.hpp"
#include "pdf/print_parts.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace orvanta {

inline constexpr char const* browser_not_found_text =
    "Could not find Chrome or Edge. Please ensure Google Chrome or Microsoft Edge is installed.";
inline constexpr char const* pdf_not_created_text =
    "PDF file was not created. The browser may have failed silently.";
inline constexpr char const* pdf_export_cancelled_text = "PDF export cancelled";
inline constexpr char const* pdf_incomplete_text =
    "PDF export failed: the browser stopped before the PDF was complete";

// How long the browser may take over each print it makes (the whole document, or each part of one
// printed in parts) before it is killed.
inline constexpr std::chrono::milliseconds browser_time_limit = std::chrono::seconds(120);
// How long a whole export may take: every print of it and the join of its parts together.
inline constexpr std::chrono::milliseconds export_time_limit = std::chrono::minutes(10);

// "PDF export failed: the browser did not finish within 120 seconds" for a print that overran `limit`.
std::string print_time_out_text(std::chrono::milliseconds limit);
// "PDF export failed: the export did not finish within 10 minutes" for an export that overran `limit`.
std::string export_time_out_text(std::chrono::milliseconds limit);

// The system's install locations of the browsers, in the order tried: Chromium first, then Chrome,
// then Edge.
std::span<std::filesystem::path const> system_browser_candidates();

// The first candidate that exists (any kind of file-system entry). Only absolute candidates are
// looked at, so nothing is ever found relative to the working directory.
std::optional<std::filesystem::path>
find_browser_executable(std::span<std::filesystem::path const> candidates);

// The browser's command line after its own name: headless, with a profile folder of its own, taking
// its orders over its DevTools pipe (descriptors 3 and 4), with every host name resolving to nothing
// and its own services (updates, trials, reports, sync) off, so that it looks nothing up and calls no
// one even where it shares our network; `as_root` adds --no-sandbox, which the browser refuses to
// start without when run as root.
std::vector<std::string> print_arguments(std::filesystem::path const& profile_folder, bool as_root);

// Why a print failed, each with the text the page is given (PrintError::error's message).
enum class PrintFailure {
    Cancelled,      // pdf_export_cancelled_text
    PrintTimedOut,  // print_time_out_text
    ExportTimedOut, // export_time_out_text
    NotStarted,     // "Failed to launch browser: {}": no scratch folder, or the program cannot be run
    NoSandbox,      // no_sandbox_text: the system allows the browser no sandbox
    FileTooLarge,   // file_too_large_text: the process's file size limit is in the way
    BrowserFailed,  // "PDF export failed: {}": the browser's standard error, or how it ended
    PrintRefused,   // "PDF export failed: {}": what the print's conversation failed with (DevToolsPrint)
    NotCreated,     // pdf_not_created_text: the browser exited without handing a PDF over
    Incomplete,     // pdf_incomplete_text
    NotSaved,       // "PDF export failed: {}": the output could not be made, joined or saved
};

struct PrintError {
    PrintFailure kind;
    Error error; // the page's text; the detail holds the browser's own output where there is any
};

// The number of parts a document was printed in (1: whole), or why the print failed.
class [[nodiscard]] PrintResult {
public:
    PrintResult(std::size_t parts) : parts_(parts) {}
    PrintResult(PrintError error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    std::size_t value() const { return parts_; }
    std::size_t operator*() const { return parts_; }
    PrintFailure failure() const { return error_->kind; }
    Error const& error() const { return error_->error; }

private:
    std::size_t parts_ = 0;
    std::optional<PrintError> error_;
};

// "PDF export failed: the browser cannot run its sandbox here ..." for a system that gives the browser
// neither user namespaces nor its sandbox helper.
extern char const* const no_sandbox_text;
// "PDF export failed: the PDF could not be written: the file size limit set for this program (N bytes)
// is too small for this report".
std::string file_too_large_text(std::uintmax_t limit);

struct PrintOptions {
    // How long the browser may take over each print it makes (the whole document, or each part).
    std::chrono::milliseconds time_limit = browser_time_limit;
    // A request kills the browser's whole group at once, and ends a join under way.
    std::stop_token stop;
    // A document of more than about this many elements is printed in parts; 0 prints every one whole.
    std::size_t elements_per_part = print_part_elements;
    // The prints and the join together end here.
    std::chrono::milliseconds export_limit = export_time_limit;
    // When not empty, evaluated in the loaded document before it is looked over or printed
    // (DevToolsPrint).
    std::string decoration;
};

// Prints the HTML file `document` to `target` (a checked path with an existing folder). The PDF the
// browser hands over is written to a fresh temporary name beside the target, which replaces the target
// only when it holds a complete PDF and is flushed to disk, so a failed print never leaves a stale or
// half-written file looking new; the target is left as it was on every failure, a cancel included, even
// one that comes just as the print finished. Answers how many parts the document was printed in.
//
// The browser works in an owner-only scratch folder (scratch.hpp) whose paths are short enough for its
// sockets whatever $TMPDIR is, and which holds its profile, its home, its desktop folders (XDG_*) and its
// TMPDIR, so that nothing it writes outlives the print; it is removed afterwards. The browser reaches
// neither D-Bus bus nor a display: the bus addresses point into that folder, where nothing listens, and
// DISPLAY and WAYLAND_DISPLAY are left out.
//
// The browser gets no network: it runs in an empty network namespace of its own (child_process.hpp).
// Where the system allows none, it prints with its switches alone, and the log says so.
//
// A document of more than about `options.elements_per_part` elements is printed in parts
// (print_parts.hpp) into an owner-only scratch folder, removed afterwards, and the parts joined into the
// target.
PrintResult print_pdf(std::filesystem::path const& browser, std::filesystem::path const& document,
                      std::filesystem::path const& target, PrintOptions const& options = {});

} // namespace orvanta
