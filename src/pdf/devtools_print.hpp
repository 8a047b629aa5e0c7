#pragma once

// The print as a conversation with the browser over its DevTools pipe (--remote-debugging-pipe):
// open a page, load the document into it, print it to PDF as a stream and read the stream in small
// pieces into the output file, then close the browser.
//
// The browser's own --print-to-pdf hands the whole PDF over in one protocol message, and the browser
// takes time more than in proportion to a message's size: for a report of thousands of findings
// (35 MB of PDF) that was a third of the print. Read in pieces of 256 KiB, the same PDF is handed over
// in about a second.

#include "core/result.hpp"
#include "pdf/child_process.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// How much of the PDF each read asks for.
inline constexpr std::size_t devtools_read_size = 256 * 1024;

class DevToolsPrint final : public ChildConversation {
public:
    // Writes the PDF to `output` (an open file) as it arrives.
    DevToolsPrint(std::string document_url, int output);

    std::string opening() override;
    std::string take(std::string_view bytes) override;
    bool over() const override { return finished_ || failure_.has_value(); }

    // Whether the whole PDF was read and written.
    bool finished() const { return finished_; }
    // Why the print failed, in the browser's words where it gave any.
    std::optional<std::string> const& failure() const { return failure_; }

private:
    enum class Step { CreatingTarget, Attaching, EnablingPage, Navigating, Printing, Reading, Closing };

    std::string answer(std::string_view message);
    std::string request(std::string_view method, nlohmann::json params, bool in_session);
    std::string fail(std::string text);
    std::string print_if_loaded();
    std::string read_next();

    std::string document_url_;
    int output_;
    std::string buffer_;
    std::size_t scanned_ = 0; // how much of buffer_ is known to hold no message end
    std::int64_t next_id_ = 1;
    std::int64_t awaited_id_ = 0;
    Step step_ = Step::CreatingTarget;
    std::string session_;
    std::string stream_;
    bool navigated_ = false;
    bool loaded_ = false;
    bool finished_ = false;
    std::optional<std::string> failure_;
};

} // namespace orvanta
