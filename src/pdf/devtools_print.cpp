#include "pdf/devtools_print.hpp"

#include "core/base64.hpp"
#include "core/file_io.hpp"
#include "core/os_error.hpp"
#include "core/random.hpp"
#include "pdf/print_parts.hpp"
#include "pdf/print_stylesheet.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <utility>

namespace orvanta {
namespace {

using nlohmann::json;

std::string text_field(json const& object, char const* name)
{
    auto const found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The value a Runtime.evaluate answered, when it answered a whole number and no exception.
std::optional<std::int64_t> evaluated_integer(json const& result)
{
    if (result.contains("exceptionDetails"))
        return std::nullopt;
    auto const found = result.find("result");
    if (found == result.end() || !found->is_object())
        return std::nullopt;
    auto const value = found->find("value");
    if (value == found->end() || !value->is_number_integer())
        return std::nullopt;
    return value->get<std::int64_t>();
}

// A name no document can know beforehand: 128 random bits in hexadecimal, after a letter.
std::string fresh_key()
{
    std::array<std::uint8_t, 16> bytes{};
    fill_os_random(bytes);
    std::string key = "k";
    for (auto const byte : bytes) {
        constexpr char const* digits = "0123456789abcdef";
        key += digits[byte >> 4];
        key += digits[byte & 15];
    }
    return key;
}

} // namespace

DevToolsPrint::DevToolsPrint(std::string document_url, int output, PrintInParts parts, std::string decoration)
    : document_url_(std::move(document_url)), decoration_(std::move(decoration)), output_(output),
      in_parts_(std::move(parts)), parts_key_(fresh_key())
{
}

std::string DevToolsPrint::opening()
{
    step_ = Step::CreatingTarget;
    return request("Target.createTarget", {{"url", "about:blank"}}, false);
}

std::string DevToolsPrint::request(std::string_view method, json params, bool in_session)
{
    awaited_id_ = next_id_++;
    awaited_while_leaving_ = leaving_;
    json message = {{"id", awaited_id_}, {"method", method}, {"params", std::move(params)}};
    if (in_session)
        message["sessionId"] = session_;
    // Each message ends with a NUL byte.
    return message.dump() + '\0';
}

std::string DevToolsPrint::notice(std::string_view method, json params)
{
    json message = {{"id", next_id_++}, {"method", method}, {"params", std::move(params)}};
    message["sessionId"] = session_;
    return message.dump() + '\0';
}

std::string DevToolsPrint::answer_paused_request(json const& params)
{
    auto const id = text_field(params, "requestId");
    if (id.empty())
        return {};
    auto const found = params.find("request");
    auto const url = found != params.end() && found->is_object() ? text_field(*found, "url") : std::string();
    if (url == document_url_ && !document_requested_) {
        document_requested_ = true;
        return notice("Fetch.continueRequest", {{"requestId", id}});
    }
    // Any other page, in the top frame or in a frame (a refresh, a link followed, a form sent), is
    // answered "204 No Content", which leaves the frame's document where it is; a failed navigation would
    // put the browser's error page in its place. Everything else fails.
    if (text_field(params, "resourceType") == "Document")
        return notice("Fetch.fulfillRequest", {{"requestId", id}, {"responseCode", 204}});
    return notice("Fetch.failRequest", {{"requestId", id}, {"errorReason", "BlockedByClient"}});
}

std::string DevToolsPrint::fail(std::string text)
{
    if (!failure_)
        failure_ = std::move(text);
    step_ = Step::Closing;
    return request("Browser.close", json::object(), false);
}

std::string DevToolsPrint::take(std::string_view bytes)
{
    buffer_.append(bytes);
    std::string replies;
    std::size_t start = 0;
    for (;;) {
        auto const end = buffer_.find('\0', std::max(start, scanned_));
        if (end == std::string::npos)
            break;
        if (!over())
            replies += answer(std::string_view(buffer_).substr(start, end - start));
        start = end + 1;
    }
    buffer_.erase(0, start);
    scanned_ = buffer_.size();
    return replies;
}

std::string DevToolsPrint::read_next()
{
    return request("IO.read", {{"handle", stream_}, {"size", devtools_read_size}}, true);
}

std::string DevToolsPrint::print_if_loaded()
{
    if (!navigated_ || !loaded_ || step_ != Step::Navigating)
        return {};
    if (decoration_.empty())
        return plan_or_print();
    step_ = Step::Decorating;
    return request("Runtime.evaluate",
                   {{"expression", decoration_}, {"returnByValue", true}, {"awaitPromise", true}}, true);
}

std::string DevToolsPrint::plan_or_print()
{
    if (in_parts_.elements_per_part == 0)
        return print();
    step_ = Step::Planning;
    return evaluate_parts(-1);
}

std::string DevToolsPrint::divide()
{
    step_ = Step::Dividing;
    return evaluate_parts(part_);
}

std::string DevToolsPrint::evaluate_parts(int part)
{
    return request(
        "Runtime.evaluate",
        {{"expression", print_parts_expression(in_parts_.elements_per_part, part, counted_, parts_key_)},
         {"returnByValue", true}},
        true);
}

std::string DevToolsPrint::close_browser()
{
    finished_ = true;
    step_ = Step::Closing;
    return request("Browser.close", json::object(), false);
}

std::string DevToolsPrint::print()
{
    step_ = Step::Printing;
    ++prints_;
    // The page's own size and margins (its @page rules), and its backgrounds, as the browser's own
    // --print-to-pdf prints. A document printed whole carries its structure tree (the tags screen readers
    // read); parts do not: joined, only the first part's tree would be kept and the other parts' sheets
    // would point into it, and building it made a big report's print four to five times as long.
    return request("Page.printToPDF",
                   {{"printBackground", true},
                    {"preferCSSPageSize", true},
                    {"generateTaggedPDF", parts_ == 1},
                    {"transferMode", "ReturnAsStream"}},
                   true);
}

// A part's PDF is complete: its sheets are counted for the next part's numbering, and the browser lets
// go of the stream.
std::string DevToolsPrint::part_written()
{
    if (auto closed = part_file_.close(); !closed)
        return fail("a part of the PDF could not be written: " + closed.error().message);
    if (!in_parts_.count_sheets)
        return fail("the report's parts cannot be counted");
    auto const sheets = in_parts_.count_sheets(part_files_.back());
    if (!sheets)
        return fail(sheets.error().message);
    if (*sheets == 0)
        return fail("the browser printed a part without sheets");
    // The first part's first sheet is the cover, which is not numbered.
    counted_ += *sheets - (part_ == 0 ? 1 : 0);
    ++part_;
    step_ = Step::ClosingStream;
    return request("IO.close", {{"handle", stream_}}, true);
}

std::string DevToolsPrint::answer_closed_stream()
{
    return part_ < parts_ ? divide() : close_browser();
}

std::string DevToolsPrint::left_the_document()
{
    leaving_ = true;
    return fail(left_document_text);
}

std::string DevToolsPrint::watch_navigation(std::string const& event, json const& params)
{
    if (event == "Page.frameNavigated") {
        auto const frame = params.find("frame");
        if (frame == params.end() || !frame->is_object() || frame->contains("parentId"))
            return {};
        auto const loader = text_field(*frame, "loaderId");
        if (!loader_.empty())
            return loader == loader_ ? std::string() : left_the_document();
        committed_.push_back(loader);
        // Told no load of its own, the navigation's is the first the top frame takes on.
        if (navigated_) {
            loader_ = committed_.front();
            return committed_.size() > 1 ? left_the_document() : std::string();
        }
        return {};
    }
    // A refresh scheduled in the top frame, or the navigation it asks for: the page is stopped, which
    // cancels both, once the document has loaded (stopped before, the document's own load would end
    // short). Where the stop comes too late, the new document's arrival fails the print.
    if (text_field(params, "frameId") != frame_)
        return {};
    leaving_ = true;
    awaited_while_leaving_ = true;
    return loaded_ ? stop_loading() : std::string();
}

std::string DevToolsPrint::stop_loading()
{
    stop_id_ = next_id_;
    return notice("Page.stopLoading", json::object());
}

std::string DevToolsPrint::answer(std::string_view text)
{
    json const message = json::parse(text, nullptr, false);
    if (!message.is_object())
        return fail("the browser's answer could not be read");

    if (auto const method = message.find("method"); method != message.end()) {
        auto const name = method->is_string() ? method->get<std::string>() : std::string();
        if (session_.empty() || text_field(message, "sessionId") != session_)
            return {};
        if (name == "Page.loadEventFired" && step_ == Step::Navigating) {
            loaded_ = true;
            // A refresh asked for while the document loaded is stopped now.
            std::string const stop = leaving_ ? stop_loading() : std::string();
            return stop + print_if_loaded();
        }
        // The page's own blank document, opened with the target, is no navigation of the document's.
        if ((name == "Page.frameNavigated" || name == "Page.frameScheduledNavigation" ||
             name == "Page.frameRequestedNavigation") &&
            step_ >= Step::Navigating) {
            auto const params = message.find("params");
            return params != message.end() && params->is_object() ? watch_navigation(name, *params) : "";
        }
        if (name == "Fetch.requestPaused") {
            auto const params = message.find("params");
            return params != message.end() && params->is_object() ? answer_paused_request(*params) : "";
        }
        if (name == "Inspector.targetCrashed") {
            print_failed_in_browser_ = print_failed_in_browser_ || printing();
            return fail("the browser's page crashed while printing");
        }
        return {};
    }

    auto const id = message.find("id");
    if (id == message.end() || !id->is_number_integer())
        return {};
    // Once the page has stopped, the navigation it asked for is gone (should the top frame take on
    // another document all the same, its arrival fails the print); a request sent after that that fails
    // gives its own reason.
    if (id->get<std::int64_t>() == stop_id_)
        leaving_ = false;
    if (id->get<std::int64_t>() != awaited_id_)
        return {};
    // A document whose parts cannot be chosen is printed whole; a stream that is gone already needs no
    // closing.
    if (step_ == Step::Planning && message.contains("error"))
        return print();
    if (step_ == Step::ClosingStream && message.contains("error"))
        return answer_closed_stream();
    if (auto const error = message.find("error"); error != message.end()) {
        // What the browser says when the page went away under a request is of less use than why it went.
        if (awaited_while_leaving_)
            return left_the_document();
        auto const said = error->is_object() ? text_field(*error, "message") : std::string();
        print_failed_in_browser_ = print_failed_in_browser_ || printing();
        return fail(said.empty() ? "the browser refused the print" : said);
    }
    auto const found = message.find("result");
    json const result = found != message.end() && found->is_object() ? *found : json::object();

    switch (step_) {
    case Step::CreatingTarget: {
        auto const target = text_field(result, "targetId");
        if (target.empty())
            return fail("the browser opened no page");
        // A page's top frame has its target's id, until the navigation names it.
        frame_ = target;
        step_ = Step::Attaching;
        return request("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, false);
    }
    case Step::Attaching:
        session_ = text_field(result, "sessionId");
        if (session_.empty())
            return fail("the browser opened no page");
        step_ = Step::EnablingPage;
        return request("Page.enable", json::object(), true);
    case Step::EnablingPage:
        // Every request the page makes waits for our word, the document's own included.
        step_ = Step::EnablingFetch;
        return request("Fetch.enable", {{"patterns", json::array({{{"urlPattern", "*"}}})}}, true);
    case Step::EnablingFetch:
        step_ = Step::Navigating;
        return request("Page.navigate", {{"url", document_url_}}, true);
    case Step::Navigating: {
        if (auto const error_text = text_field(result, "errorText"); !error_text.empty())
            return fail("the browser could not open the report: " + error_text);
        navigated_ = true;
        if (auto const frame = text_field(result, "frameId"); !frame.empty())
            frame_ = frame;
        loader_ = text_field(result, "loaderId");
        if (loader_.empty() && !committed_.empty())
            loader_ = committed_.front();
        for (auto const& committed : committed_)
            if (committed != loader_)
                return left_the_document();
        return print_if_loaded();
    }
    case Step::Decorating:
        if (auto failure = decoration_failure(result))
            return fail(std::move(*failure));
        return plan_or_print();
    case Step::Planning: {
        auto const parts = evaluated_integer(result);
        if (!parts || *parts < 2 || *parts > 1000)
            return print();
        parts_ = static_cast<int>(*parts);
        return divide();
    }
    case Step::Dividing: {
        if (evaluated_integer(result) != parts_)
            return fail("the report could not be printed in parts");
        auto const file = in_parts_.folder / ("part-" + std::to_string(part_ + 1) + ".pdf");
        part_file_ =
            FileDescriptor(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!part_file_.is_open())
            return fail("a part of the PDF could not be stored: " + os_error_text(errno));
        part_files_.push_back(file);
        return print();
    }
    case Step::Printing:
        stream_ = text_field(result, "stream");
        if (stream_.empty())
            return fail("the browser printed no PDF");
        step_ = Step::Reading;
        return read_next();
    case Step::Reading: {
        auto const data = text_field(result, "data");
        auto const encoded = result.find("base64Encoded");
        int const sink = parts_ > 1 ? part_file_.get() : output_;
        Result<void> written;
        if (encoded != result.end() && encoded->is_boolean() && encoded->get<bool>()) {
            auto const bytes = decode_base64(data);
            if (!bytes)
                return fail("the browser's PDF could not be read");
            written = write_all(sink, *bytes);
        } else {
            written = write_all(sink, data);
        }
        if (!written)
            return fail(
                (parts_ > 1 ? "a part of the PDF could not be written: " : "the PDF could not be written: ") +
                written.error().message);
        auto const eof = result.find("eof");
        if (eof == result.end() || !eof->is_boolean() || !eof->get<bool>())
            return read_next();
        return parts_ > 1 ? part_written() : close_browser();
    }
    case Step::ClosingStream:
        return answer_closed_stream();
    case Step::Closing:
        return {};
    }
    return {};
}

} // namespace orvanta
