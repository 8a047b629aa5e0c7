#pragma once

// Sending one notification e-mail and testing the relay. The page passes the whole SMTP configuration
// on every call and nothing is kept between calls; both run as tasks, so a slow relay never holds the
// main thread. The password arrives as SecretBytes and is wiped whatever path a call takes.

#include "core/command_args.hpp"
#include "core/result.hpp"
#include "core/secret_bytes.hpp"

#include <string>
#include <tuple>

namespace orvanta {

struct SendTriageEmailArgs {
    std::string smtp_host;
    Port smtp_port;
    std::string smtp_username;
    SecretBytes smtp_password;
    std::string from_email;
    std::string from_name;
    std::string to_email;
    std::string subject;
    std::string html_body;
    std::string plain_body;
    static constexpr auto fields = std::tuple{
        arg("smtpHost", &SendTriageEmailArgs::smtp_host),
        arg("smtpPort", &SendTriageEmailArgs::smtp_port),
        arg("smtpUsername", &SendTriageEmailArgs::smtp_username),
        arg("smtpPassword", &SendTriageEmailArgs::smtp_password),
        arg("fromEmail", &SendTriageEmailArgs::from_email),
        arg("fromName", &SendTriageEmailArgs::from_name),
        arg("toEmail", &SendTriageEmailArgs::to_email),
        arg("subject", &SendTriageEmailArgs::subject),
        arg("htmlBody", &SendTriageEmailArgs::html_body),
        arg("plainBody", &SendTriageEmailArgs::plain_body),
    };
};

struct TestSmtpConnectionArgs {
    std::string smtp_host;
    Port smtp_port;
    std::string smtp_username;
    SecretBytes smtp_password;
    static constexpr auto fields = std::tuple{
        arg("smtpHost", &TestSmtpConnectionArgs::smtp_host),
        arg("smtpPort", &TestSmtpConnectionArgs::smtp_port),
        arg("smtpUsername", &TestSmtpConnectionArgs::smtp_username),
        arg("smtpPassword", &TestSmtpConnectionArgs::smtp_password),
    };
};

// Checks the texts (recipient, subject, bodies, both mailboxes), builds the message and hands it to the
// relay. Nothing reaches the network unless every check passed.
Result<void> send_triage_email(SendTriageEmailArgs const& args);

// Connects, secures, logs in, sends NOOP (any answer will do) and QUIT.
Result<void> test_smtp_connection(TestSmtpConnectionArgs const& args);

} // namespace orvanta
