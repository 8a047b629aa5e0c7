#pragma once

#include "logging/log_line.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <unistd.h>

namespace orvanta {

using LogClock = std::function<std::chrono::system_clock::time_point()>;

inline constexpr std::size_t log_queue_capacity = 128'000;

struct LogSinkOptions {
    std::filesystem::path folder;
    std::size_t queue_capacity = log_queue_capacity;
    LogClock clock;                // empty: the system clock
    int stderr_fd = STDERR_FILENO; // the set-up warnings and, without a file, the lines themselves
};

// Where finished lines go: the daily files of one folder, written by a worker thread from a bounded
// queue, or standard error when no file could be opened. Logging threads only format and enqueue, and
// a line that finds the queue full is dropped rather than waited for, so logging never waits on the disk.
// The sink does no level filtering; that is the caller's business.
class LogSink {
public:
    // Never fails: problems are written to `stderr_fd` as warnings and the sink falls back to writing
    // there directly.
    explicit LogSink(LogSinkOptions options);
    ~LogSink(); // writes what is still queued, then stops the worker
    LogSink(LogSink const&) = delete;
    LogSink& operator=(LogSink const&) = delete;

    void write(LogLevel level, std::string_view target, std::string_view message,
               std::span<LogField const> fields);

    // Waits until every line queued before the call has been written to the file.
    void flush();
    // The same with a deadline; false when it ran out first.
    bool flush_for(std::chrono::milliseconds timeout);

    bool writes_to_file() const;
    std::uint64_t dropped_lines() const;

    // Holds the worker back so that the queue fills up; for tests of the full queue.
    void pause_worker();
    void resume_worker();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace orvanta
