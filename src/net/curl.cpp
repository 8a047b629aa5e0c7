/*
 * Runs libcurl's global set-up once per process, remembers its result and creates easy handles
 * only if it succeeded.
 */
#include "net/curl.hpp"

#include <mutex>

namespace orvanta::net {

bool curl_ready()
{
    static std::once_flag once;
    static CURLcode status = CURLE_OK;
    std::call_once(once, [] { status = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return status == CURLE_OK;
}

CurlEasy new_curl_easy()
{
    if (!curl_ready())
        return CurlEasy();
    return CurlEasy(curl_easy_init());
}

} // namespace orvanta::net
