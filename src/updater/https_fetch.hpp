#pragma once

#include "core/result.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace orvanta::updater {

struct FetchOptions {
    // Extra trust anchors, replacing the system's store (tests use a throw-away CA). Empty: the system's.
    std::filesystem::path ca_file;
    std::string user_agent;
    std::chrono::seconds connect_timeout{30};
    // A transfer that moves less than stall_rate bytes a second for stall_timeout has stopped: the
    // server no longer answers.
    std::uint32_t stall_rate = 512;
    std::chrono::seconds stall_timeout{30};
    // The bound of the whole transfer, connecting included: total_timeout, and with a size_rate the
    // time the body takes at that many bytes a second (the announced length, or without one what has
    // arrived so far). 0 and 0: no bound.
    std::chrono::seconds total_timeout{0};
    std::uint32_t size_rate = 0;
    std::uint64_t max_bytes = 0;
    // Set from another thread to stop the transfer; it then fails with cancelled_text.
    std::atomic<bool> const* cancel = nullptr;
};

// The bound of a transfer under `options` whose body is `length` bytes long; zero when it has none.
std::chrono::seconds transfer_bound(FetchOptions const& options, std::uint64_t length);

// What a cancelled transfer fails with (its detail; the caller says what was cancelled).
inline constexpr char const* cancelled_text = "cancelled";

struct FetchCallbacks {
    // Once, before the first chunk (or at the end when the body is empty), with the announced length.
    std::function<void(std::optional<std::uint64_t> content_length)> on_started;
    // For every piece of the body as it arrives.
    std::function<void(std::span<char const> chunk)> on_chunk;
};

struct FetchResponse {
    long status = 0;
    std::string body;
};

// GET over HTTPS only, redirects included, with the peer's certificate and host name verified.
// Any status outside 200-299 is an error. The body is collected in memory, up to max_bytes.
Result<FetchResponse> https_get(std::string const& url, FetchOptions const& options,
                                FetchCallbacks const& callbacks = {});

// True when the URL's scheme is "https" (in any case).
bool is_https_url(std::string_view url);

} // namespace orvanta::updater
