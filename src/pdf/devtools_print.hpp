#pragma once

// The print as a conversation with the browser over its DevTools pipe (--remote-debugging-pipe):
// open a page, load the document into it, print it to PDF as a stream and read the stream in small
// pieces into the output file, then close the browser. A large document is printed in parts instead
// (print_parts.hpp), each part's PDF into a file of its own, which the caller joins.
//
// The browser's own --print-to-pdf hands the whole PDF over in one protocol message, and the browser
// takes time more than in proportion to a message's size: for a report of thousands of findings
// (35 MB of PDF) that was a third of the print. Read in pieces of 256 KiB, the same PDF is handed over
// in about a second.
//
// The page is held to the document it was given. A request the document makes for anything but itself
// is answered without loading anything; a navigation that makes no request (a refresh to about:blank)
// is seen in the page's own events: a refresh the page schedules is stopped, and should the top frame
// still take on another document before the PDF is read, the print fails rather than hand over sheets
// that are not the document's.

#include "core/file_io.hpp"
#include "core/result.hpp"
#include "pdf/child_process.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// Why a print failed whose document took, or asked for, another document in its top frame.
inline constexpr char const* left_document_text = "the document tried to navigate away from itself";

// How much of the PDF each read asks for.
inline constexpr std::size_t devtools_read_size = 256 * 1024;

// Whether and where a large document is printed in parts.
struct PrintInParts {
    std::size_t elements_per_part = 0; // 0: always whole
    std::filesystem::path folder;      // an owner-only folder for the parts' PDFs
    // How many sheets a part's PDF has, read once it is written.
    std::function<Result<std::size_t>(std::filesystem::path const&)> count_sheets;
};

class DevToolsPrint final : public ChildConversation {
public:
    // Writes the PDF to `output` (an open file) as it arrives; or, when the document is printed in
    // parts, each part's PDF to a new file in `parts.folder`, leaving `output` alone. `decoration`, when
    // not empty, is an expression evaluated in the page once the document has loaded and before anything
    // else is done with it (decoration_expression); its promise is waited for, and the print fails unless
    // it answers 1 (decoration_failure says why).
    DevToolsPrint(std::string document_url, int output, PrintInParts parts = {}, std::string decoration = {});

    std::string opening() override;
    std::string take(std::string_view bytes) override;
    bool over() const override { return finished_ || failure_.has_value(); }
    // The prints asked for: one for a whole document, one for each part.
    std::size_t pieces_of_work() const override { return prints_; }

    // Whether the whole PDF was read and written.
    bool finished() const { return finished_; }
    // Why the print failed, in the browser's words where it gave any.
    std::optional<std::string> const& failure() const { return failure_; }
    // Whether the browser itself failed a print it was making or handing over (it refused it, or the
    // page's process went away), as it does where the shared memory the print is made in is refused.
    bool print_failed_in_browser() const { return print_failed_in_browser_; }
    // The parts' PDFs, in order, when the document was printed in parts; empty when it was printed whole
    // into the output.
    std::vector<std::filesystem::path> const& parts() const { return part_files_; }

private:
    enum class Step {
        CreatingTarget,
        Attaching,
        EnablingPage,
        EnablingFetch,
        Navigating,
        Decorating,
        Planning,
        Dividing,
        Printing,
        Reading,
        ClosingStream,
        Closing
    };

    std::string answer(std::string_view message);
    std::string request(std::string_view method, nlohmann::json params, bool in_session);
    // A request whose answer is not waited for.
    std::string notice(std::string_view method, nlohmann::json params);
    // A request the page made, held by the browser until it is answered: only the document itself may
    // load, once.
    std::string answer_paused_request(nlohmann::json const& params);
    std::string fail(std::string text);
    // Whether a print is being made or read back.
    bool printing() const { return step_ == Step::Printing || step_ == Step::Reading; }
    std::string print_if_loaded();
    // What comes after the decoration: the parts' plan or the print.
    std::string plan_or_print();
    // The page's events about its top frame's navigations.
    std::string watch_navigation(std::string const& event, nlohmann::json const& params);
    std::string left_the_document();
    // Page.stopLoading, its answer not waited for.
    std::string stop_loading();
    std::string print();
    std::string divide();
    // The parts script's call for `part` (-1: choose the parts).
    std::string evaluate_parts(int part);
    // The print is complete: the browser is told to close.
    std::string close_browser();
    std::string read_next();
    std::string part_written();
    std::string answer_closed_stream();

    std::string document_url_;
    std::string decoration_;
    int output_;
    PrintInParts in_parts_;
    std::string parts_key_; // where the page keeps the parts script's plan
    int parts_ = 1;         // how many parts the document is printed in
    int part_ = 0;          // the part being printed
    std::size_t prints_ = 0;
    std::uint64_t counted_ = 0; // numbered sheets of the parts printed so far
    FileDescriptor part_file_;  // where the part being read goes
    std::vector<std::filesystem::path> part_files_;
    std::string buffer_;
    std::size_t scanned_ = 0; // how much of buffer_ is known to hold no message end
    std::int64_t next_id_ = 1;
    std::int64_t awaited_id_ = 0;
    Step step_ = Step::CreatingTarget;
    std::string session_;
    std::string stream_;
    bool document_requested_ = false;
    std::string frame_;                  // the top frame
    std::string loader_;                 // the top frame's load of the document
    std::vector<std::string> committed_; // loads the top frame took on before loader_ was known
    bool leaving_ = false; // the page asked for another document in its top frame, and was not stopped yet
    bool awaited_while_leaving_ = false; // the awaited request was out while the page was leaving
    std::int64_t stop_id_ = 0;           // the latest Page.stopLoading
    bool navigated_ = false;
    bool loaded_ = false;
    bool finished_ = false;
    bool print_failed_in_browser_ = false;
    std::optional<std::string> failure_;
};

} // namespace orvanta
