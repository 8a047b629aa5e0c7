#pragma once

// The SMTP client on libcurl. libcurl connects, secures the connection (TLS from the first byte on port
// 465, STARTTLS that the relay must offer on every other port), greets and logs in; the rest of the
// conversation (MAIL FROM, RCPT TO, DATA, NOOP, QUIT) is spoken here over that connection, so that
// nothing is sent unless the relay offered authentication after TLS and libcurl actually logged in.
// The certificate and host name are always verified against the system's trust store.
//
// Errors: `message` is the full text for the page (it may name the host or echo the relay's reply);
// `detail` is a text for the log that cannot hold the host, an address or a credential: libcurl's
// fixed description of its error code, the relay's reply code, or a fixed text of our own.

#include "core/result.hpp"
#include "core/secret_bytes.hpp"
#include "net/curl.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvanta::mail {

enum class SmtpSecurity { ImplicitTls, StartTls };

// 465 is the one port that speaks TLS from the first byte.
SmtpSecurity security_for_port(std::uint16_t port);

// How long one network step may take: the connection, the greeting, the reply to each command, the
// TLS handshake, the transfer of the message. Each step has the whole bound of its own.
inline constexpr std::chrono::seconds smtp_step_timeout{60};

struct SmtpSettings {
    std::string host; // used as given, also as the TLS server name
    std::uint16_t port = 0;
    SmtpSecurity security = SmtpSecurity::StartTls;
    std::string username;
    SecretBytes password;
    std::chrono::seconds step_timeout = smtp_step_timeout;
};

class SmtpTransport {
public:
    // Checks the host and prepares libcurl; nothing goes over the network. Refuses a host that could
    // change the URL ("/", "?", "#", "@", "\", white space, controls, non-ASCII) or that libcurl does
    // not take as a host name.
    static Result<SmtpTransport> create(SmtpSettings const& settings);

    SmtpTransport(SmtpTransport&&) noexcept;
    SmtpTransport& operator=(SmtpTransport&&) noexcept;
    ~SmtpTransport();

    // Connects, logs in and hands over one message (already CRLF-ended MIME text) for the one recipient,
    // then says QUIT. Once the relay has accepted the message the send counts as done: a QUIT that
    // fails after that is not an error, since reporting it would make the page send the mail again.
    Result<void> send(std::string_view from_address, std::string_view to_address, std::string_view message);

    // Connects and logs in, sends NOOP (whatever the relay answers) and QUIT, which must succeed.
    Result<void> test_connection();

private:
    struct Session;
    explicit SmtpTransport(std::unique_ptr<Session> session);
    std::unique_ptr<Session> session_;
};

} // namespace orvanta::mail
