#include "pdf/devtools_print.hpp"

#include "core/base64.hpp"
#include "core/file_io.hpp"
#include "core/os_error.hpp"
#include "pdf/print_parts.hpp"

#include <nlohmann/json.hpp>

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

} // namespace

DevToolsPrint::DevToolsPrint(std::string document_url, int output, PrintInParts parts)
    : document_url_(std::move(document_url)), output_(output), in_parts_(std::move(parts))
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
    json message = {{"id", awaited_id_}, {"method", method}, {"params", std::move(params)}};
    if (in_session)
        message["sessionId"] = session_;
    // Each message ends with a NUL byte.
    return message.dump() + '\0';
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
    return request("Runtime.evaluate",
                   {{"expression", print_parts_expression(in_parts_.elements_per_part, part, counted_)},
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
    // The page's own size and margins (its @page rules), and its backgrounds, as the browser's own
    // --print-to-pdf prints. No structure tree (the tags screen readers read): over the protocol the
    // browser builds one unless told not to, and for thousands of findings it took most of the print.
    return request("Page.printToPDF",
                   {{"printBackground", true},
                    {"preferCSSPageSize", true},
                    {"generateTaggedPDF", false},
                    {"transferMode", "ReturnAsStream"}},
                   true);
}

// A part's PDF is complete: its sheets are counted for the next part's numbering, and the browser lets
// go of the stream.
std::string DevToolsPrint::part_written()
{
    if (auto closed = part_file_.close(); !closed)
        return fail(closed.error().message);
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
            return print_if_loaded();
        }
        if (name == "Inspector.targetCrashed")
            return fail("the browser's page crashed while printing");
        return {};
    }

    auto const id = message.find("id");
    if (id == message.end() || !id->is_number_integer() || id->get<std::int64_t>() != awaited_id_)
        return {};
    // A document that cannot be looked over for parts is printed whole; a stream that is gone already
    // needs no closing.
    if (step_ == Step::Planning && message.contains("error"))
        return print();
    if (step_ == Step::ClosingStream && message.contains("error"))
        return answer_closed_stream();
    if (auto const error = message.find("error"); error != message.end()) {
        auto const said = error->is_object() ? text_field(*error, "message") : std::string();
        return fail(said.empty() ? "the browser refused the print" : said);
    }
    auto const found = message.find("result");
    json const result = found != message.end() && found->is_object() ? *found : json::object();

    switch (step_) {
    case Step::CreatingTarget: {
        auto const target = text_field(result, "targetId");
        if (target.empty())
            return fail("the browser opened no page");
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
        step_ = Step::Navigating;
        return request("Page.navigate", {{"url", document_url_}}, true);
    case Step::Navigating: {
        if (auto const error_text = text_field(result, "errorText"); !error_text.empty())
            return fail("the browser could not open the report: " + error_text);
        navigated_ = true;
        return print_if_loaded();
    }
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
            return fail(os_error_text(errno));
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
            return fail(written.error().message);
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
