#pragma once

// Printing an HTML file to PDF with a headless Chromium-family browser: where the browser is, how it
// is run, and how its output becomes the target file.

#include "core/file_url.hpp"
#include "core/result.hpp"
#include "pdf/print_parts.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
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

// Prints the HTML file `document` to `target` (a checked path with an existing folder). The PDF the
// browser hands over is written to a fresh temporary name beside the target, which replaces the target
// only when it holds a complete PDF and is flushed to disk, so a failed print never leaves a stale or
// half-written file looking new; the target is left as it was on every failure. The browser's fresh profile
// folder, which also holds its home, its desktop folders (XDG_*) and its TMPDIR, is removed afterwards. A
// request on `stop` kills the browser's whole group at once and fails with pdf_export_cancelled_text; the
// target is then left as it was too, even when the print had just finished. Errors: "Failed to launch
// browser: {}", "PDF export failed: {}" (the browser's standard error, what it answered over its pipe, a
// failed write, or that it did not finish within the time limit for one print), pdf_not_created_text (it
// exited without handing a PDF over), pdf_incomplete_text and pdf_export_cancelled_text. The prints and
// the join together end at `export_limit` with export_time_out_text; a cancel or that limit ends a join
// under way too.
//
// The browser gets no network: it runs in an empty network namespace of its own (child_process.hpp).
// Where the system allows none, it prints with its switches alone, and the log says so.
//
// A document of more than about `elements_per_part` elements is printed in parts (print_parts.hpp) into
// an owner-only scratch folder, removed afterwards, and the parts joined into the target; 0 prints every
// document whole. Answers how many parts it was printed in (1: whole).
//
// `decoration`, when not empty, is evaluated in the loaded document before it is looked over or printed
// (DevToolsPrint).
Result<std::size_t> print_pdf(std::filesystem::path const& browser, std::filesystem::path const& document,
                              std::filesystem::path const& target, std::chrono::milliseconds time_limit,
                              std::stop_token stop = {}, std::size_t elements_per_part = print_part_elements,
                              std::chrono::milliseconds export_limit = export_time_limit,
                              std::string decoration = {});

} // namespace orvanta
