#pragma once

// libcurl's process-wide set-up, done once for everything that talks over the network (the updater's
// HTTPS, the mail client's SMTP). curl_global_init is not safe to run twice or from two threads at
// once, so nothing else calls it.

#include <curl/curl.h>

#include <memory>

namespace orvanta::net {

// Runs curl_global_init(CURL_GLOBAL_DEFAULT) the first time any thread asks; every call answers that
// first outcome. False: libcurl cannot be used in this process.
bool curl_ready();

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

// A new easy handle, after the set-up; empty when either failed.
CurlEasy new_curl_easy();

} // namespace orvanta::net
