// Both SMTP commands through orvanta-invoke against a real relay, in private namespaces where the
// relay's CA is in the system trust store (see support/smtp_relay.hpp). The relay runs on 587
// (STARTTLS) or 465 (implicit TLS): the program picks the transport from the port alone.

#include "support/invoke_session.hpp"
#include "support/smtp_relay.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

using namespace orvanta::testing;
using nlohmann::json;

namespace {

// The port is an int and not a 16-bit type, so that a test can ask for 70000.
json settings(int port, std::string const& user = "relay-user",
              std::string const& password = "relay-Secret-9")
{
    return {
        {"smtpHost", "127.0.0.1"}, {"smtpPort", port}, {"smtpUsername", user}, {"smtpPassword", password}};
}

// Builds on settings() and adds a message full of awkward values: quotes and a comma in the
// sender's name, a line break in the subject that would start a new header, a line holding a
// single dot, which ends a message in SMTP, and letters outside ASCII.
json email(int port)
{
    auto args = settings(port);
    args.update({{"fromEmail", "sender@consultancy.test"},
                 {"fromName", "ACME \"Security\", Inc."},
                 {"toEmail", "tickets@client.test"},
                 {"subject", "Finding: TLS 1.0\r\nBcc: eve@smtp.evil"},
                 {"htmlBody", "<p>Gr\u00fc\u00dfe</p>"},
                 {"plainBody", "Line one\n.\nGr\u00fc\u00dfe"}});
    return args;
}

std::string send_request(json args)
{
    return invoke_request("send_triage_email", std::move(args));
}

std::string test_request(json args)
{
    return invoke_request("test_smtp_connection", std::move(args));
}

// A command that returns no value answers with null under "ok".
json const ok_null = json{{"ok", nullptr}};

// The events of the run, without time stamps; and none may name the relay, the login, an address or
// any of the message's text.
std::vector<std::string> email_events(std::string const& log)
{
    std::vector<std::string> events;
    std::istringstream lines(log);
    // Every line of the log is searched for the private values, before the filter below picks out
    // the e-mail events.
    for (std::string line; std::getline(lines, line);) {
        for (char const* secret : {"127.0.0.1", "localhost", "relay-user", "relay-Secret-9", "wrong-password",
                                   "consultancy.test", "client.test", "smtp.evil", "Finding", "Gr\u00fc"})
            EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in " << line;
        // Events of other parts of the program are left out of the result, so tests can compare it
        // whole.
        auto const at = line.find(" orvanta_report_lib::commands::email: ");
        // Cutting after the first space removes the time stamp alone. A padded level keeps its own
        // leading space, which is why the expected texts start with " INFO".
        if (at != std::string::npos)
            events.push_back(line.substr(line.find(' ') + 1));
    }
    return events;
}

std::string const started_send = " INFO orvanta_report_lib::commands::email: Sending triage email "
                                 "command=\"send_triage_email\" recipient_count=1";
// Ends at the equals sign because the duration differs from run to run; tests compare it with
// starts_with.
std::string const sent_prefix = " INFO orvanta_report_lib::commands::email: Email sent successfully "
                                "command=\"send_triage_email\" duration_ms=";
std::string const send_failed = "ERROR orvanta_report_lib::commands::email: Email send failed "
                                "command=\"send_triage_email\" error=";
std::string tested(int port)
{
    return " INFO orvanta_report_lib::commands::email: Testing SMTP connection "
           "command=\"test_smtp_connection\" "
           "port=" +
           std::to_string(port);
}
std::string const test_passed = " INFO orvanta_report_lib::commands::email: SMTP connection test successful "
                                "command=\"test_smtp_connection\"";
// Left open at the equals sign, as send_failed is: the tests append the quoted error text.
std::string const test_failed = "ERROR orvanta_report_lib::commands::email: SMTP connection test failed "
                                "command=\"test_smtp_connection\" error=";

// What followed the login: the envelope, DATA, NOOP and QUIT lines.
std::vector<std::string> conversation(json const& record)
{
    std::vector<std::string> lines;
    for (auto const& line : relay_lines(record)) {
        // No verb here is the start of another, so a line is added at most once. EHLO, STARTTLS
        // and AUTH are left out, and an empty result therefore means that nothing followed the
        // login.
        for (char const* verb : {"MAIL ", "RCPT ", "DATA", "NOOP", "QUIT"}) {
            if (line.starts_with(verb))
                lines.push_back(line);
        }
    }
    return lines;
}

// Checks the message as the relay received and parsed it. An ASSERT that fails in here ends this
// function but not the test that called it.
void expect_delivered(json const& message)
{
    EXPECT_EQ(message["mail_from"], "sender@consultancy.test");
    EXPECT_EQ(message["rcpt_tos"], json::array({"tickets@client.test"}));
    // The name comes back as one address with its quotes and comma. Without quoting, the comma
    // would split the header into two addresses.
    EXPECT_EQ(message["from_addresses"],
              json::array({json::array({"ACME \"Security\", Inc.", "sender@consultancy.test"})}));
    EXPECT_EQ(message["to_addresses"], json::array({json::array({"", "tickets@client.test"})}));
    // The CR/LF became a space: no Bcc header, no second recipient.
    EXPECT_EQ(message["subject"], "Finding: TLS 1.0 Bcc: eve@smtp.evil");
    // The exact list in order, so any header slipped in through the subject would fail here.
    EXPECT_EQ(message["header_names"],
              json::array({"Date", "From", "To", "Subject", "Message-ID", "MIME-Version", "Content-Type"}));
    EXPECT_EQ(message["content_type"], "multipart/alternative");
    // The plain text has to come before the HTML: in multipart/alternative the later part is the
    // preferred one.
    ASSERT_EQ(message["parts"].size(), 2u);
    EXPECT_EQ(message["parts"][0]["content_type"], "text/plain");
    EXPECT_EQ(message["parts"][0]["charset"], "utf-8");
    // Each "\n" arrives as "\r\n". The single dot is still there, so it was doubled on the wire;
    // sent as it stood, it would have ended the message after "Line one".
    EXPECT_EQ(message["parts"][0]["content"], "Line one\r\n.\r\nGr\u00fc\u00dfe");
    EXPECT_EQ(message["parts"][1]["content_type"], "text/html");
    EXPECT_EQ(message["parts"][1]["content"], "<p>Gr\u00fc\u00dfe</p>");
    EXPECT_EQ(message["defects"], json::array());
    std::string const raw = message["raw"];
    EXPECT_NE(raw.find("\r\nMessage-ID: <"), std::string::npos);
    // The part of the Message-ID after the @ is the domain of the sender's address.
    EXPECT_NE(raw.find("@consultancy.test>\r\n"), std::string::npos);
}

TEST(SmtpRelay, StartTlsAndImplicitTlsDeliverOneMessageAfterLoggingIn)
{
    // Comes before anything else, because outside these namespaces the relay's certificate is not
    // trusted and each run would end in a certificate error.
    ORVANTA_REQUIRE_PRIVATE_NAMESPACES();
    struct Case {
        char const* mode;
        int port;
        std::vector<std::string> opening; // the relay's first lines, up to the login
    };
    // STARTTLS needs EHLO twice, since what the server offered before TLS no longer counts
    // afterwards. With implicit TLS the first EHLO is already encrypted.
    Case const cases[] = {
        {"starttls", 587, {"EHLO [127.0.0.1]", "STARTTLS", "EHLO [127.0.0.1]", "AUTH PLAIN"}},
        {"implicit", 465, {"EHLO [127.0.0.1]", "AUTH PLAIN"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.mode);
        // One run per command: orvanta-invoke runs tasks side by side.
        auto const run = run_invoke_with_relay({.mode = c.mode}, c.port, {send_request(email(c.port))});
        EXPECT_EQ(run.answers[0], ok_null);
        // ASSERT, because the message is indexed on the next line.
        ASSERT_EQ(run.record["messages"].size(), 1u);
        expect_delivered(run.record["messages"][0]);

        auto const lines = relay_lines(run.record);
        std::vector<std::string> opening;
        // Each line is cut to the length of the expected one, so "AUTH PLAIN" matches whatever
        // credentials follow it. The bound on lines.size() turns a conversation that is too short
        // into a failed comparison instead of a read past the end.
        for (std::size_t i = 0; i < c.opening.size() && i < lines.size(); ++i)
            opening.push_back(lines[i].substr(0, c.opening[i].size()));
        EXPECT_EQ(opening, c.opening);
        // Before TLS only EHLO and STARTTLS went over the wire.
        for (auto const& command : run.record["commands"]) {
            std::string const line = command["line"];
            // The relay marks each command with whether it came through TLS. With implicit TLS no
            // command should get as far as the check inside.
            if (!command["tls"].get<bool>()) {
                EXPECT_TRUE(line.starts_with("EHLO") || line == "STARTTLS") << line;
            }
        }
        // A single RCPT line shows that the address in the subject did not become a recipient.
        EXPECT_EQ(conversation(run.record),
                  (std::vector<std::string>{"MAIL FROM:<sender@consultancy.test>",
                                            "RCPT TO:<tickets@client.test>", "DATA", "QUIT"}));
        auto const events = email_events(run.log);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], started_send);
        EXPECT_TRUE(events[1].starts_with(sent_prefix)) << events[1];

        // The connection test gets a relay of its own, so its record holds nothing of the send
        // above.
        auto const test = run_invoke_with_relay({.mode = c.mode}, c.port, {test_request(settings(c.port))});
        EXPECT_EQ(test.answers[0], ok_null);
        EXPECT_TRUE(received_command(test.record, "AUTH"));
        // The test logs in like a send, but then gives NOOP in place of a message.
        EXPECT_EQ(conversation(test.record), (std::vector<std::string>{"NOOP", "QUIT"}));
        EXPECT_EQ(email_events(test.log), (std::vector<std::string>{tested(c.port), test_passed}));
    }
}

// Each case runs as a send and as a connection test, and both must give the same error. In none of
// them may the relay see a command after the login stage.
TEST(SmtpRelay, NothingIsSentWithoutASuccessfulLogin)
{
    ORVANTA_REQUIRE_PRIVATE_NAMESPACES();
    std::string const no_auth =
        "The mail server offers no authentication on the secure connection, so nothing "
        "was sent";
    std::string const refused = "The mail server refused the login: ";
    struct Case {
        char const* what;
        char const* mode;
        json settings;
        std::string error_start;
        // Shorter than the answer where the answer quotes details of the server: the offered
        // methods and the name localhost appear in error_start but not here. The quotes around the
        // text belong to the log line.
        std::string logged_error;
        // Tells a login that was tried and refused from one that was never tried.
        bool auth_sent;
    };
    Case const cases[] = {
        // libcurl would go on without logging in: the relay would take the mail from anyone.
        {"relay offers no AUTH", "no-auth", settings(587), no_auth, "\"" + no_auth + "\"", false},
        {"wrong password", "starttls", settings(587, "relay-user", "wrong-password"), refused,
         "\"The mail server refused the login: Login denied\"", true},
        // Empty credentials are still tried, so the relay says no rather than being skipped.
        {"empty credentials", "starttls", settings(587, "", ""), refused,
         "\"The mail server refused the login: Login denied\"", true},
        // A login the program does not speak is not tried, and not called refused.
        {"relay offers only CRAM-MD5 and XOAUTH2", "cram-md5", settings(587),
         "The mail server offers no login method this program speaks (it offers CRAM-MD5 XOAUTH2; this "
         "program logs in with PLAIN or LOGIN), so nothing was sent",
         "\"The mail server offers no login method this program speaks, so nothing was sent\"", false},
        // The certificate is for 127.0.0.1 only.
        {"host name not in the certificate", "starttls",
         [] {
             // Only the host name changes. The name localhost still leads to the same relay, so
             // the name check on the certificate is the one thing that can fail.
             auto s = settings(587);
             s["smtpHost"] = "localhost";
             return s;
         }(),
         "The mail server's certificate could not be verified: SSL: no alternative certificate subject name "
         "matches target host name 'localhost'",
         "\"The mail server's certificate could not be verified: SSL peer certificate or SSH remote key was "
         "not "
         "OK\"",
         false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto mail = email(587);
        // Overwrites the four connection keys and leaves the message fields as they were.
        mail.update(c.settings);
        for (bool const send : {true, false}) {
            SCOPED_TRACE(send ? "send" : "test");
            auto const run = run_invoke_with_relay({.mode = c.mode}, 587,
                                                   {send ? send_request(mail) : test_request(c.settings)});
            // ASSERT, because reading a missing key from a constant json object is undefined
            // behaviour.
            ASSERT_TRUE(run.answers[0].contains("err")) << run.answers[0];
            EXPECT_TRUE(run.answers[0]["err"].get<std::string>().starts_with(c.error_start))
                << run.answers[0];
            EXPECT_TRUE(run.record["messages"].empty());
            // Not even QUIT was sent: the connection is given up without a goodbye.
            EXPECT_EQ(conversation(run.record), std::vector<std::string>{});
            EXPECT_EQ(received_command(run.record, "AUTH"), c.auth_sent);
            if (send)
                EXPECT_EQ(email_events(run.log),
                          (std::vector<std::string>{started_send, send_failed + c.logged_error}));
            else
                EXPECT_EQ(email_events(run.log),
                          (std::vector<std::string>{tested(587), test_failed + c.logged_error}));
        }
    }
}

// The replies are matched to commands one by one. A reply that arrives too early must not pass for
// acceptance of the message, and a very long one must not upset the count.
TEST(SmtpRelay, AReplyCountsOnlyAsTheAnswerToTheCommandBeforeIt)
{
    ORVANTA_REQUIRE_PRIVATE_NAMESPACES();
    struct Case {
        char const* mode;
        json answer;
        std::size_t delivered;
        std::vector<std::string> conversation;
    };
    // The commands both cases have in common. In the stray reply case they are the whole
    // conversation, so the program gives up after DATA without a QUIT.
    std::vector<std::string> const envelope{"MAIL FROM:<sender@consultancy.test>",
                                            "RCPT TO:<tickets@client.test>", "DATA"};
    Case const cases[] = {
        // A 250 right behind the 354 is no answer to the message, which the relay then refuses.
        {"stray-2xx",
         {{"err", "The mail server sent a reply it was not asked for before the message, so nothing more "
                  "was sent"}},
         0,
         envelope},
        // A reply line of 2 MB is read to its end and judged by its code.
        {"long-reply", ok_null, 1,
         [&] {
             // With the long reply the send runs to its normal end, so QUIT follows the same three
             // commands.
             auto lines = envelope;
             lines.push_back("QUIT");
             return lines;
         }()},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.mode);
        auto const run = run_invoke_with_relay({.mode = c.mode}, 587, {send_request(email(587))});
        EXPECT_EQ(run.answers[0], c.answer);
        // The relay's own count, which has to agree with the answer: an error with 0 messages, ok
        // with 1.
        EXPECT_EQ(run.record["messages"].size(), c.delivered);
        EXPECT_EQ(conversation(run.record), c.conversation);
    }
}

// The relay fails at one step per case, and the error must name that step. In each case the relay
// must hold no message afterwards.
TEST(SmtpRelay, AFaultAtAnyStepAfterTheLoginFailsTheSendAndSaysWhatHappened)
{
    ORVANTA_REQUIRE_PRIVATE_NAMESPACES();
    struct Case {
        char const* mode;
        // If the relay answered, its reply is quoted in full, for example "550 5.7.1 Sender not
        // allowed".
        std::string error;
        // Of that reply the log keeps the code alone, here "reply code 550", because the server's
        // text could hold an address. A closed connection has no reply to quote, so both texts are
        // the same.
        std::string logged;
    };
    std::string const closed = "The mail server closed the connection instead of answering ";
    Case const cases[] = {
        {"close-at-mail", closed + "the sender", closed + "the sender"},
        {"close-at-rcpt", closed + "the recipient", closed + "the recipient"},
        {"close-at-data", closed + "DATA", closed + "DATA"},
        {"close-at-message", closed + "the message", closed + "the message"},
        {"refuse-mail", "The mail server refused the sender: 550 5.7.1 Sender not allowed",
         "The mail server refused the sender: reply code 550"},
        {"refuse-rcpt", "The mail server refused the recipient: 550 5.1.1 No such mailbox",
         "The mail server refused the recipient: reply code 550"},
        {"refuse-message", "The mail server refused the message: 554 5.6.0 Message refused",
         "The mail server refused the message: reply code 554"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.mode);
        auto const run = run_invoke_with_relay({.mode = c.mode}, 587, {send_request(email(587))});
        EXPECT_EQ(run.answers[0], (json{{"err", c.error}}));
        EXPECT_TRUE(run.record["messages"].empty());
        EXPECT_EQ(email_events(run.log),
                  (std::vector<std::string>{started_send, send_failed + "\"" + c.logged + "\""}));
    }
}

// By the time NOOP goes out the login has succeeded, so a 5xx answer to it changes nothing: the
// command still succeeds and logs success.
TEST(SmtpRelay, TheConnectionTestIgnoresTheAnswerToNoop)
{
    ORVANTA_REQUIRE_PRIVATE_NAMESPACES();
    auto const run = run_invoke_with_relay({.mode = "noop-5xx"}, 587, {test_request(settings(587))});
    EXPECT_EQ(run.answers[0], ok_null);
    auto const lines = relay_lines(run.record);
    // Guards the step back of two from the end of the list.
    ASSERT_GE(lines.size(), 2u);
    // QUIT follows the refused NOOP, so the program closed the session in the normal way.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"NOOP", "QUIT"}));
    EXPECT_EQ(email_events(run.log), (std::vector<std::string>{tested(587), test_passed}));
}

// The relay refuses QUIT both times, but the outcome depends on what came before. A send has its
// message accepted by then and reports success; a connection test has no message to protect and
// reports the refusal.
TEST(SmtpRelay, AFailedQuitFailsTheTestButNotAMessageTheRelayAccepted)
{
    ORVANTA_REQUIRE_PRIVATE_NAMESPACES();
    // Once the relay has taken the message it is on its way; calling that a failure would make the
    // page send it a second time.
    auto const sent = run_invoke_with_relay({.mode = "quit-5xx"}, 587, {send_request(email(587))});
    EXPECT_EQ(sent.answers[0], ok_null);
    EXPECT_EQ(sent.record["messages"].size(), 1u);
    // Shows that QUIT really was sent, so the success above is not due to leaving it out.
    EXPECT_EQ(conversation(sent.record).back(), "QUIT");

    // Named tested_run because a variable called tested would hide the function used below.
    auto const tested_run = run_invoke_with_relay({.mode = "quit-5xx"}, 587, {test_request(settings(587))});
    EXPECT_EQ(tested_run.answers[0],
              (json{{"err", "The mail server refused QUIT: 554 5.0.0 QUIT went wrong"}}));
    EXPECT_EQ(email_events(tested_run.log),
              (std::vector<std::string>{tested(587),
                                        test_failed + "\"The mail server refused QUIT: reply code 554\""}));
}

// No relay and no namespaces are needed, as both requests fail before a connection is made. 70000
// is above the 16-bit limit of 65535, and "587" is a string, which is not converted to a number.
TEST(SmtpRelay, ThePortMustBeANumberThatFitsSixteenBits)
{
    TempDir home;
    auto as_text = email(587);
    as_text["smtpPort"] = "587";
    auto const answers = invoke_lines(home, {test_request(settings(70000)), send_request(as_text)});
    // Tasks answer in the order they finish.
    std::set<std::string> refused;
    for (auto const& answer : answers) {
        ASSERT_TRUE(answer.contains("err")) << answer;
        std::string const text = answer["err"];
        for (char const* command : {"test_smtp_connection", "send_triage_email"}) {
            // The answer is matched to its command by the name in its own text, not by its
            // position. An answer that fits neither command adds nothing, and the set compared
            // below comes out short.
            if (text.starts_with("invalid args `smtpPort` for command `" + std::string(command) + "`: "))
                refused.insert(command);
        }
    }
    EXPECT_EQ(refused, (std::set<std::string>{"send_triage_email", "test_smtp_connection"}));
    // Refused by the bridge before the body ran: not even the first event.
    std::string log;
    // The log files are read whatever their names are. A missing directory would throw here, so
    // the empty result below cannot come from looking in the wrong place.
    for (auto const& entry : std::filesystem::directory_iterator(home / "orvanta-report" / "logs"))
        log += read_text_file(entry.path());
    EXPECT_TRUE(email_events(log).empty()) << log;
}

} // namespace
