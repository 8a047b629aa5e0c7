/*
 * Formats each event on the calling thread and puts the line in a bounded queue, which one worker
 * thread drains into the daily file. Both sides meet in State under one mutex: an accepted line
 * raises queued_total, the worker raises written_total after the append, and a flush waits for the
 * second count to reach the first. Without a file there is no worker, and each call writes its
 * line to stderr_fd itself. Destruction sets stopping and joins the worker, which empties the
 * queue before it returns.
 */
#include "logging/log_sink.hpp"

#include "core/data_folder.hpp"
#include "core/file_io.hpp"
#include "logging/daily_file.hpp"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace orvanta {
namespace {

struct QueuedLine {
    std::chrono::system_clock::time_point when;
    std::string text;
};

} // namespace

struct LogSink::State {
    LogClock clock;
    int stderr_fd = STDERR_FILENO;
    std::size_t capacity = log_queue_capacity;
    std::optional<DailyLogFile> file; // empty: lines go straight to stderr_fd

    std::mutex stderr_mutex; // keeps lines from different threads whole on standard error

    // Guards the queue, the counters and both flags. `file` is not under it: the constructor
    // settles it, and from then on only the worker appends.
    std::mutex mutex;
    std::condition_variable wake_worker;
    std::condition_variable line_written;
    std::deque<QueuedLine> queue;
    std::uint64_t queued_total = 0;  // lines accepted into the queue so far
    std::uint64_t written_total = 0; // of those, lines the worker has finished writing
    // Lines refused because the queue was full. They are not part of queued_total, so a flush does
    // not wait for them.
    std::uint64_t dropped = 0;
    bool paused = false;
    bool stopping = false;
    std::thread worker;

    void run_worker()
    {
        std::deque<QueuedLine> batch;
        std::unique_lock lock(mutex);
        for (;;) {
            // Stopping overrides a pause, and without stopping the queue must hold something, so
            // an empty queue after this wait can only mean the end.
            wake_worker.wait(lock, [this] { return stopping || (!paused && !queue.empty()); });
            if (queue.empty())
                return; // stopping, nothing left
            // Takes the whole queue at once, so the slow appends run without the lock. The
            // capacity then counts only lines not yet taken; a full batch may be in progress
            // beside a full queue.
            batch.swap(queue);
            lock.unlock();
            for (auto const& line : batch)
                file->append(line.when, line.text);
            auto const count = batch.size();
            batch.clear();
            lock.lock();
            // Counted only after the appends: during a batch the queue can be empty while its
            // lines are still unwritten, so a flush compares counters instead of looking at the
            // queue.
            written_total += count;
            line_written.notify_all();
        }
    }

    bool wait_for_written(std::unique_lock<std::mutex>& lock,
                          std::optional<std::chrono::milliseconds> timeout)
    {
        // Fixed at the call, so later lines do not prolong the wait: with 10 queued and 7 written
        // it ends at 10, even if 15 are queued by then.
        auto const target = queued_total;
        auto const done = [this, target] { return written_total >= target; };
        if (!timeout) {
            line_written.wait(lock, done);
            return true;
        }
        return line_written.wait_for(lock, *timeout, done);
    }
};

LogSink::LogSink(LogSinkOptions options) : state_(std::make_unique<State>())
{
    auto& s = *state_;
    s.clock =
        options.clock ? std::move(options.clock) : LogClock([] { return std::chrono::system_clock::now(); });
    s.stderr_fd = options.stderr_fd;
    s.capacity = options.queue_capacity;

    // A failure here is only a warning; opening the file is still tried and decides where lines
    // go.
    if (auto made = create_private_directories(options.folder); !made.ok()) {
        (void)write_all(s.stderr_fd, "Warning: could not create log directory " + options.folder.string() +
                                         ": " + made.error().message + "\n");
    }
    auto file = DailyLogFile::open(options.folder, s.clock());
    std::string failure;
    if (file.ok()) {
        s.file.emplace(std::move(file).value());
        try {
            s.worker = std::thread([&s] { s.run_worker(); });
        } catch (std::system_error const& e) {
            // With no worker nothing would drain the queue, so the file is given up and write()
            // takes the direct path.
            s.file.reset();
            failure = std::string("could not start the log writer thread: ") + e.what();
        }
    } else {
        failure = file.error().message;
    }
    if (!s.file)
        (void)write_all(s.stderr_fd,
                        "Warning: could not initialize file logging: " + failure + ". Logging to stderr.\n");
}

LogSink::~LogSink()
{
    auto& s = *state_;
    if (!s.worker.joinable())
        return;
    {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
        s.paused = false;
    }
    s.wake_worker.notify_one();
    s.worker.join();
}

void LogSink::write(LogLevel level, std::string_view target, std::string_view message,
                    std::span<LogField const> fields)
{
    auto& s = *state_;
    // Read once, so the time in the text and the time handed to the daily file agree.
    auto const when = s.clock();
    std::string line = format_log_line(when, level, target, message, fields);
    if (!s.file) {
        std::lock_guard lock(s.stderr_mutex);
        (void)write_all(s.stderr_fd, line); // there is nowhere left to report a failing log write
        return;
    }
    {
        std::lock_guard lock(s.mutex);
        if (s.queue.size() >= s.capacity) {
            ++s.dropped;
            return;
        }
        s.queue.push_back(QueuedLine{when, std::move(line)});
        ++s.queued_total;
    }
    s.wake_worker.notify_one();
}

void LogSink::flush()
{
    auto& s = *state_;
    if (!s.file)
        return;
    std::unique_lock lock(s.mutex);
    (void)s.wait_for_written(lock, std::nullopt);
}

bool LogSink::flush_for(std::chrono::milliseconds timeout)
{
    auto& s = *state_;
    if (!s.file)
        return true;
    std::unique_lock lock(s.mutex);
    return s.wait_for_written(lock, timeout);
}

bool LogSink::writes_to_file() const
{
    return state_->file.has_value();
}

std::uint64_t LogSink::dropped_lines() const
{
    std::lock_guard lock(state_->mutex);
    return state_->dropped;
}

void LogSink::pause_worker()
{
    std::lock_guard lock(state_->mutex);
    state_->paused = true;
}

void LogSink::resume_worker()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->paused = false;
    }
    state_->wake_worker.notify_one();
}

} // namespace orvanta
