// The two SMTP commands in this process: the checks that come before any network, and the failures
// that need no trusted certificate (a relay without STARTTLS, an untrusted certificate, nobody
// listening), with the events they log.

#include "commands/email/smtp_commands.hpp"

#include "logging/logging_test_support.hpp"
#include "support/smtp_relay.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace orvanta {
namespace {

using testing::BackgroundRelay;
using testing::received_command;

// The level is padded to five characters, which is why INFO and WARN start with a space and ERROR
// does not. This event is logged before the checks, so even a refused send has it; it gives the
// number of recipients and no address.
constexpr char const* sending =
    " INFO orvanta_report_lib::commands::email: Sending triage email command=\"send_triage_email\" "
    "recipient_count=1";

// A set of arguments that passes every check, so a case that spoils one field fails on that field
// alone. The comma in the sender's name means the name has to be quoted in an address.
SendTriageEmailArgs send_args(std::uint16_t port)
{
    return {.smtp_host = "127.0.0.1",
            .smtp_port = {port},
            .smtp_username = "relay-user",
            .smtp_password = SecretBytes::copy_of("relay-Secret-9"),
            .from_email = "sender@consultancy.test",
            .from_name = "Acme, Inc.",
            .to_email = "tickets@client.test",
            .subject = "Finding: TLS 1.0",
            .html_body = "<p>Body</p>",
            .plain_body = "Body"};
}

// The same host and login as send_args, so both commands can be run against one kind of relay.
TestSmtpConnectionArgs test_args(std::uint16_t port)
{
    return {.smtp_host = "127.0.0.1",
            .smtp_port = {port},
            .smtp_username = "relay-user",
            .smtp_password = SecretBytes::copy_of("relay-Secret-9")};
}

// No event may name the relay, the login or an address.
void expect_nothing_secret(std::vector<std::string> const& lines)
{
    // A search for substrings, so a value buried in a longer error text is found too.
    for (auto const& line : lines) {
        for (char const* secret : {"127.0.0.1", "relay-user", "relay-Secret-9", "consultancy.test",
                                   "client.test", "smtp.evil", "Finding", "Body"})
            EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in " << line;
    }
}

class SmtpCommands : public testing_support::GlobalLogFixture {};

// Some cases break more than one field to prove the order. Blank recipient and blank subject
// together report the recipient; blank subject and blank bodies together report the subject.
TEST_F(SmtpCommands, SendChecksComeBeforeTheNetworkAndStopAtTheFirstFailure)
{
    // Port 9 on this machine: were anything sent, the failure would be a connection error instead.
    struct Case {
        char const* what;
        std::function<void(SendTriageEmailArgs&)> change;
        std::string error;
        // Set just for the blank recipient, the one refusal here that logs a warning as well.
        bool warned = false;
    };
    Case const cases[] = {
        {"recipient of spaces only",
         [](auto& a) {
             a.to_email = " \t ";
             a.subject = "";
         },
         "Recipient email address is empty \u2014 configure a Ticket System Email for this client", true},
        {"blank subject",
         [](auto& a) {
             // The no-break space counts as blank too, so a trim of ASCII white space alone would
             // let this subject through.
             a.subject = " \u00a0\n";
             a.html_body = "";
             a.plain_body = "";
         },
         "Email subject is empty"},
        {"both bodies blank",
         [](auto& a) {
             a.html_body = "  ";
             a.plain_body = "\r\n";
         },
         "Email body is empty"},
        {"empty sender address",
         [](auto& a) {
             // With the name empty as well, the message shows the address alone: nothing between
             // the quotes.
             a.from_email = "";
             a.from_name = "";
         },
         "Invalid from address '': the address is empty"},
        {"sender name of spaces is left out",
         [](auto& a) {
             // A name of spaces only is dropped, so the message shows the bare address and no
             // quoted name.
             a.from_email = "nobody";
             a.from_name = "   ";
         },
         "Invalid from address 'nobody': missing '@'"},
        {"sender name goes in untrimmed",
         [](auto& a) {
             // A name with any text in it keeps its outer spaces inside the quotes. The address is
             // not trimmed either, so its leading space is what gets refused.
             a.from_email = " a@consultancy.test";
             a.from_name = " Acme ";
         },
         "Invalid from address '\" Acme \" < a@consultancy.test>': invalid character a space in the local "
         "part"},
        {"CR/LF in the sender name", [](auto& a) { a.from_name = "Acme\r\nBcc: x@smtp.evil"; },
         "Invalid from address '\"Acme\r\nBcc: x@smtp.evil\" <sender@consultancy.test>': control characters "
         "are "
         "not "
         "allowed"},
        {"bad recipient", [](auto& a) { a.to_email = "tickets@client.test, x@smtp.evil"; },
         "Invalid to address 'tickets@client.test, x@smtp.evil': invalid character '@' in the local part"},
        {"non-ASCII recipient", [](auto& a) { a.to_email = "j\u00fcrgen@client.test"; },
         "Invalid to address 'j\u00fcrgen@client.test': non-ASCII characters are not supported in an "
         "address"},
        {"host that would change the URL", [](auto& a) { a.smtp_host = "smtp.evil/x?y#z"; },
         "Invalid SMTP host 'smtp.evil/x?y#z': white space, control characters, non-ASCII characters and / ? "
         "# @ "
         "\\ are not allowed"},
        {"host with a user part", [](auto& a) { a.smtp_host = "user@smtp.evil"; },
         "Invalid SMTP host 'user@smtp.evil': white space, control characters, non-ASCII characters and / ? "
         "# @ \\ "
         "are not allowed"},
        {"host with a port", [](auto& a) { a.smtp_host = "smtp.evil:25"; },
         "Invalid SMTP host 'smtp.evil:25': Bad hostname"},
        {"empty host", [](auto& a) { a.smtp_host = ""; }, "The SMTP host is empty"},
        {"port 0", [](auto& a) { a.smtp_port = {0}; },
         "Invalid SMTP port 0: Port number was not a decimal number between 0 and 65535"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture for each case, so the events of earlier cases do not count.
        testing_support::LogCapture capture;
        auto args = send_args(9);
        // Applied to a new valid set each time, so no case inherits the damage of another.
        c.change(args);
        auto const sent = send_triage_email(args);
        ASSERT_FALSE(sent.ok());
        EXPECT_EQ(sent.error().message, c.error);
        std::vector<std::string> expected{sending};
        if (c.warned)
            expected.push_back(" WARN orvanta_report_lib::commands::email: Recipient email address is empty "
                               "command=\"send_triage_email\"");
        // The whole list is compared: a refused check logs no ERROR event, just the start and, for
        // the recipient, the warning.
        EXPECT_EQ(capture.logged(), expected);
    }
}

TEST_F(SmtpCommands, TestRefusesABadHostWithoutAFailureEvent)
{
    auto args = test_args(587);
    args.smtp_host = "smtp.evil\r\nRCPT TO:<x@smtp.evil>";
    auto const tested = test_smtp_connection(args);
    ASSERT_FALSE(tested.ok());
    EXPECT_TRUE(tested.error().message.starts_with("Invalid SMTP host 'smtp.evil??RCPT TO:<x@smtp.evil>'"))
        << tested.error().message;
    // The start event gives the port but not the host, and no failure event follows, since no
    // connection was tried.
    EXPECT_EQ(logged(), std::vector<std::string>{" INFO orvanta_report_lib::commands::email: Testing SMTP "
                                                 "connection command=\"test_smtp_connection\" port=587"});
}

// Either command must stop before the login if TLS cannot be set up and verified. The relay's own
// record is the proof, not just the error returned.
TEST_F(SmtpCommands, NothingIsSentOverAConnectionThatCannotBeSecured)
{
    struct Case {
        char const* what;
        char const* mode;
        // The start of the text the caller gets; libcurl's own detail may follow it.
        std::string error_start;
        // The complete text in the log, which ends in libcurl's fixed description of the error
        // code and so holds nothing about this host.
        std::string logged_error;
    };
    Case const cases[] = {
        // The relay offers no STARTTLS: no login or message in the clear.
        {"no STARTTLS", "no-starttls", "The mail server offers no STARTTLS, so nothing was sent: ",
         "The mail server offers no STARTTLS, so nothing was sent: Requested SSL level failed"},
        // Outside the test namespace the relay's CA is in no store this program reads.
        {"untrusted certificate", "starttls", "The mail server's certificate could not be verified: ",
         "The mail server's certificate could not be verified: SSL peer certificate or SSH remote key was "
         "not OK"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool const send : {true, false}) {
            SCOPED_TRACE(send ? "send" : "test");
            testing_support::LogCapture capture;
            // A new relay for each run, so the record holds the commands of one connection.
            BackgroundRelay relay({.mode = c.mode});
            auto const outcome = send ? send_triage_email(send_args(relay.port()))
                                      : test_smtp_connection(test_args(relay.port()));
            // The record is what stop() returns, so the relay has to be stopped before any check
            // on what it received.
            auto const record = relay.stop();
            ASSERT_FALSE(outcome.ok());
            EXPECT_TRUE(outcome.error().message.starts_with(c.error_start)) << outcome.error().message;
            // These verbs carry the login, the message or the connection test's own probe. EHLO
            // and STARTTLS are not in the list because they may go out before TLS.
            for (char const* verb : {"AUTH", "MAIL", "RCPT", "DATA", "NOOP"})
                EXPECT_FALSE(received_command(record, verb)) << verb;
            EXPECT_TRUE(record["messages"].empty());
            auto const lines = capture.logged();
            // One start event and one failure event; ASSERT, since lines[1] is read next.
            ASSERT_EQ(lines.size(), 2u);
            std::string const failed =
                send ? "ERROR orvanta_report_lib::commands::email: Email send failed "
                       "command=\"send_triage_email\" error=\""
                     : "ERROR orvanta_report_lib::commands::email: SMTP connection test "
                       "failed command=\"test_smtp_connection\" error=\"";
            EXPECT_EQ(lines[1], failed + c.logged_error + "\"");
            expect_nothing_secret(lines);
        }
    }
}

// The same failure is told in two ways: the answer keeps libcurl's detailed text with address and
// port, while the event has only the general text for the error code.
TEST_F(SmtpCommands, AFailedConnectionIsLoggedWithoutTheHost)
{
    // Port 9 on the loopback: nothing listens, and libcurl's own text names the address.
    auto const tested = test_smtp_connection(test_args(9));
    // Checked first, because the error is read right after.
    ASSERT_FALSE(tested.ok());
    EXPECT_TRUE(
        tested.error().message.starts_with("Could not connect to the mail server: Failed to connect to "
                                           "127.0.0.1 port 9"))
        << tested.error().message;
    auto const lines = logged();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              "ERROR orvanta_report_lib::commands::email: SMTP connection test failed "
              "command=\"test_smtp_connection\" error=\"Could not connect to the mail server: Couldn't "
              "connect to server\"");
    // Proves that the address in the answer did not reach either event.
    expect_nothing_secret(lines);
}

} // namespace
} // namespace orvanta
