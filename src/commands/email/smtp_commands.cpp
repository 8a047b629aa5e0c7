/*
 * Sends one notification e-mail or tries out a relay's settings. Sending goes from text checks
 * through mailbox parsing and message building to a transport made for this one call; the
 * connection test goes straight to the transport. A failure returns at once, so a later step can
 * count on the earlier ones. Log events mark the start of a command and the outcome at the relay,
 * whereas a blank subject or body is only returned as an error.
 */
#include "commands/email/smtp_commands.hpp"

#include "logging/logger.hpp"
#include "mail/mailbox.hpp"
#include "mail/message.hpp"
#include "mail/smtp_client.hpp"
#include "nessus/nessus_parser.hpp"

#include <chrono>
#include <cstdint>

namespace orvanta {

namespace {

// Events carry the command's name and never the host, the user name, the password, an address or any
// message text: the `error` field is the client's log text, which is built to hold none of them.
constexpr char const* target = "orvanta_report_lib::commands::email";
constexpr char const* send_command = "send_triage_email";
constexpr char const* test_command = "test_smtp_connection";

// Text made only of whitespace counts as empty, so it fails the same checks.
bool is_blank(std::string_view text)
{
    return trim_unicode_whitespace(text).empty();
}

Result<mail::SmtpTransport> make_transport(std::string const& host, Port port, std::string const& username,
                                           SecretBytes const& password)
{
    mail::SmtpSettings settings;
    settings.host = host;
    settings.port = port.value;
    // The port alone decides the connection's security; callers have no separate setting for it.
    settings.security = mail::security_for_port(port.value);
    settings.username = username;
    // The settings need a password of their own and the caller's is const, so the secret is copied
    // rather than moved.
    settings.password = SecretBytes::copy_of(password.view());
    return mail::SmtpTransport::create(settings);
}

} // namespace

Result<void> send_triage_email(SendTriageEmailArgs const& args)
{
    // Taken before the checks, so duration_ms covers them too. A steady clock is not affected by
    // changes to the system time.
    auto const started = std::chrono::steady_clock::now();
    log_event(LogLevel::Info, target, "Sending triage email",
              {field("command", send_command), field("recipient_count", 1)});

    if (is_blank(args.to_email)) {
        log_event(LogLevel::Warn, target, "Recipient email address is empty",
                  {field("command", send_command)});
        return Error(
            "Recipient email address is empty \u2014 configure a Ticket System Email for this client");
    }
    if (is_blank(args.subject))
        return Error("Email subject is empty");
    // Either body is enough; the mail is refused only when both are blank.
    if (is_blank(args.html_body) && is_blank(args.plain_body))
        return Error("Email body is empty");

    // The name is quoted, so that a quote, a comma or an angle bracket in a firm's name is part of the
    // name rather than the mailbox's syntax.
    std::string const from_text = is_blank(args.from_name)
                                      ? args.from_email
                                      : mail::quoted_string(args.from_name) + " <" + args.from_email + ">";
    // With a name such as Audit, East the text reads "Audit, East" followed by the address in
    // angle brackets; a blank name leaves the bare address.
    auto from = mail::parse_mailbox(from_text);
    if (!from)
        return Error("Invalid from address '" + from_text + "': " + from.error().message);
    auto to = mail::parse_mailbox(args.to_email);
    if (!to)
        return Error("Invalid to address '" + args.to_email + "': " + to.error().message);

    // `from` and `to` are moved out here, so the send below takes the addresses from `message`.
    mail::MailMessage message{std::move(from).value(), std::move(to).value(), args.subject, args.plain_body,
                              args.html_body};
    auto const text = TRY(mail::build_message(message, mail::fresh_message_stamp()));
    auto transport =
        TRY(make_transport(args.smtp_host, args.smtp_port, args.smtp_username, args.smtp_password));

    if (auto sent = transport.send(message.from.address, message.to.address, text); !sent) {
        // The log gets only `detail`, while the caller gets the whole error.
        log_event(LogLevel::Error, target, "Email send failed",
                  {field("command", send_command), field("error", sent.error().detail)});
        return sent.release_error();
    }
    auto const elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    log_event(
        LogLevel::Info, target, "Email sent successfully",
        {field("command", send_command), field("duration_ms", static_cast<std::int64_t>(elapsed.count()))});
    return {};
}

Result<void> test_smtp_connection(TestSmtpConnectionArgs const& args)
{
    log_event(LogLevel::Info, target, "Testing SMTP connection",
              {field("command", test_command), field("port", args.smtp_port.value)});
    auto transport =
        TRY(make_transport(args.smtp_host, args.smtp_port, args.smtp_username, args.smtp_password));
    if (auto tested = transport.test_connection(); !tested) {
        log_event(LogLevel::Error, target, "SMTP connection test failed",
                  {field("command", test_command), field("error", tested.error().detail)});
        return tested.release_error();
    }
    log_event(LogLevel::Info, target, "SMTP connection test successful", {field("command", test_command)});
    return {};
}

} // namespace orvanta
