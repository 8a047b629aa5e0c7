/*
 * Downloads one HTTPS resource into memory with libcurl and turns each failure into a message for
 * the user. https_get checks the URL, sets up a curl handle and runs it to the end on the calling
 * thread; meanwhile curl calls write_body for data and on_progress for time and cancellation. Both
 * callbacks share one Transfer, where they note why they stopped the download, and https_get reads
 * those notes before it looks at curl's own code. The caller's on_chunk sees bytes before the
 * outcome is known, so they count only once https_get has succeeded.
 */
#include "updater/https_fetch.hpp"

#include "core/os_error.hpp"
#include "net/curl.hpp"

#include <algorithm>
#include <cctype>

namespace orvanta::updater {

namespace {

// "60 seconds", or in whole minutes from two minutes on.
std::string duration_text(std::chrono::seconds duration)
{
    auto const seconds = duration.count();
    if (seconds < 120)
        return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    // Rounds up, so the text does not understate the limit: 120 seconds gives "2 minutes", 121
    // gives "3 minutes".
    return std::to_string((seconds + 59) / 60) + " minutes";
}

// The state of one https_get call, reached by curl's callbacks through their user pointer. It
// borrows the handle, options and callbacks, which must outlive the transfer. `began` is set on
// construction, so the bound also covers name lookup and connecting.
struct Transfer {
    CURL* handle = nullptr;
    FetchOptions const* options = nullptr;
    FetchCallbacks const* callbacks = nullptr;
    std::string body;
    bool started = false;
    bool too_large = false;
    bool callback_failed = false;
    std::string callback_error;
    std::chrono::steady_clock::time_point const began = std::chrono::steady_clock::now();
    bool cancelled = false;
    std::chrono::seconds overran{0}; // the bound the transfer went past, zero while it keeps to it

    // A null `cancel` means the transfer cannot be cancelled.
    bool cancel_requested() const { return options->cancel != nullptr && options->cancel->load(); }

    // Whether the transfer may go on, `length` being the announced length (0 when none was) and
    // `received` the body's bytes so far.
    bool keep_going(std::uint64_t length, std::uint64_t received)
    {
        // Asked before the time bound, so a transfer that is both cancelled and late is reported
        // as cancelled.
        if (cancel_requested()) {
            cancelled = true;
            return false;
        }
        // Without an announced length the bound grows as bytes arrive. With a total_timeout of 60
        // s and a size_rate of 1000, 50000 bytes received allow 110 s in all. A bound of zero
        // means no limit.
        auto const bound = transfer_bound(*options, length > 0 ? length : received);
        if (bound.count() > 0 && std::chrono::steady_clock::now() - began > bound) {
            overran = bound;
            return false;
        }
        return true;
    }

    // Reports the start to the caller once, with the length if the server announced one. It runs
    // at the first accepted chunk, or after the transfer when the body was empty, so a connection
    // that fails before any data reports no start.
    void start()
    {
        if (started)
            return;
        started = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
            length = -1;
        if (callbacks->on_started)
            callbacks->on_started(length >= 0
                                      ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                      : std::nullopt);
    }
};

// Takes each piece of the body from curl. Returning CURL_WRITEFUNC_ERROR ends the transfer, and
// the flag set beforehand tells https_get the reason. Exceptions from the caller's callbacks are
// caught here because they must not pass through curl's C code.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) noexcept
{
    auto& transfer = *static_cast<Transfer*>(user);
    std::size_t const length = size * count;
    try {
        if (transfer.options->max_bytes != 0) {
            curl_off_t announced = -1;
            if (curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) !=
                CURLE_OK)
                announced = -1;
            // An announced length over the limit stops the transfer at its first chunk. The
            // running sum catches a server that announced none: with a limit of 1000 and 900 bytes
            // held, a chunk of 101 is refused before it is stored.
            if ((announced > 0 && static_cast<std::uint64_t>(announced) > transfer.options->max_bytes) ||
                transfer.body.size() + length > transfer.options->max_bytes) {
                transfer.too_large = true;
                return CURL_WRITEFUNC_ERROR;
            }
        }
        // Checked here as well as in on_progress, so that no further chunk reaches the caller once
        // a cancel is seen.
        if (transfer.cancel_requested()) {
            transfer.cancelled = true;
            return CURL_WRITEFUNC_ERROR;
        }
        transfer.start();
        transfer.body.append(data, length);
        if (transfer.callbacks->on_chunk)
            transfer.callbacks->on_chunk(std::span<char const>(data, length));
        return length;
    } catch (std::exception const& error) {
        transfer.callback_failed = true;
        transfer.callback_error = error.what();
    } catch (...) {
        transfer.callback_failed = true;
    }
    return CURL_WRITEFUNC_ERROR;
}

// Called by curl while a transfer runs, at least once a second even when nothing arrives.
int on_progress(void* user, curl_off_t download_total, curl_off_t download_now, curl_off_t,
                curl_off_t) noexcept
{
    auto& transfer = *static_cast<Transfer*>(user);
    // Curl's zero for an unknown total stays 0, which keep_going reads as "not announced";
    // negative values become 0 too, rather than huge unsigned ones.
    auto const count = [](curl_off_t value) { return value > 0 ? static_cast<std::uint64_t>(value) : 0; };
    // A non-zero return makes curl abort the transfer.
    return transfer.keep_going(count(download_total), count(download_now)) ? 0 : 1;
}

// Whether a TLS handshake failed because the other end does not speak TLS at all (a plain HTTP server on
// the port): the TLS library then meets a record that is no TLS record.
bool answer_was_not_tls(std::string const& detail)
{
    // A plain-text reply is parsed as a TLS record header, so its letters show up as an impossible
    // version or length. The wording differs between TLS libraries, hence several fragments.
    for (std::string_view const sign : {"wrong version number", "packet length too long",
                                        "unexpected TLS packet", "record layer failure"}) {
        if (detail.find(sign) != std::string::npos)
            return true;
    }
    return false;
}

// The failure of a transfer in the user's words, from curl's code (and the system's error number
// where curl kept one); curl's own text goes to the detail.
Error transfer_error(CURL* handle, CURLcode code, char const* detail_buffer, Transfer const& transfer)
{
    // Curl fills the buffer only for some failures; an empty one falls back to the general text
    // for the code.
    std::string detail = detail_buffer[0] != '\0' ? std::string(detail_buffer) : curl_easy_strerror(code);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r'))
        detail.pop_back();
    detail = "curl error " + std::to_string(static_cast<int>(code)) + ": " + detail;
    auto const& options = *transfer.options;
    switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        // Cuts off the prefix added above. The first ": " is the one after the number, so "curl
        // error 60: certificate has expired" leaves "certificate has expired".
        return make_error("The update server's certificate could not be verified: " +
                              detail.substr(detail.find(": ") + 2),
                          detail);
    case CURLE_SSL_CONNECT_ERROR:
        if (answer_was_not_tls(detail))
            return make_error("The update server did not answer in TLS: something other than a secure "
                              "(HTTPS) server answers at its address.",
                              detail);
        return make_error("No secure connection to the update server could be made.", detail);
    // https_get has already checked the first URL's scheme, so this is mainly a redirect that
    // leads away from HTTPS.
    case CURLE_UNSUPPORTED_PROTOCOL:
        return make_error("Updates are only downloaded over HTTPS.", detail);
    case CURLE_TOO_MANY_REDIRECTS:
        return make_error("The update server redirected too many times.", detail);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return make_error("The update server's name could not be looked up: no name server answered, or "
                          "the name is unknown.",
                          detail);
    case CURLE_COULDNT_CONNECT: {
        long os_error = 0;
        (void)curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_error);
        // Zero means curl kept no system error, and the sentence then ends without a reason.
        return make_error("The update server could not be reached" +
                              (os_error != 0 ? ": " + os_error_text(static_cast<int>(os_error)) : "") + ".",
                          detail);
    }
    case CURLE_OPERATION_TIMEDOUT: {
        // Before the secure connection stood, the connect time-out; after it, the stall limit.
        curl_off_t connected = 0;
        (void)curl_easy_getinfo(handle, CURLINFO_APPCONNECT_TIME_T, &connected);
        // The time stays zero until the TLS handshake is complete, so it tells which of the two
        // limits ran out.
        if (connected == 0)
            return make_error("The update server did not answer within " +
                                  duration_text(options.connect_timeout) + ".",
                              detail);
        return make_error("The update server stopped answering: less than " +
                              std::to_string(options.stall_rate) + " bytes a second arrived for " +
                              duration_text(options.stall_timeout) + ".",
                          detail);
    }
    case CURLE_GOT_NOTHING:
        return make_error("The update server closed the connection without answering.", detail);
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return make_error("The connection to the update server broke off before everything had arrived.",
                          detail);
    default:
        return make_error("Could not reach the update server: " + detail, detail);
    }
}

} // namespace

// The time a transfer of `length` bytes may take: the fixed part plus one second for each
// size_rate bytes, rounded up. At a size_rate of 1000, 2001 bytes add 3 seconds. A size_rate of
// zero leaves the fixed part alone and also avoids dividing by zero.
std::chrono::seconds transfer_bound(FetchOptions const& options, std::uint64_t length)
{
    auto bound = options.total_timeout;
    if (options.size_rate > 0)
        bound += std::chrono::seconds((length + options.size_rate - 1) / options.size_rate);
    return bound;
}

bool is_https_url(std::string_view url)
{
    constexpr std::string_view scheme = "https://";
    return url.size() > scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), url.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// Blocks until the transfer ends, and calls the callbacks on the calling thread. Success means a
// 2xx status with the whole body in the response, even when on_chunk has already been given the
// same bytes.
Result<FetchResponse> https_get(std::string const& url, FetchOptions const& options,
                                FetchCallbacks const& callbacks)
{
    if (!is_https_url(url))
        return make_error("Updates are only downloaded over HTTPS.", "refused a URL that is not https");
    if (!net::curl_ready())
        return make_error("The network library could not be initialised.");

    auto easy = net::new_curl_easy();
    if (!easy)
        return make_error("The network library could not be initialised.", "curl_easy_init failed");
    CURL* const handle = easy.get();

    Transfer transfer;
    transfer.handle = handle;
    transfer.options = &options;
    transfer.callbacks = &callbacks;
    char detail[CURL_ERROR_SIZE] = {};

    bool set_ok = true;
    // Curl reads its option through C varargs, so each value must already have the exact type it
    // expects; that is why the numbers below are long. One refused option is remembered, and the
    // check after the last one then prevents the request.
    auto const set = [&](CURLoption option, auto value) {
        if (curl_easy_setopt(handle, option, value) != CURLE_OK)
            set_ok = false;
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_ERRORBUFFER, detail);
    set(CURLOPT_NOSIGNAL, 1L);
    // HTTPS on the first request and on every redirect; plain HTTP is never spoken.
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 5L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // Without a file, curl's default certificate store stays in use.
    if (!options.ca_file.empty())
        set(CURLOPT_CAINFO, options.ca_file.c_str());
    if (!options.user_agent.empty())
        set(CURLOPT_USERAGENT, options.user_agent.c_str());
    set(CURLOPT_FAILONERROR, 1L);
    set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
    set(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(std::max<std::uint32_t>(options.stall_rate, 1)));
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
    // The whole bound and a cancel are watched here, since the bound grows with the announced length.
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &on_progress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
    // Lets curl refuse an announced size before the body arrives; write_body still counts the
    // bytes for a server that announces none.
    if (options.max_bytes != 0)
        set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
    set(CURLOPT_WRITEFUNCTION, &write_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    if (!set_ok)
        return make_error("The network library could not be initialised.", "curl_easy_setopt failed");

    CURLcode const code = curl_easy_perform(handle);
    // A stop from a callback reaches curl as a general write or abort error, so the flags must be
    // read before `code` or the real reason would be lost.
    if (transfer.cancelled)
        return make_error(cancelled_text, cancelled_text);
    if (transfer.overran.count() > 0)
        return make_error("The update server did not send everything within " +
                              duration_text(transfer.overran) + ".",
                          "over the transfer's bound");
    if (transfer.callback_failed)
        return make_error("The download was stopped.", transfer.callback_error);
    // Either write_body noticed the excess, or curl did from the announced length.
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED)
        return make_error("The update is larger than the program accepts.");
    // CURLOPT_FAILONERROR turns statuses of 400 and above into this code.
    if (code == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        return make_error("The update server answered with HTTP status " + std::to_string(status) + ".");
    }
    if (code != CURLE_OK)
        return transfer_error(handle, code, detail, transfer);

    FetchResponse response;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    // Catches what curl counts as success but is no download, such as a 304 or a redirect without
    // a target.
    if (response.status < 200 || response.status > 299)
        return make_error("The update server answered with HTTP status " + std::to_string(response.status) +
                          ".");
    // An empty body never reached write_body, so the start is reported here; after any chunk this
    // does nothing.
    transfer.start();
    response.body = std::move(transfer.body);
    return response;
}

} // namespace orvanta::updater
