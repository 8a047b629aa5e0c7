// The print's conversation with the browser, fed the browser's side by hand.

#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include "core/file_io.hpp"
#include "pdf/devtools_print.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <functional>
#include <optional>
#include <regex>
#include <tuple>
#include <string>
#include <vector>

using namespace orvanta;
using namespace orvanta::testing;
using nlohmann::json;

namespace {

// The requests in what the conversation sent, each one a NUL-ended message.
std::vector<json> requests_in(std::string const& sent)
{
    // Walks from one NUL to the next: in "{}\0{}\0" the first message ends at 2, the second starts
    // at 3 and ends at 5, and `start` stops at 6, the size of the text. Bytes left after the last
    // NUL make `start` fall short of the size and fail the check below. Empty input gives no
    // requests and passes, and text that is not JSON makes the parse throw, which fails the test.
    std::vector<json> requests;
    std::size_t start = 0;
    for (auto end = sent.find('\0'); end != std::string::npos; end = sent.find('\0', start)) {
        requests.push_back(json::parse(sent.substr(start, end - start)));
        start = end + 1;
    }
    EXPECT_EQ(start, sent.size()) << "a message without its end";
    return requests;
}

std::string message(json const& body)
{
    // The terminator is added as a char, since a "\0" literal would be taken as an empty C string
    // and add nothing. A NUL inside a value cannot end the message early, because dump() writes it
    // as an escape.
    return body.dump() + '\0';
}

// An event of the page's session.
std::string event(char const* method, json const& params)
{
    // "S" is the session id that the attach answer hands out in up_to_the_print, so an event built
    // here counts as the printed page's own. Tests that need a foreign session build the message
    // by hand.
    return message({{"method", method}, {"params", params}, {"sessionId", "S"}});
}

// Builds the browser's successful answer to `request`. The id is copied because the conversation
// numbers its own requests, and a test can only answer with the number it was just sent.
json reply(json const& request, json const& result)
{
    json answer = {{"id", request["id"]}, {"result", result}};
    // An answer comes back on the session its request went out on. Requests to the browser itself
    // carry no session, and their answers get none either.
    if (request.contains("sessionId"))
        answer["sessionId"] = request["sessionId"];
    return answer;
}

// Plays the browser's side of one conversation: each helper feeds bytes to take() and reads the
// requests that come back, so no browser runs. The static overloads take the print as an argument,
// so that a test with several cases can drive a new DevToolsPrint for each, as one that has ended
// says nothing more.
class DevToolsPrintTest : public ::testing::Test {
protected:
    // The order of these members matters, as they are initialised as declared: the path needs the
    // folder, the open needs the path, and the print needs the descriptor's number.
    TempDir dir_;
    std::filesystem::path const pdf_ = dir_ / "out.pdf";
    // Opening creates the file empty at once, so a test can read it back and compare it with "" to
    // show that nothing was written.
    FileDescriptor output_{::open(pdf_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    // Built with no parts and no decoration, this print goes straight from the load event to
    // printing the whole document.
    DevToolsPrint print_{"file:///tmp/report.html", output_.get()};

    // Takes `bytes` and answers the one request it sent.
    json take_one(std::string const& bytes) { return take_one(print_, bytes); }
    static json take_one(DevToolsPrint& print, std::string const& bytes)
    {
        auto const requests = requests_in(print.take(bytes));
        // A non-fatal check, because gtest's ASSERT macros return without a value and cannot be
        // used in a function that returns one. Hence the null returned below when nothing was
        // sent, rather than front() on an empty vector.
        EXPECT_EQ(requests.size(), 1u) << bytes;
        return requests.empty() ? json() : requests.front();
    }

    // Goes as far as the print request.
    json up_to_the_print() { return up_to_the_print(print_); }
    static json up_to_the_print(DevToolsPrint& print)
    {
        // at(0) throws if the opening sent nothing, which fails the test instead of reading past
        // the end.
        auto const create = requests_in(print.opening()).at(0);
        EXPECT_EQ(create["method"], "Target.createTarget");
        // From here each request is sent only once the one before is answered, and values from the
        // answers must turn up in later requests: target "T" in the attach, session "S" in what
        // follows it. Interception is switched on before the navigation, so that the document's
        // own request is held too.
        auto const attach = take_one(print, message(reply(create, {{"targetId", "T"}})));
        EXPECT_EQ(attach["params"], (json{{"targetId", "T"}, {"flatten", true}}));
        auto const enable = take_one(print, message(reply(attach, {{"sessionId", "S"}})));
        EXPECT_EQ(enable["method"], "Page.enable");
        EXPECT_EQ(enable["sessionId"], "S");
        auto const fetch = take_one(print, message(reply(enable, json::object())));
        EXPECT_EQ(fetch["method"], "Fetch.enable");
        EXPECT_EQ(fetch["params"]["patterns"], (json::array({{{"urlPattern", "*"}}})));
        auto const navigate = take_one(print, message(reply(fetch, json::object())));
        EXPECT_EQ(navigate["params"]["url"], "file:///tmp/report.html");
        // No print before the page has loaded, whichever of the two comes first.
        EXPECT_EQ(print.take(message(reply(navigate, {{"frameId", "F"}, {"loaderId", "L"}}))), "");
        // The top frame takes on the document.
        EXPECT_EQ(print.take(event("Page.frameNavigated", {{"frame", {{"id", "F"}, {"loaderId", "L"}}}})),
                  "");
        // A load event from another session must not release the print; the same event on session
        // "S" just below does.
        EXPECT_EQ(print.take(message({{"method", "Page.loadEventFired"}, {"sessionId", "other"}})), "");
        // The request that comes back depends on how the print was built: Page.printToPDF for a
        // plain one, Runtime.evaluate when there is a decoration to run or parts to choose.
        return take_one(
            print,
            message({{"method", "Page.loadEventFired"}, {"params", json::object()}, {"sessionId", "S"}}));
    }
};

TEST_F(DevToolsPrintTest, ReadsTheStreamInPiecesIntoTheOutputAndClosesTheBrowser)
{
    auto const print = up_to_the_print();
    EXPECT_EQ(print["method"], "Page.printToPDF");
    EXPECT_EQ(print["params"]["transferMode"], "ReturnAsStream");
    // Printed whole, the PDF keeps its structure tags.
    EXPECT_EQ(print["params"]["generateTaggedPDF"], true);
    // The count already includes a print that has been asked for but not yet answered.
    EXPECT_EQ(print_.pieces_of_work(), 1u);
    auto read = take_one(message(reply(print, {{"stream", "7"}})));
    EXPECT_EQ(read["params"], (json{{"handle", "7"}, {"size", devtools_read_size}}));

    // The first piece arrives cut into three; another request's answer and an event in between count
    // for nothing.
    auto const first =
        message(reply(read, {{"base64Encoded", true}, {"data", "JVBERi0xLjQK"}, {"eof", false}}));
    // One call carries two whole messages and the first 5 bytes of a third. Id 99 belongs to no
    // request sent here, so its answer is dropped, and the 5 bytes are held until the rest
    // arrives.
    EXPECT_EQ(print_.take(message({{"id", 99}, {"result", json::object()}}) +
                          message({{"method", "Page.frameStoppedLoading"}, {"sessionId", "S"}}) +
                          first.substr(0, 5)),
              "");
    // Bytes 5 to 24 still bring no NUL, so nothing can be parsed or sent yet. The next call
    // supplies the rest from byte 25, terminator included, and only then does the following read
    // go out.
    EXPECT_EQ(print_.take(first.substr(5, 20)), "");
    read = take_one(first.substr(25));
    EXPECT_EQ(read["method"], "IO.read");
    auto const close =
        take_one(message(reply(read, {{"base64Encoded", true}, {"data", "JSVFT0YK"}, {"eof", true}})));
    EXPECT_EQ(close["method"], "Browser.close");
    // Browser.close is addressed to the browser as a whole, so it must not carry the page's
    // session.
    EXPECT_FALSE(close.contains("sessionId"));

    EXPECT_TRUE(print_.finished());
    EXPECT_TRUE(print_.over());
    EXPECT_FALSE(print_.failure());
    // Both pieces are decoded one by one and written in the order they were read, with nothing
    // between them.
    EXPECT_EQ(read_text_file(pdf_), "%PDF-1.4\n%%EOF\n");
    // Nothing more is said once it is over.
    EXPECT_EQ(print_.take(message({{"method", "Inspector.targetCrashed"}, {"sessionId", "S"}})), "");
}

// Takes a new print up to its print request for each case, then feeds it one bad answer or event.
// Each must produce a single Browser.close and leave the print over but not finished, with the
// failure text of that case.
TEST_F(DevToolsPrintTest, WhatGoesWrongIsSaidAndTheBrowserClosed)
{
    struct Case {
        // A function rather than a fixed message, because an answer must carry the id of the print
        // request, which is known only once the conversation has got that far. The crash ignores
        // its argument: it is an event and answers nothing.
        char const* name;
        // The browser's answer to the print request (`print`), or an event.
        std::function<json(json const& print)> answer;
        std::string failure;
    };
    std::vector<Case> const cases{
        {"the print is refused",
         [](json const& print) {
             // A refusal is matched by its id, without a session here, and the browser's own
             // message becomes the failure text unchanged.
             return json{{"id", print["id"]}, {"error", {{"code", -32000}, {"message", "Printing failed"}}}};
         },
         "Printing failed"},
        {"the page crashes",
         [](json const&) {
             return json{{"method", "Inspector.targetCrashed"}, {"sessionId", "S"}};
         },
         "the browser's page crashed while printing"},
        {"no stream", [](json const& print) { return reply(print, json::object()); },
         "the browser printed no PDF"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        DevToolsPrint fresh("file:///tmp/report.html", output_.get());
        auto const print = up_to_the_print(fresh);
        auto const close = take_one(fresh, message(c.answer(print)));
        EXPECT_EQ(close["method"], "Browser.close");
        EXPECT_EQ(fresh.failure(), c.failure);
        EXPECT_TRUE(fresh.over());
        EXPECT_FALSE(fresh.finished());
    }
}

// The first half walks the opening by hand instead of calling up_to_the_print, which would answer
// the navigation with success. The second half uses that helper, since its failures come only when
// a piece of the PDF is read.
TEST_F(DevToolsPrintTest, ADocumentThatDoesNotOpenOrAPieceThatCannotBeStoredFails)
{
    auto const create = requests_in(print_.opening()).at(0);
    auto const attach = take_one(message(reply(create, {{"targetId", "T"}})));
    auto const enable = take_one(message(reply(attach, {{"sessionId", "S"}})));
    auto const fetch = take_one(message(reply(enable, json::object())));
    auto const navigate = take_one(message(reply(fetch, json::object())));
    // An errorText in the navigation's answer ends the conversation at once; no load event is
    // waited for.
    auto const close =
        take_one(message(reply(navigate, {{"frameId", "F"}, {"errorText", "net::ERR_FILE_NOT_FOUND"}})));
    EXPECT_EQ(close["method"], "Browser.close");
    EXPECT_EQ(print_.failure(), "the browser could not open the report: net::ERR_FILE_NOT_FOUND");

    for (auto const& [name, data, failure] : std::vector<std::tuple<char const*, char const*, std::string>>{
             {"not base64", "%%%", "the browser's PDF could not be read"},
             {"the output cannot be written", "JVBERi0xLjQK",
              "the PDF could not be written: Bad file descriptor (os error 9)"}}) {
        SCOPED_TRACE(name);
        // Descriptor -1 makes the write fail with EBADF, which is the "os error 9" in the expected
        // text. The other case keeps the real output, so the check at the end of the test shows
        // that undecodable data put nothing in the file.
        DevToolsPrint fresh("file:///tmp/report.html",
                            std::string(name) == "not base64" ? output_.get() : -1);
        auto const read = take_one(fresh, message(reply(up_to_the_print(fresh), {{"stream", "1"}})));
        // Only the number of requests is checked here: take_one fails the test unless exactly one
        // comes back.
        take_one(fresh, message(reply(read, {{"base64Encoded", true}, {"data", data}, {"eof", true}})));
        EXPECT_EQ(fresh.failure(), failure);
        EXPECT_FALSE(fresh.finished());
    }
    EXPECT_EQ(read_text_file(pdf_), "");
}

// Every request the page makes is held for an answer: the document itself loads once, any other page
// is answered with no content (the frame keeps its document), anything else fails.
TEST_F(DevToolsPrintTest, OnlyTheDocumentItselfIsLoadedOnce)
{
    // The helper never reports a held request for the document, so the document's single allowed
    // load is still unused when the cases begin.
    auto const print = up_to_the_print();
    struct Case {
        char const* name;
        json params;
        std::string session;
        json expected; // the answer's method and parameters; null for no answer
    };
    auto const paused = [](char const* id, std::string const& url, char const* type) {
        return json{{"requestId", id}, {"request", {{"url", url}}}, {"resourceType", type}};
    };
    // The cases share one print and their order matters: the first uses up the document's one
    // load, so the same URL is answered with 204 in the second. The Stylesheet case has a URL that
    // merely begins with the document's, so comparing beginnings would not be enough. A request
    // from another session, or one without an id to answer to, gets no reply.
    std::vector<Case> const cases{
        {"the document",
         paused("1", "file:///tmp/report.html", "Document"),
         "S",
         {{"method", "Fetch.continueRequest"}, {"params", {{"requestId", "1"}}}}},
        {"the document again (a refresh to itself)",
         paused("2", "file:///tmp/report.html", "Document"),
         "S",
         {{"method", "Fetch.fulfillRequest"}, {"params", {{"requestId", "2"}, {"responseCode", 204}}}}},
        {"a refresh to a local file",
         paused("3", "file:///etc/passwd", "Document"),
         "S",
         {{"method", "Fetch.fulfillRequest"}, {"params", {{"requestId", "3"}, {"responseCode", 204}}}}},
        {"a page on loopback",
         paused("4", "http://127.0.0.1:9/", "Document"),
         "S",
         {{"method", "Fetch.fulfillRequest"}, {"params", {{"requestId", "4"}, {"responseCode", 204}}}}},
        {"an icon",
         paused("5", "http://127.0.0.1:9/favicon.ico", "Other"),
         "S",
         {{"method", "Fetch.failRequest"},
          {"params", {{"requestId", "5"}, {"errorReason", "BlockedByClient"}}}}},
        {"a page's file under a longer name",
         paused("6", "file:///tmp/report.html.x", "Stylesheet"),
         "S",
         {{"method", "Fetch.failRequest"},
          {"params", {{"requestId", "6"}, {"errorReason", "BlockedByClient"}}}}},
        {"another page's request", paused("7", "file:///tmp/report.html", "Document"), "other", nullptr},
        {"no request id", json{{"request", {{"url", "file:///etc/passwd"}}}}, "S", nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Uses requests_in rather than take_one because sending nothing is a correct outcome for
        // some cases.
        auto const sent = requests_in(print_.take(
            message({{"method", "Fetch.requestPaused"}, {"params", c.params}, {"sessionId", c.session}})));
        if (c.expected.is_null()) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        // Fatal, so that sent[0] below is never read from an empty vector.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["method"], c.expected["method"]);
        EXPECT_EQ(sent[0]["params"], c.expected["params"]);
        EXPECT_EQ(sent[0]["sessionId"], "S");
    }
    // The answers to those are not waited for: the print goes on when its own answer comes.
    auto const read = take_one(message(reply(print, {{"stream", "7"}})));
    // The Fetch answers sent above were never acknowledged, yet the print's own answer still moves
    // the conversation on to reading the stream.
    EXPECT_EQ(read["method"], "IO.read");
}

// The page is held to the document: a refresh the page schedules or asks for in its top frame is
// stopped; another document in the top frame fails the print, whenever it comes before the PDF is read.
// A print that fails while the page is leaving says so: what the browser says of a page that went away
// under a request is of less use than why it went.
TEST_F(DevToolsPrintTest, AnotherDocumentInTheTopFrameFailsThePrint)
{
    json const scheduled = {
        {"frameId", "F"}, {"delay", 0}, {"reason", "metaTagRefresh"}, {"url", "about:blank"}};
    json const requested = {{"frameId", "F"}, {"reason", "metaTagRefresh"}, {"url", "about:srcdoc"}};
    // Builds the event of a document taking over top frame "F". The loader tells which document it
    // is: "L" is the one the navigation's answer named, so it counts as the report itself, and
    // another such as "B" means the frame has left it.
    auto const committed = [](char const* loader) {
        return json{{"frame", {{"id", "F"}, {"loaderId", loader}, {"url", "about:blank"}}}};
    };
    // One scenario is played in stages: events while the print is out, then either an error for
    // the print or a stream with events while it is read. When `print_error` is set, no stream is
    // opened and `while_reading` is not used.
    struct Case {
        char const* name;
        // Before the answer to the print, after it (while the stream is read), or to the print itself.
        std::vector<std::string> during_print;
        std::vector<std::string> while_reading;
        std::optional<json> print_error;
        std::vector<std::string> stops; // methods sent besides the conversation's own requests
        std::optional<std::string> failure;
    };
    // A navigation announced for the top frame is answered with Page.stopLoading and does not fail
    // the print by itself; the commit of another loader does. The same events for frame "child"
    // have no effect. The last two cases differ only in the announced refresh, which turns the
    // same "Printing failed" error into left_document_text.
    std::vector<Case> const cases{
        {"a refresh stopped",
         {event("Page.frameScheduledNavigation", scheduled)},
         {},
         {},
         {"Page.stopLoading"},
         std::nullopt},
        {"a navigation asked for, stopped",
         {event("Page.frameRequestedNavigation", requested)},
         {},
         {},
         {"Page.stopLoading"},
         std::nullopt},
        {"a frame's own refresh and its new document",
         {event("Page.frameScheduledNavigation", {{"frameId", "child"}, {"delay", 0}}),
          event("Page.frameNavigated", {{"frame", {{"id", "child"}, {"parentId", "F"}, {"loaderId", "C"}}}})},
         {},
         {},
         {},
         std::nullopt},
        {"the document itself again, and a move within it",
         {event("Page.frameNavigated", committed("L")),
          event("Page.navigatedWithinDocument", {{"frameId", "F"}})},
         {},
         {},
         {},
         std::nullopt},
        {"another document while printing",
         {event("Page.frameRequestedNavigation", requested), event("Page.frameNavigated", committed("B"))},
         {},
         {},
         {"Page.stopLoading"},
         left_document_text},
        {"another document while the stream is read",
         {},
         {event("Page.frameNavigated", committed("B"))},
         {},
         {},
         left_document_text},
        {"the print refused after a refresh while it was out",
         {event("Page.frameScheduledNavigation", scheduled)},
         {},
         json{{"code", -32000}, {"message", "Printing failed"}},
         {"Page.stopLoading"},
         left_document_text},
        {"the print refused with no navigation",
         {},
         {},
         json{{"code", -32000}, {"message", "Printing failed"}},
         {},
         "Printing failed"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        DevToolsPrint fresh("file:///tmp/report.html", output_.get());
        auto const print = up_to_the_print(fresh);
        ASSERT_EQ(print["method"], "Page.printToPDF");
        std::vector<std::string> sent;
        // Records method names only, and takes any number of requests per message, since one event
        // may bring none, a stop or the closing of the browser. The print and read requests are
        // received outside this lambda, so they never appear in `sent`.
        auto const keep = [&](std::string const& bytes) {
            for (auto const& request : requests_in(fresh.take(bytes)))
                sent.push_back(request["method"]);
        };
        for (auto const& e : c.during_print)
            keep(e);
        // An event above may already have ended the conversation, in which case neither branch
        // runs and the print request stays unanswered.
        if (c.print_error) {
            keep(message({{"id", print["id"]}, {"error", *c.print_error}, {"sessionId", "S"}}));
        } else if (!fresh.over()) {
            auto const read = requests_in(fresh.take(message(reply(print, {{"stream", "1"}})))).at(0);
            EXPECT_EQ(read["method"], "IO.read");
            for (auto const& e : c.while_reading)
                keep(e);
            // If an event during the read ended the print, the read is left unanswered, as
            // Browser.close has already been recorded.
            if (!fresh.over())
                keep(
                    message(reply(read, {{"base64Encoded", true}, {"data", "JVBERi0xLjQK"}, {"eof", true}})));
        }
        // The conversation ends by closing the browser either way.
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), "Browser.close");
        // With the close taken off, only the stops remain. For another document while printing,
        // `sent` is Page.stopLoading then Browser.close, and the pop leaves the one stop the case
        // lists.
        sent.pop_back();
        EXPECT_EQ(sent, c.stops);
        EXPECT_EQ(fresh.failure(), c.failure);
        EXPECT_EQ(fresh.finished(), !c.failure.has_value());
    }
}

// A load the top frame took on before the browser named the navigation's own is checked once it has.
TEST_F(DevToolsPrintTest, TopFrameLoadsSeenBeforeTheNavigationAnsweredAreCheckedAfter)
{
    for (auto const& [name, loads, fails] :
         std::vector<std::tuple<char const*, std::vector<char const*>, bool>>{
             {"only the document", {"L"}, false}, {"the document, then another", {"L", "B"}, true}}) {
        SCOPED_TRACE(name);
        DevToolsPrint fresh("file:///tmp/report.html", output_.get());
        auto const create = requests_in(fresh.opening()).at(0);
        // The target gets the id "F" here, the same as the frame in the events below, because
        // those events arrive before the navigation's answer has named any frame.
        auto const attach = take_one(fresh, message(reply(create, {{"targetId", "F"}})));
        auto const enable = take_one(fresh, message(reply(attach, {{"sessionId", "S"}})));
        auto const fetch = take_one(fresh, message(reply(enable, json::object())));
        auto const navigate = take_one(fresh, message(reply(fetch, json::object())));
        // Even loader "B" brings no reaction yet: until the navigation is answered, nothing says
        // which loader is the report's.
        for (auto const* loader : loads)
            EXPECT_EQ(
                fresh.take(event("Page.frameNavigated", {{"frame", {{"id", "F"}, {"loaderId", loader}}}})),
                "");
        auto const next =
            requests_in(fresh.take(message(reply(navigate, {{"frameId", "F"}, {"loaderId", "L"}}))));
        EXPECT_EQ(fresh.failure(), fails ? std::optional<std::string>(left_document_text) : std::nullopt);
        // With only "L" seen, nothing is sent, since the load event is still to come. With "B"
        // seen after it, the answer that names "L" is what fails the print, and one request goes
        // out.
        EXPECT_EQ(next.size(), fails ? 1u : 0u);
    }
}

// The decoration is evaluated once the document has loaded, before the parts are chosen or the print;
// an answer but 1 says what did not take.
TEST_F(DevToolsPrintTest, TheDecorationComesFirstAndMustAnswerOne)
{
    struct Case {
        char const* name;
        // 0 prints the document whole; 100 has its parts chosen after the decoration. The
        // decoration's failures are tried under both settings.
        std::size_t elements_per_part;
        json answer;
        std::string next; // the request after the decoration's answer
        std::optional<std::string> failure;
    };
    // Wraps a value the way Runtime.evaluate returns it: the outer object is the command's result,
    // and its inner "result" holds the evaluated value. The type stays "number" even for the
    // string cases, so what is judged is the value.
    auto const value = [](json const& v) { return json{{"result", {{"type", "number"}, {"value", v}}}}; };
    std::string const not_added = "the running header, footer and fonts could not be added to the report";
    std::vector<Case> const cases{
        {"decorated, then printed whole", 0, value(1), "Page.printToPDF", std::nullopt},
        {"decorated, then the parts chosen", 100, value(1), "Runtime.evaluate", std::nullopt},
        {"no document to decorate", 0, value(0), "Browser.close", not_added},
        {"the stylesheet does not apply", 0, value("styles"), "Browser.close",
         "the running header and footer did not apply to the report"},
        {"a face did not load", 0, value("fonts"), "Browser.close", "the report fonts could not be loaded"},
        {"out of time", 100, value("time"), "Browser.close",
         "the running header, footer and fonts were not in place within 30 seconds"},
        {"the decoration threw",
         100,
         {{"result", {{"type", "object"}}}, {"exceptionDetails", {{"text", "Uncaught"}}}},
         "Browser.close",
         not_added},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        DevToolsPrint fresh("file:///tmp/report.html", output_.get(),
                            PrintInParts{c.elements_per_part, dir_.path(), {}}, "decorate()");
        auto const decoration = up_to_the_print(fresh);
        EXPECT_EQ(decoration["method"], "Runtime.evaluate");
        // The whole parameter object is compared, so an extra or missing option fails too.
        // awaitPromise holds the answer back until a promise from the script has settled, and
        // returnByValue puts the value itself in the answer.
        EXPECT_EQ(decoration["params"],
                  (json{{"expression", "decorate()"}, {"returnByValue", true}, {"awaitPromise", true}}));
        auto const next = take_one(fresh, message(reply(decoration, c.answer)));
        EXPECT_EQ(next["method"], c.next);
        // Decoration and plan are both Runtime.evaluate requests, so the method alone cannot show
        // that the print moved on; the expression can.
        if (c.next == "Runtime.evaluate") {
            EXPECT_NE(next["params"]["expression"].get<std::string>().find("printInParts(100,-1,0,"),
                      std::string::npos);
        }
        EXPECT_EQ(fresh.failure(), c.failure);
    }
}

} // namespace

namespace {

// The parts' side of the conversation: the parts chosen, then each part shown, printed and read.
class DevToolsPrintInPartsTest : public DevToolsPrintTest {
protected:
    // Declared before the print whose callback appends to it, so that it exists first and is
    // destroyed last.
    std::vector<std::filesystem::path> counted_files_;
    // The callback stands in for counting the sheets of a finished part: it notes the file and
    // reports 3 sheets whatever the file holds, so the parts' contents need not be real PDFs.
    DevToolsPrint parts_print_{"file:///tmp/report.html", output_.get(),
                               PrintInParts{100, dir_.path(), [this](std::filesystem::path const& file) {
                                                counted_files_.push_back(file);
                                                return Result<std::size_t>(std::size_t{3});
                                            }}};

    // Answers a Runtime.evaluate request with a number, which in these tests is the number of
    // parts the page's script found.
    static json evaluated(json const& request, json const& value)
    {
        return reply(request, {{"result", {{"type", "number"}, {"value", value}}}});
    }
};

// Plans two parts, then runs each through show, print, read and IO.close. `request` carries the
// next request from one round to the next, so after the last round it must be Browser.close.
TEST_F(DevToolsPrintInPartsTest, EachPartIsShownPrintedAndReadIntoAFileOfItsOwn)
{
    auto const plan = up_to_the_print(parts_print_);
    EXPECT_EQ(plan["method"], "Runtime.evaluate");
    // The plan is kept under a key of this print's own, which every later call names too.
    auto const expression = plan["params"]["expression"].get<std::string>();
    std::smatch key;
    // Fatal, because key[1] is used in the checks that follow. The plan call is recognised by -1
    // in the place where later calls carry the part's index.
    ASSERT_TRUE(
        std::regex_search(expression, key, std::regex(R"re(printInParts\(100,-1,0,"(k[0-9a-f]{32})"\))re")));
    DevToolsPrint other("file:///tmp/report.html", output_.get(), PrintInParts{100, dir_.path(), {}});
    EXPECT_EQ(up_to_the_print(other)["params"]["expression"].get<std::string>().find(key[1].str()),
              std::string::npos);
    auto request = take_one(parts_print_, message(evaluated(plan, 2)));
    for (int part = 0; part < 2; ++part) {
        SCOPED_TRACE(part);
        // Part 2 is numbered on from the first part's three sheets, the cover not counted.
        EXPECT_EQ(request["method"], "Runtime.evaluate");
        // The second argument is the part's index from 0, the third the sheets numbered before it.
        // The counting callback reports 3 for the first part, less one for the cover, so the
        // second part gets 2.
        EXPECT_NE(
            request["params"]["expression"].get<std::string>().find(
                (part == 0 ? "printInParts(100,0,0,\"" : "printInParts(100,1,2,\"") + key[1].str() + "\")"),
            std::string::npos);
        // Showing a part must answer with the same number of parts as the plan, here 2, or the
        // print fails.
        auto const print = take_one(parts_print_, message(evaluated(request, 2)));
        EXPECT_EQ(print["method"], "Page.printToPDF");
        // Each part is a print of its own, and untagged.
        EXPECT_EQ(print["params"]["generateTaggedPDF"], false);
        EXPECT_EQ(parts_print_.pieces_of_work(), static_cast<std::size_t>(part + 1));
        auto const read = take_one(parts_print_, message(reply(print, {{"stream", "s"}})));
        auto const data = part == 0 ? "Zmlyc3QK" : "c2Vjb25kCg=="; // "first\n", "second\n"
        auto const close_stream = take_one(
            parts_print_, message(reply(read, {{"base64Encoded", true}, {"data", data}, {"eof", true}})));
        // The browser is still needed for the next part, so the finished stream is closed by
        // itself, whereas a whole print goes straight to Browser.close.
        EXPECT_EQ(close_stream["method"], "IO.close");
        request = take_one(parts_print_, message(reply(close_stream, json::object())));
    }
    EXPECT_EQ(request["method"], "Browser.close");
    EXPECT_TRUE(parts_print_.finished());
    ASSERT_EQ(parts_print_.parts().size(), 2u);
    // Each part is counted once, in the order printed, the last one included.
    EXPECT_EQ(counted_files_, parts_print_.parts());
    EXPECT_EQ(read_text_file(parts_print_.parts()[0]), "first\n");
    EXPECT_EQ(read_text_file(parts_print_.parts()[1]), "second\n");
    EXPECT_EQ(read_text_file(pdf_), ""); // the caller joins the parts into the output
}

// Answering the plan with 2 leaves the first part's show request outstanding, and answering that
// too leaves its print request outstanding. In either state the commit of loader "B" must close
// the browser at once, without waiting for the outstanding answer.
TEST_F(DevToolsPrintInPartsTest, AnotherDocumentWhileAPartIsShownOrPrintedFails)
{
    for (bool const while_printing : {false, true}) {
        SCOPED_TRACE(while_printing ? "while the part is printed" : "while the part is shown");
        DevToolsPrint fresh("file:///tmp/report.html", output_.get(), PrintInParts{100, dir_.path(), {}});
        auto request = take_one(fresh, message(evaluated(up_to_the_print(fresh), 2)));
        if (while_printing)
            request = take_one(fresh, message(evaluated(request, 2)));
        EXPECT_EQ(request["method"], while_printing ? "Page.printToPDF" : "Runtime.evaluate");
        auto const close =
            take_one(fresh, event("Page.frameNavigated", {{"frame", {{"id", "F"}, {"loaderId", "B"}}}}));
        EXPECT_EQ(close["method"], "Browser.close");
        EXPECT_EQ(fresh.failure(), left_document_text);
    }
}

// A refresh that was stopped leaves the document where it is: a part's print sent after the stop was
// answered that fails gives its own reason; one sent before puts its failure down to the page's leaving.
TEST_F(DevToolsPrintInPartsTest, AFailureAfterARefreshWasStoppedGivesItsOwnReason)
{
    json const scheduled = {
        {"frameId", "F"}, {"delay", 0}, {"reason", "metaTagRefresh"}, {"url", "about:blank"}};
    for (bool const stop_answered : {false, true}) {
        SCOPED_TRACE(stop_answered ? "the stop answered" : "the stop not answered yet");
        // Each print stores its parts in a folder of its own.
        auto const folder = dir_.path() / (stop_answered ? "answered" : "unanswered");
        std::filesystem::create_directory(folder);
        DevToolsPrint fresh("file:///tmp/report.html", output_.get(), PrintInParts{100, folder, {}});
        auto const plan = up_to_the_print(fresh);
        // The refresh is announced while the plan is still unanswered, so the stop goes out
        // between the plan and the part's print.
        auto const stop = take_one(fresh, event("Page.frameScheduledNavigation", scheduled));
        EXPECT_EQ(stop["method"], "Page.stopLoading");
        if (stop_answered) {
            // The answer to the stop triggers no request of its own; its effect shows only in the
            // reason given when the print fails later.
            EXPECT_EQ(fresh.take(message(reply(stop, json::object()))), "");
        }
        auto const divide = take_one(fresh, message(evaluated(plan, 2)));
        auto const print = take_one(fresh, message(evaluated(divide, 2)));
        EXPECT_EQ(print["method"], "Page.printToPDF");
        auto const close = take_one(
            fresh,
            message({{"id", print["id"]}, {"error", {{"message", "Printing failed"}}}, {"sessionId", "S"}}));
        EXPECT_EQ(close["method"], "Browser.close");
        EXPECT_EQ(fresh.failure(), stop_answered ? std::string("Printing failed") : left_document_text);
    }
}

// Up to the plan's answer, a problem with the parts costs only the division: one part, a script
// error or a refused evaluation all fall back to a whole print. Once parts have been chosen there
// is no falling back, and a mismatch ends the print.
TEST_F(DevToolsPrintInPartsTest, ADocumentWhosePartsCannotBeChosenIsPrintedWholeAndAPartGoneWrongFails)
{
    for (auto const& [name, answer] : std::vector<std::pair<char const*, std::function<json(json const&)>>>{
             {"one part", [](json const& plan) { return evaluated(plan, 1); }},
             {"the script threw",
              [](json const& plan) {
                  return reply(
                      plan, {{"result", {{"type", "object"}}}, {"exceptionDetails", {{"text", "Uncaught"}}}});
              }},
             {"the evaluation was refused", [](json const& plan) {
                  return json{{"id", plan["id"]}, {"error", {{"message", "refused"}}}};
              }}}) {
        SCOPED_TRACE(name);
        DevToolsPrint fresh("file:///tmp/report.html", output_.get(), PrintInParts{100, dir_.path(), {}});
        auto const print = take_one(fresh, message(answer(up_to_the_print(fresh))));
        EXPECT_EQ(print["method"], "Page.printToPDF");
        // Tags are requested only for a whole print, so this tells the fallback from the print of
        // a part, which has the same method.
        EXPECT_EQ(print["params"]["generateTaggedPDF"], true);
    }

    DevToolsPrint changed("file:///tmp/report.html", output_.get(), PrintInParts{100, dir_.path(), {}});
    // The plan finds 3 parts, but showing the first one reports 2. The division no longer matches
    // the plan, so the print fails instead of going on with parts that might repeat or drop
    // content.
    auto const divide = take_one(changed, message(evaluated(up_to_the_print(changed), 3)));
    auto const close = take_one(changed, message(evaluated(divide, 2)));
    EXPECT_EQ(close["method"], "Browser.close");
    EXPECT_EQ(changed.failure(), "the report could not be printed in parts");
}

} // namespace
