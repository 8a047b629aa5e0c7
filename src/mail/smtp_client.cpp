#include "mail/smtp_client.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

namespace orvanta::mail {

namespace {

// libcurl greets with the URL's path. An address literal says nothing about this machine, where a
// host name would tell every relay on the way what the consultant's computer is called.
constexpr char const* greeting_path = "/[127.0.0.1]";
constexpr std::size_t max_reply_bytes = 64 * 1024;
constexpr std::size_t max_reply_text = 512;

constexpr char const* no_auth_text =
    "The mail server offers no authentication on the secure connection, so nothing was sent";

// What the relay's EHLO replies offered, as libcurl passes them to its debug callback. libcurl goes on
// without logging in when the last EHLO (the one after TLS) lists no AUTH; this is how we notice.
struct EhloWatch {
    bool in_ehlo = false;
    bool auth_offered = false;
    bool auth_sent = false;

    static bool starts_with_word(std::string_view text, std::string_view word)
    {
        if (text.size() < word.size())
            return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            char c = text[i];
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            if (c != word[i])
                return false;
        }
        return text.size() == word.size() || text[word.size()] == ' ' || text[word.size()] == '=' ||
               text[word.size()] == '\r' || text[word.size()] == '\n';
    }

    void sent(std::string_view command)
    {
        if (starts_with_word(command, "EHLO") || starts_with_word(command, "HELO")) {
            in_ehlo = starts_with_word(command, "EHLO");
            auth_offered = false;
        } else if (starts_with_word(command, "AUTH")) {
            auth_sent = true;
        }
    }

    void received(std::string_view text)
    {
        while (in_ehlo && !text.empty()) {
            auto const end = text.find('\n');
            auto line = text.substr(0, end);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (line.size() >= 3 && line.substr(0, 3) == "250" && line.size() > 4 &&
                starts_with_word(line.substr(4), "AUTH"))
                auth_offered = true;
            if (line.size() < 4 || line[3] != '-')
                in_ehlo = false;
        }
    }
};

int watch_protocol(CURL*, curl_infotype type, char* data, std::size_t size, void* user)
{
    auto& watch = *static_cast<EhloWatch*>(user);
    if (type == CURLINFO_HEADER_OUT)
        watch.sent(std::string_view(data, size));
    else if (type == CURLINFO_HEADER_IN)
        watch.received(std::string_view(data, size));
    return 0;
}

struct Reply {
    int code = 0;
    std::string text; // every line, code included, joined by spaces; printable ASCII only
};

std::string printable(std::string_view text)
{
    std::string out;
    for (char c : text.substr(0, max_reply_text)) {
        auto const byte = static_cast<unsigned char>(c);
        out += byte >= 0x20 && byte < 0x7f ? c : '?';
    }
    return out;
}

Error connect_error(CURLcode code, char const* buffer)
{
    std::string said = buffer[0] != '\0' ? std::string(buffer) : std::string(curl_easy_strerror(code));
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r'))
        said.pop_back();
    char const* what = nullptr;
    switch (code) {
    case CURLE_LOGIN_DENIED:
        what = "The mail server refused the login";
        break;
    case CURLE_USE_SSL_FAILED:
        what = "The mail server offers no STARTTLS, so nothing was sent";
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
        what = "The mail server's certificate could not be verified";
        break;
    case CURLE_SSL_CONNECT_ERROR:
        what = "No secure connection to the mail server could be made";
        break;
    case CURLE_OPERATION_TIMEDOUT:
        what = "The mail server did not answer in time";
        break;
    default:
        what = "Could not connect to the mail server";
        break;
    }
    return Error(std::string(what) + ": " + printable(said),
                 std::string(what) + ": " + curl_easy_strerror(code));
}

Error network_error(CURLcode code)
{
    std::string const text =
        std::string("Lost the connection to the mail server: ") + curl_easy_strerror(code);
    return Error(text, text);
}

Error fixed_error(std::string const& text)
{
    return Error(text, text);
}

// The transport writes what it is given into the envelope commands; it refuses what could end or
// extend a command line, whatever checked the address before.
bool is_envelope_address(std::string_view address)
{
    if (address.empty())
        return false;
    for (char c : address) {
        auto const byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 && c != ' ')
            return false;
        if (byte >= 0x7f || c == '<' || c == '>')
            return false;
    }
    return true;
}

// RFC 5321 transparency: a line that starts with "." gets a second one; the text ends with CRLF and
// the lone "." that closes DATA.
std::string dot_stuffed(std::string_view message)
{
    std::string out;
    out.reserve(message.size() + message.size() / 64 + 8);
    bool line_start = true;
    for (char c : message) {
        if (line_start && c == '.')
            out += '.';
        out += c;
        line_start = c == '\n';
    }
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0)
        out += "\r\n";
    out += ".\r\n";
    return out;
}

Result<void> check_host(std::string const& host)
{
    if (host.empty())
        return Error("The SMTP host is empty", "the SMTP host is empty");
    for (char c : host) {
        auto const byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f || std::strchr("/?#@\\", c) != nullptr)
            return Error(
                "Invalid SMTP host '" + printable(host) +
                    "': white space, control characters, non-ASCII characters and / ? # @ \\ are not "
                    "allowed",
                "invalid SMTP host");
    }
    return {};
}

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

Result<std::string> build_url(SmtpSettings const& settings)
{
    std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
    if (!url)
        return Error("The network library could not be initialised.", "curl_url failed");
    bool const implicit = settings.security == SmtpSecurity::ImplicitTls;
    if (auto const rc = curl_url_set(url.get(), CURLUPART_SCHEME, implicit ? "smtps" : "smtp", 0);
        rc != CURLUE_OK)
        return Error(std::string("The SMTP address could not be built: ") + curl_url_strerror(rc),
                     "curl_url_set scheme failed");
    if (auto const rc = curl_url_set(url.get(), CURLUPART_HOST, settings.host.c_str(), 0); rc != CURLUE_OK)
        return Error("Invalid SMTP host '" + printable(settings.host) + "': " + curl_url_strerror(rc),
                     "invalid SMTP host");
    auto const port = std::to_string(settings.port);
    if (auto const rc = curl_url_set(url.get(), CURLUPART_PORT, port.c_str(), 0); rc != CURLUE_OK)
        return Error("Invalid SMTP port " + port + ": " + curl_url_strerror(rc), "invalid SMTP port");
    if (auto const rc = curl_url_set(url.get(), CURLUPART_PATH, greeting_path, 0); rc != CURLUE_OK)
        return Error(std::string("The SMTP address could not be built: ") + curl_url_strerror(rc),
                     "curl_url_set path failed");
    char* text = nullptr;
    if (auto const rc = curl_url_get(url.get(), CURLUPART_URL, &text, 0); rc != CURLUE_OK)
        return Error(std::string("The SMTP address could not be built: ") + curl_url_strerror(rc),
                     "curl_url_get failed");
    std::string out(text);
    curl_free(text);
    return out;
}

// libcurl wants NUL-terminated credentials; the copies are wiped as soon as it has taken them.
Result<SecretBytes> c_string(std::string_view text, char const* what)
{
    if (text.find('\0') != std::string_view::npos)
        return fixed_error(std::string("The SMTP ") + what + " must not contain a NUL character");
    SecretBytes out(text.size() + 1);
    // An empty view may have no storage at all, and memcpy must not be handed a null pointer.
    if (!text.empty())
        std::memcpy(out.data(), text.data(), text.size());
    out.data()[text.size()] = 0;
    return out;
}

} // namespace

SmtpSecurity security_for_port(std::uint16_t port)
{
    return port == 465 ? SmtpSecurity::ImplicitTls : SmtpSecurity::StartTls;
}

struct SmtpTransport::Session {
    net::CurlEasy easy;
    std::string url;
    char error_buffer[CURL_ERROR_SIZE] = {};
    EhloWatch watch;
    curl_socket_t socket = CURL_SOCKET_BAD;
    std::string pending; // received bytes that are not part of a whole reply yet

    Session() = default;
    Session(Session const&) = delete;
    Session& operator=(Session const&) = delete;

    ~Session()
    {
        // libcurl says QUIT again when the handle goes; after our own QUIT, or after a refusal, that
        // would only wait for a relay that has stopped listening.
        if (socket != CURL_SOCKET_BAD)
            ::shutdown(socket, SHUT_RDWR);
    }

    Result<void> open()
    {
        error_buffer[0] = '\0';
        CURLcode const code = curl_easy_perform(easy.get());
        if (code != CURLE_OK)
            return connect_error(code, error_buffer);
        curl_socket_t active = CURL_SOCKET_BAD;
        if (curl_easy_getinfo(easy.get(), CURLINFO_ACTIVESOCKET, &active) != CURLE_OK ||
            active == CURL_SOCKET_BAD)
            return fixed_error("The connection to the mail server was lost after logging in");
        socket = active;
        if (!watch.auth_offered || !watch.auth_sent)
            return fixed_error(no_auth_text);
        return {};
    }

    Result<void> wait_for(short events, std::chrono::steady_clock::time_point deadline)
    {
        while (true) {
            auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return fixed_error("The mail server did not answer within " +
                                   std::to_string(smtp_step_timeout.count()) + " seconds");
            pollfd watched{socket, events, 0};
            int const ready = ::poll(&watched, 1, static_cast<int>(left.count()));
            if (ready > 0)
                return {};
            if (ready < 0 && errno != EINTR)
                return fixed_error(std::string("Waiting for the mail server failed: ") +
                                   std::strerror(errno));
        }
    }

    Result<void> send_all(std::string_view data)
    {
        auto deadline = std::chrono::steady_clock::now() + smtp_step_timeout;
        while (!data.empty()) {
            std::size_t sent = 0;
            CURLcode const code = curl_easy_send(easy.get(), data.data(), data.size(), &sent);
            if (code == CURLE_AGAIN) {
                TRY(wait_for(POLLOUT, deadline));
                continue;
            }
            if (code != CURLE_OK)
                return network_error(code);
            data.remove_prefix(sent);
            deadline = std::chrono::steady_clock::now() + smtp_step_timeout;
        }
        return {};
    }

    // A whole reply from the front of `pending`, if one is there: lines "NNN-text" up to "NNN text".
    Result<std::optional<Reply>> take_reply()
    {
        Reply reply;
        std::size_t start = 0;
        while (true) {
            auto const end = pending.find('\n', start);
            if (end == std::string::npos)
                return std::optional<Reply>();
            std::string_view line(pending.data() + start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            bool const digits = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                                std::isdigit(static_cast<unsigned char>(line[1])) &&
                                std::isdigit(static_cast<unsigned char>(line[2]));
            if (!digits || (line.size() > 3 && line[3] != '-' && line[3] != ' '))
                return fixed_error("The mail server sent a malformed reply");
            if (!reply.text.empty())
                reply.text += ' ';
            reply.text += printable(line);
            start = end + 1;
            if (line.size() == 3 || line[3] == ' ') {
                reply.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
                pending.erase(0, start);
                reply.text = reply.text.substr(0, max_reply_text);
                return std::optional<Reply>(std::move(reply));
            }
        }
    }

    Result<Reply> read_reply()
    {
        auto const deadline = std::chrono::steady_clock::now() + smtp_step_timeout;
        while (true) {
            if (auto whole = TRY(take_reply()))
                return std::move(*whole);
            if (pending.size() > max_reply_bytes)
                return fixed_error("The mail server sent a malformed reply");
            char buffer[4096];
            std::size_t got = 0;
            CURLcode const code = curl_easy_recv(easy.get(), buffer, sizeof buffer, &got);
            if (code == CURLE_AGAIN) {
                TRY(wait_for(POLLIN, deadline));
                continue;
            }
            if (code != CURLE_OK)
                return network_error(code);
            if (got == 0)
                return fixed_error("The mail server closed the connection");
            pending.append(buffer, got);
        }
    }

    // Sends one command and wants a reply in the given class (2 for 2xx, 3 for 3xx).
    Result<Reply> exchange(std::string_view line, int wanted_class, char const* what)
    {
        TRY(send_all(line));
        auto reply = TRY(read_reply());
        if (reply.code / 100 != wanted_class)
            return Error(std::string("The mail server refused ") + what + ": " + reply.text,
                         std::string("The mail server refused ") + what + ": reply code " +
                             std::to_string(reply.code));
        return reply;
    }
};

SmtpTransport::SmtpTransport(std::unique_ptr<Session> session) : session_(std::move(session)) {}
SmtpTransport::SmtpTransport(SmtpTransport&&) noexcept = default;
SmtpTransport& SmtpTransport::operator=(SmtpTransport&&) noexcept = default;
SmtpTransport::~SmtpTransport() = default;

Result<SmtpTransport> SmtpTransport::create(SmtpSettings const& settings)
{
    TRY(check_host(settings.host));
    auto const username = TRY(c_string(settings.username, "user name"));
    auto const password = TRY(c_string(settings.password.view(), "password"));
    auto session = std::make_unique<Session>();
    session->url = TRY(build_url(settings));
    session->easy = net::new_curl_easy();
    if (!session->easy)
        return Error("The network library could not be initialised.", "curl_easy_init failed");

    CURL* const handle = session->easy.get();
    bool set_ok = true;
    auto const set = [&](CURLoption option, auto value) {
        if (curl_easy_setopt(handle, option, value) != CURLE_OK)
            set_ok = false;
    };
    bool const implicit = settings.security == SmtpSecurity::ImplicitTls;
    set(CURLOPT_URL, session->url.c_str());
    set(CURLOPT_PROTOCOLS_STR, implicit ? "smtps" : "smtp");
    set(CURLOPT_ERRORBUFFER, session->error_buffer);
    set(CURLOPT_NOSIGNAL, 1L);
    // TLS before anything else: STARTTLS is required on every port but 465, and a relay without it
    // fails the call before a login or a message goes out in the clear.
    set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // Always log in, also with empty texts; PLAIN when offered, else LOGIN.
    set(CURLOPT_USERNAME, reinterpret_cast<char const*>(username.data()));
    set(CURLOPT_PASSWORD, reinterpret_cast<char const*>(password.data()));
    set(CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN;AUTH=LOGIN");
    set(CURLOPT_CONNECT_ONLY, 1L);
    set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(smtp_step_timeout.count()));
    set(CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(smtp_step_timeout.count()));
    set(CURLOPT_DEBUGFUNCTION, &watch_protocol);
    set(CURLOPT_DEBUGDATA, static_cast<void*>(&session->watch));
    set(CURLOPT_VERBOSE, 1L);
    if (!set_ok)
        return Error("The network library could not be initialised.", "curl_easy_setopt failed");
    return SmtpTransport(std::move(session));
}

Result<void> SmtpTransport::send(std::string_view from_address, std::string_view to_address,
                                 std::string_view message)
{
    if (!is_envelope_address(from_address) || !is_envelope_address(to_address))
        return fixed_error("An envelope address holds characters that SMTP cannot carry");
    auto& session = *session_;
    TRY(session.open());
    TRY(session.exchange("MAIL FROM:<" + std::string(from_address) + ">\r\n", 2, "the sender"));
    TRY(session.exchange("RCPT TO:<" + std::string(to_address) + ">\r\n", 2, "the recipient"));
    TRY(session.exchange("DATA\r\n", 3, "the message"));
    TRY(session.send_all(dot_stuffed(message)));
    auto const accepted = TRY(session.read_reply());
    if (accepted.code / 100 != 2)
        return Error("The mail server refused the message: " + accepted.text,
                     "The mail server refused the message: reply code " + std::to_string(accepted.code));
    (void)session.exchange("QUIT\r\n", 2, "QUIT");
    return {};
}

Result<void> SmtpTransport::test_connection()
{
    auto& session = *session_;
    TRY(session.open());
    // The relay may answer NOOP as it likes; only the connection has to carry it.
    TRY(session.send_all("NOOP\r\n"));
    (void)TRY(session.read_reply());
    TRY(session.exchange("QUIT\r\n", 2, "QUIT"));
    return {};
}

} // namespace orvanta::mail
