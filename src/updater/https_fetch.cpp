#include "updater/https_fetch.hpp"

#include "net/curl.hpp"

#include <algorithm>
#include <cctype>

namespace orvanta::updater {

namespace {

struct Transfer {
    CURL* handle = nullptr;
    FetchOptions const* options = nullptr;
    FetchCallbacks const* callbacks = nullptr;
    std::string body;
    bool started = false;
    bool too_large = false;
    bool callback_failed = false;
    std::string callback_error;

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
            if ((announced > 0 && static_cast<std::uint64_t>(announced) > transfer.options->max_bytes) ||
                transfer.body.size() + length > transfer.options->max_bytes) {
                transfer.too_large = true;
                return CURL_WRITEFUNC_ERROR;
            }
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

Error transfer_error(CURLcode code, char const* detail_buffer)
{
    std::string detail = detail_buffer[0] != '\0' ? std::string(detail_buffer) : curl_easy_strerror(code);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r'))
        detail.pop_back();
    switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return make_error("The update server's certificate could not be verified: " + detail, detail);
    case CURLE_SSL_CONNECT_ERROR:
        return make_error("No secure connection to the update server could be made: " + detail, detail);
    case CURLE_UNSUPPORTED_PROTOCOL:
        return make_error("Updates are only downloaded over HTTPS.", detail);
    case CURLE_TOO_MANY_REDIRECTS:
        return make_error("The update server redirected too many times.", detail);
    case CURLE_OPERATION_TIMEDOUT:
        return make_error("The update server did not answer in time.", detail);
    default:
        return make_error("Could not reach the update server: " + detail, detail);
    }
}

} // namespace

bool is_https_url(std::string_view url)
{
    constexpr std::string_view scheme = "https://";
    return url.size() > scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), url.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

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
    if (!options.ca_file.empty())
        set(CURLOPT_CAINFO, options.ca_file.c_str());
    if (!options.user_agent.empty())
        set(CURLOPT_USERAGENT, options.user_agent.c_str());
    set(CURLOPT_FAILONERROR, 1L);
    set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
    set(CURLOPT_TIMEOUT, static_cast<long>(options.total_timeout.count()));
    if (options.max_bytes != 0)
        set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
    set(CURLOPT_WRITEFUNCTION, &write_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    if (!set_ok)
        return make_error("The network library could not be initialised.", "curl_easy_setopt failed");

    CURLcode const code = curl_easy_perform(handle);
    if (transfer.callback_failed)
        return make_error("The download was stopped.", transfer.callback_error);
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED)
        return make_error("The update is larger than the program accepts.");
    if (code == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        return make_error("The update server answered with HTTP status " + std::to_string(status) + ".");
    }
    if (code != CURLE_OK)
        return transfer_error(code, detail);

    FetchResponse response;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    if (response.status < 200 || response.status > 299)
        return make_error("The update server answered with HTTP status " + std::to_string(response.status) +
                          ".");
    transfer.start();
    response.body = std::move(transfer.body);
    return response;
}

} // namespace orvanta::updater
