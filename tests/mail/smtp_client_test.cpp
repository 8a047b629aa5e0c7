// The SMTP client against a scripted relay on 127.0.0.1 that fails the part of the dialogue before
// TLS, where no certificate is needed: every failure must say what happened. The faults after TLS (the
// login, the envelope, the message) are in tests/commands/email/smtp_relay_invoke_test.cpp, against a
// real relay with a trusted certificate.

#include "mail/smtp_client.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace orvanta;
using namespace orvanta::mail;
using namespace std::chrono_literals;

namespace {

// One connection, played by `script` on the accepted socket in a thread of its own.
class ScriptedRelay {
public:
    using Script = std::function<void(int socket, ScriptedRelay& relay)>;

    explicit ScriptedRelay(Script script)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "the scripted relay could not listen";
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, script = std::move(script)] {
            int const connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0)
                return;
            script(connection, *this);
            ::close(connection);
        });
    }
    ScriptedRelay(ScriptedRelay const&) = delete;
    ScriptedRelay& operator=(ScriptedRelay const&) = delete;
    ~ScriptedRelay()
    {
        finish();
        ::close(listener_);
    }

    // Ends the script's thread (once the client has gone) and gives the lines it read.
    std::vector<std::string> const& finish()
    {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        return lines;
    }

    std::uint16_t port() const { return port_; }

    // Reads one line (without CRLF); false once the client has gone.
    bool read_line(int socket)
    {
        std::string line;
        char c = 0;
        while (::recv(socket, &c, 1, 0) == 1) {
            if (c == '\n') {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                lines.push_back(line);
                return true;
            }
            line += c;
        }
        return false;
    }

private:
    std::vector<std::string> lines; // the command lines the client sent, as the script read them
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

bool say(int socket, std::string const& text)
{
    return ::send(socket, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Waits until the client closes its end.
void wait_for_close(int socket)
{
    char c = 0;
    while (::recv(socket, &c, 1, 0) > 0) {
    }
}

std::string send_error(ScriptedRelay const& relay, std::chrono::seconds bound)
{
    SmtpSettings settings;
    settings.host = "127.0.0.1";
    settings.port = relay.port();
    settings.username = "user";
    settings.password = SecretBytes::copy_of("secret-password");
    settings.step_timeout = bound;
    auto transport = SmtpTransport::create(settings);
    if (!transport)
        return "create failed: " + transport.error().message;
    auto const sent = transport.value().send("a@firm.test", "b@client.test", "Subject: x\r\n\r\nbody\r\n");
    if (sent)
        return "sent";
    // The log's text names the same fault without the host or a credential.
    for (char const* secret : {"127.0.0.1", "user", "secret-password"})
        EXPECT_EQ(sent.error().detail.find(secret), std::string::npos) << sent.error().detail;
    return sent.error().message;
}

std::string const ehlo_reply = "250-relay.test\r\n250 STARTTLS\r\n";

} // namespace

TEST(SmtpClient, AFailureBeforeTheLoginSaysWhatHappened)
{
    struct Case {
        char const* what;
        ScriptedRelay::Script script;
        std::chrono::seconds bound;
        std::string error;
    };
    std::vector<Case> const cases{
        {"closed after connecting", [](int, ScriptedRelay&) {}, 60s,
         "The mail server closed the connection before its greeting"},
        {"closed after EHLO",
         [](int socket, ScriptedRelay& relay) {
             say(socket, "220 relay.test ready\r\n");
             relay.read_line(socket);
         },
         60s, "The mail server closed the connection instead of answering EHLO"},
        {"closed after STARTTLS",
         [](int socket, ScriptedRelay& relay) {
             say(socket, "220 relay.test ready\r\n");
             relay.read_line(socket);
             say(socket, ehlo_reply);
             relay.read_line(socket);
         },
         60s, "The mail server closed the connection instead of answering STARTTLS"},
        {"busy at the greeting",
         [](int socket, ScriptedRelay&) {
             say(socket, "421-4.3.2 Too busy,\r\n421 4.3.2 try again in ten minutes\r\n");
             wait_for_close(socket);
         },
         60s,
         "The mail server refused the connection: 421-4.3.2 Too busy, 421 4.3.2 try again in ten minutes"},
        {"refuses EHLO",
         [](int socket, ScriptedRelay& relay) {
             say(socket, "220 relay.test ready\r\n");
             relay.read_line(socket);
             say(socket, "554 5.7.1 Not from your network\r\n");
             wait_for_close(socket);
         },
         60s, "The mail server refused EHLO: 554 5.7.1 Not from your network"},
        {"silent after connecting", [](int socket, ScriptedRelay&) { wait_for_close(socket); }, 2s,
         "The mail server did not answer within 2 seconds"},
        {"silent after EHLO",
         [](int socket, ScriptedRelay& relay) {
             say(socket, "220 relay.test ready\r\n");
             relay.read_line(socket);
             wait_for_close(socket);
         },
         2s, "The mail server did not answer within 2 seconds"},
        // Bytes keep coming, but the greeting never ends: the step's bound holds all the same.
        {"a byte a second",
         [](int socket, ScriptedRelay&) {
             say(socket, "220");
             while (say(socket, "-"))
                 std::this_thread::sleep_for(1s);
         },
         2s, "The mail server did not answer within 2 seconds"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedRelay relay(c.script);
        EXPECT_EQ(send_error(relay, c.bound), c.error);
    }
}

TEST(SmtpClient, EachStepOfTheLoginHasABoundOfItsOwn)
{
    // Three replies that each take most of the bound: together far beyond it, and still the log-in
    // goes on to TLS (which this relay cannot speak).
    ScriptedRelay relay([](int socket, ScriptedRelay& self) {
        std::this_thread::sleep_for(2s);
        say(socket, "220 relay.test ready\r\n");
        self.read_line(socket);
        std::this_thread::sleep_for(2s);
        say(socket, ehlo_reply);
        self.read_line(socket);
        std::this_thread::sleep_for(2s);
        say(socket, "220 2.0.0 go ahead\r\n");
        say(socket, "not a TLS handshake\r\n");
        wait_for_close(socket);
    });
    auto const error = send_error(relay, 5s);
    EXPECT_TRUE(error.starts_with("No secure connection to the mail server could be made")) << error;
    EXPECT_EQ(relay.finish(), (std::vector<std::string>{"EHLO [127.0.0.1]", "STARTTLS"}));
}
