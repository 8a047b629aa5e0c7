#include "mail/smtp_client.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace orvanta::mail {

namespace {

// libcurl greets with the URL's path. An address literal says nothing about this machine, where a
// host name would tell every relay on the way what the consultant's computer is called.
constexpr char const* greeting_path = "/[127.0.0.1]";
constexpr std::size_t max_reply_text = 512;
// Connection, greeting, EHLO, STARTTLS, TLS handshake, EHLO, and up to three lines of AUTH LOGIN.
constexpr long login_steps = 9;

constexpr char const* no_auth_text =
    "The mail server offers no authentication on the secure connection, so nothing was sent";

using Clock = std::chrono::steady_clock;

std::string printable(std::string_view text)
{
    std::string out;
    for (char c : text.substr(0, max_reply_text)) {
        auto const byte = static_cast<unsigned char>(c);
        out += byte >= 0x20 && byte < 0x7f ? c : '?';
    }
    return out;
}

bool starts_with_word(std::string_view text, std::string_view word)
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

bool is_digit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

struct Reply {
    int code = 0;
    std::string text; // every line, code included, joined by spaces; printable ASCII, bounded
};

// Reads replies a byte at a time, so that a line of any length is read to its end while only its
// start is kept: the code, the separator and the beginning of the text.
class ReplyReader {
public:
    enum class Fed { More, Done, Malformed };

    Fed feed(char c)
    {
        if (c != '\n') {
            if (line_.size() < kept_line)
                line_ += c;
            else
                overlong_ = true;
            return Fed::More;
        }
        std::string_view line(line_);
        if (!overlong_ && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        bool const digits = line.size() >= 3 && is_digit(line[0]) && is_digit(line[1]) && is_digit(line[2]);
        bool const well_formed = digits && (line.size() == 3 || line[3] == '-' || line[3] == ' ');
        if (!well_formed) {
            *this = ReplyReader();
            return Fed::Malformed;
        }
        if (reply_.text.size() < max_reply_text) {
            if (!reply_.text.empty())
                reply_.text += ' ';
            reply_.text += printable(line);
            if (reply_.text.size() > max_reply_text)
                reply_.text.resize(max_reply_text);
        }
        bool const last = line.size() == 3 || line[3] == ' ';
        if (last)
            reply_.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        line_.clear();
        overlong_ = false;
        return last ? Fed::Done : Fed::More;
    }

    // The reply once feed() said Done; the reader starts afresh.
    Reply take() { return std::exchange(reply_, Reply{}); }

private:
    static constexpr std::size_t kept_line = max_reply_text + 8;
    std::string line_;
    bool overlong_ = false;
    Reply reply_;
};

// What libcurl's part of the dialogue (greeting, EHLO, STARTTLS, AUTH) said, as libcurl passes it to
// its debug callback: libcurl reports most failures of that part with texts of its own or a bare
// code. libcurl also goes on without logging in when the last EHLO (the one after TLS) lists no AUTH;
// this is how we notice. Of the commands only the verb is kept: what follows AUTH is the credentials.
struct DialogueWatch {
    bool in_ehlo = false;
    bool auth_offered = false;
    bool auth_sent = false;
    std::string mechanisms;   // what the last EHLO's AUTH line offered
    std::string last_command; // the verb of the last command sent; empty before the first
    ReplyReader reader;
    std::optional<Reply> last_reply;
    bool answered = false; // last_reply is the answer to last_command (or the greeting)
    // The step under way began here; libcurl's progress callback ends the call once it ran too long.
    Clock::time_point step_started = Clock::now();
    std::chrono::seconds step_timeout = smtp_step_timeout;
    bool timed_out = false;

    void sent(std::string_view command)
    {
        step_started = Clock::now();
        answered = false;
        if (starts_with_word(command, "EHLO") || starts_with_word(command, "HELO")) {
            in_ehlo = starts_with_word(command, "EHLO");
            auth_offered = false;
            mechanisms.clear();
            last_command = in_ehlo ? "EHLO" : "HELO";
        } else if (starts_with_word(command, "STARTTLS")) {
            last_command = "STARTTLS";
        } else if (starts_with_word(command, "QUIT")) {
            last_command = "QUIT";
        } else {
            // AUTH and the lines of the login that follow it.
            auth_sent = true;
            last_command = "AUTH";
        }
    }

    void received(std::string_view text)
    {
        for (std::string_view rest = text; in_ehlo && !rest.empty();) {
            auto const end = rest.find('\n');
            auto line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (line.size() > 4 && line.substr(0, 3) == "250" && starts_with_word(line.substr(4), "AUTH")) {
                auth_offered = true;
                mechanisms = printable(line.substr(std::min<std::size_t>(line.size(), 9)));
            }
            if (line.size() < 4 || line[3] != '-')
                in_ehlo = false;
        }
        for (char c : text) {
            if (reader.feed(c) == ReplyReader::Fed::Done) {
                last_reply = reader.take();
                answered = true;
                step_started = Clock::now();
            }
        }
    }

    // A step that libcurl ends without a reply: the connection made, the TLS handshake done.
    void told(std::string_view text)
    {
        if (text.starts_with("Connected to ") || text.starts_with("SSL connection using"))
            step_started = Clock::now();
    }
};

int watch_protocol(CURL*, curl_infotype type, char* data, std::size_t size, void* user)
{
    auto& watch = *static_cast<DialogueWatch*>(user);
    if (type == CURLINFO_HEADER_OUT)
        watch.sent(std::string_view(data, size));
    else if (type == CURLINFO_HEADER_IN)
        watch.received(std::string_view(data, size));
    else if (type == CURLINFO_TEXT)
        watch.told(std::string_view(data, size));
    return 0;
}

// libcurl calls this about once a second, also while it connects and logs in.
int bound_step(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& watch = *static_cast<DialogueWatch*>(user);
    if (Clock::now() - watch.step_started <= watch.step_timeout)
        return 0;
    watch.timed_out = true;
    return 1;
}

// The one text for every silence, whichever step it fell in.
Error no_answer(std::chrono::seconds bound)
{
    std::string const text =
        "The mail server did not answer within " + std::to_string(bound.count()) + " seconds";
    return Error(text, text);
}

Error closed_error(std::string const& waiting_for)
{
    std::string const text = "The mail server closed the connection " + waiting_for;
    return Error(text, text);
}

Error broken_off_error(std::string const& reason)
{
    return Error("The connection to the mail server broke off: " + printable(reason),
                 "The connection to the mail server broke off");
}

// How libcurl's part of the dialogue ended, in the words of what happened.
Error login_error(CURLcode code, char const* buffer, DialogueWatch const& watch)
{
    std::string said = buffer[0] != '\0' ? std::string(buffer) : std::string(curl_easy_strerror(code));
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r'))
        said.pop_back();
    if (watch.timed_out || code == CURLE_OPERATION_TIMEDOUT)
        return no_answer(watch.step_timeout);
    if (code == CURLE_LOGIN_DENIED && !watch.auth_sent)
        return Error("The mail server offers no login method this program speaks (it offers " +
                         (watch.mechanisms.empty() ? std::string("none") : watch.mechanisms) +
                         "; this program logs in with PLAIN or LOGIN), so nothing was sent",
                     "The mail server offers no login method this program speaks, so nothing was sent");
    // libcurl's text for a connection that ended while it waited for a reply.
    if ((code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING) &&
        said.starts_with("response reading failed"))
        return closed_error(watch.last_command.empty() ? "before its greeting"
                                                       : "instead of answering " + watch.last_command);
    if (code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR)
        return broken_off_error(said);
    // The relay's own words when it said no to the last command (or at the greeting).
    if (watch.answered && watch.last_reply && watch.last_reply->code >= 400) {
        auto const& reply = *watch.last_reply;
        if (watch.last_command == "AUTH")
            return Error("The mail server refused the login: " + reply.text,
                         std::string("The mail server refused the login: ") + curl_easy_strerror(code));
        std::string const what = watch.last_command.empty() ? "the connection" : watch.last_command;
        return Error("The mail server refused " + what + ": " + reply.text,
                     "The mail server refused " + what + ": reply code " + std::to_string(reply.code));
    }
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
    default:
        what = "Could not connect to the mail server";
        break;
    }
    return Error(std::string(what) + ": " + printable(said),
                 std::string(what) + ": " + curl_easy_strerror(code));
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
    DialogueWatch watch;
    curl_socket_t socket = CURL_SOCKET_BAD;
    ReplyReader reader;
    std::string unasked; // bytes that came after the reply they were read with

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

    std::chrono::seconds bound() const { return watch.step_timeout; }

    Result<void> open()
    {
        error_buffer[0] = '\0';
        watch.step_started = Clock::now();
        CURLcode const code = curl_easy_perform(easy.get());
        if (code != CURLE_OK)
            return login_error(code, error_buffer, watch);
        curl_socket_t active = CURL_SOCKET_BAD;
        if (curl_easy_getinfo(easy.get(), CURLINFO_ACTIVESOCKET, &active) != CURLE_OK ||
            active == CURL_SOCKET_BAD)
            return fixed_error("The mail server closed the connection after the login");
        socket = active;
        if (!watch.auth_offered || !watch.auth_sent)
            return fixed_error(no_auth_text);
        return {};
    }

    Result<void> wait_for(short events, Clock::time_point deadline)
    {
        while (true) {
            auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return no_answer(bound());
            pollfd watched{socket, events, 0};
            int const ready = ::poll(&watched, 1, static_cast<int>(left.count()));
            if (ready > 0)
                return {};
            if (ready < 0 && errno != EINTR)
                return broken_off_error(std::strerror(errno));
        }
    }

    // One step: the whole of `data` goes out within the bound.
    Result<void> send_all(std::string_view data, std::string const& what)
    {
        auto const deadline = Clock::now() + bound();
        while (!data.empty()) {
            std::size_t sent = 0;
            CURLcode const code = curl_easy_send(easy.get(), data.data(), data.size(), &sent);
            if (code == CURLE_AGAIN) {
                TRY(wait_for(POLLOUT, deadline));
                continue;
            }
            if (code == CURLE_SEND_ERROR)
                return closed_error("while " + what + " was sent");
            if (code != CURLE_OK)
                return broken_off_error(curl_easy_strerror(code));
            data.remove_prefix(sent);
        }
        return {};
    }

    // A command's reply is read only after the command: bytes that are there before it are a reply to
    // nothing, and taking them for the answer to what follows would count a refused message as sent.
    Result<void> expect_silence(std::string const& what)
    {
        auto const unasked_reply = [&] {
            return fixed_error("The mail server sent a reply it was not asked for before " + what +
                               ", so nothing more was sent");
        };
        if (!unasked.empty())
            return unasked_reply();
        char buffer[256];
        std::size_t got = 0;
        CURLcode const code = curl_easy_recv(easy.get(), buffer, sizeof buffer, &got);
        if (code == CURLE_AGAIN)
            return {};
        if (code != CURLE_OK)
            return broken_off_error(curl_easy_strerror(code));
        if (got == 0)
            return closed_error("before " + what + " was sent");
        return unasked_reply();
    }

    // One step: the whole reply, however long its lines, within the bound.
    Result<Reply> read_reply(std::string const& what)
    {
        auto const deadline = Clock::now() + bound();
        while (true) {
            char buffer[16384];
            std::size_t got = 0;
            CURLcode const code = curl_easy_recv(easy.get(), buffer, sizeof buffer, &got);
            if (code == CURLE_AGAIN) {
                TRY(wait_for(POLLIN, deadline));
                continue;
            }
            if (code != CURLE_OK)
                return broken_off_error(curl_easy_strerror(code));
            if (got == 0)
                return closed_error("instead of answering " + what);
            for (std::size_t i = 0; i < got; ++i) {
                auto const fed = reader.feed(buffer[i]);
                if (fed == ReplyReader::Fed::Malformed)
                    return fixed_error("The mail server sent a malformed reply to " + what);
                if (fed == ReplyReader::Fed::Done) {
                    unasked.assign(buffer + i + 1, got - i - 1);
                    return reader.take();
                }
            }
            if (Clock::now() > deadline)
                return no_answer(bound());
        }
    }

    // Sends one command (or the message) and wants a reply in the given class (2 for 2xx, 3 for 3xx).
    Result<Reply> exchange(std::string_view line, int wanted_class, std::string const& what)
    {
        TRY(expect_silence(what));
        TRY(send_all(line, what));
        auto reply = TRY(read_reply(what));
        if (reply.code / 100 != wanted_class)
            return Error("The mail server refused " + what + ": " + reply.text,
                         "The mail server refused " + what + ": reply code " + std::to_string(reply.code));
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
    // Each step of the log-in has its own bound: libcurl's for each reply, ours (bound_step) for the
    // others; libcurl's bound on the whole connection only stops a log-in of many slow steps.
    session->watch.step_timeout = settings.step_timeout;
    auto const bound = static_cast<long>(settings.step_timeout.count());
    set(CURLOPT_CONNECTTIMEOUT, bound * login_steps);
    set(CURLOPT_SERVER_RESPONSE_TIMEOUT, bound);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &bound_step);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&session->watch));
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
    TRY(session.exchange("DATA\r\n", 3, "DATA"));
    TRY(session.exchange(dot_stuffed(message), 2, "the message"));
    (void)session.exchange("QUIT\r\n", 2, "QUIT");
    return {};
}

Result<void> SmtpTransport::test_connection()
{
    auto& session = *session_;
    TRY(session.open());
    // The relay may answer NOOP as it likes; only the connection has to carry it.
    TRY(session.expect_silence("NOOP"));
    TRY(session.send_all("NOOP\r\n", "NOOP"));
    (void)TRY(session.read_reply("NOOP"));
    TRY(session.exchange("QUIT\r\n", 2, "QUIT"));
    return {};
}

} // namespace orvanta::mail
