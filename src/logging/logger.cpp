#include "logging/logger.hpp"

#include "core/data_folder.hpp"
#include "core/panic.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace orvanta {
namespace {

using namespace std::chrono_literals;

// The filter as the lowest level that passes; "nothing installed" lets nothing through, which is what
// makes events before init_logging free.
constexpr int nothing_passes = static_cast<int>(LogLevel::Error) + 1;
std::atomic<int> lowest_passing_level{nothing_passes};
std::atomic<bool> debug_mode{false};

// A crash or exit must still be able to flush, so neither the hook nor an exit handler may wait forever
// on a disk that has stopped answering.
constexpr auto last_words_timeout = 5000ms;

int lowest_level_for(bool debug)
{
    return static_cast<int>(debug ? LogLevel::Debug : LogLevel::Info);
}

struct InstalledSink {
    std::shared_mutex mutex;
    std::shared_ptr<LogSink> sink;
};

// Never destroyed: other threads may still log while the process exits.
InstalledSink& installed()
{
    static auto* slot = new InstalledSink;
    return *slot;
}

std::shared_ptr<LogSink> current_sink()
{
    auto& slot = installed();
    std::shared_lock lock(slot.mutex);
    return slot.sink;
}

void flush_before_exit()
{
    if (auto sink = current_sink())
        (void)sink->flush_for(last_words_timeout);
}

struct PlainLogFile {
    std::filesystem::path path;
    struct timespec modified {};
};

bool newer(PlainLogFile const& a, PlainLogFile const& b)
{
    if (a.modified.tv_sec != b.modified.tv_sec)
        return a.modified.tv_sec > b.modified.tv_sec;
    return a.modified.tv_nsec > b.modified.tv_nsec;
}

// The text after the file name's last dot; a leading dot alone (".log") does not start an extension.
bool has_plain_log_extension(std::string const& name)
{
    auto const dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "log") == 0;
}

} // namespace

bool log_enabled(LogLevel level) noexcept
{
    return level != LogLevel::Trace &&
           static_cast<int>(level) >= lowest_passing_level.load(std::memory_order_relaxed);
}

void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields) noexcept
{
    if (!log_enabled(level))
        return;
    try {
        if (auto sink = current_sink())
            sink->write(level, target, message, std::span<LogField const>(fields.begin(), fields.size()));
    } catch (...) {
        // Out of memory while formatting: the line is lost, the caller goes on.
    }
}

std::shared_ptr<LogSink> install_log_sink(std::shared_ptr<LogSink> sink)
{
    auto& slot = installed();
    std::unique_lock lock(slot.mutex);
    lowest_passing_level.store(sink ? lowest_level_for(false) : nothing_passes);
    std::swap(slot.sink, sink);
    return sink;
}

std::filesystem::path log_dir()
{
    return app_data_folder() / "logs";
}

void init_logging()
{
    if (current_sink())
        panic("logging has already been initialised");
    LogSinkOptions options;
    options.folder = log_dir();
    install_log_sink(std::make_shared<LogSink>(std::move(options)));
    install_fatal_error_hook();
    std::atexit(flush_before_exit);
}

void set_log_debug(bool enabled)
{
    debug_mode.store(enabled);
    int current = lowest_passing_level.load();
    while (current != nothing_passes &&
           !lowest_passing_level.compare_exchange_weak(current, lowest_level_for(enabled))) {
    }
    if (enabled)
        log_event(LogLevel::Info, target_logging, "Debug mode ENABLED — log level set to DEBUG");
}

bool log_debug_mode()
{
    return debug_mode.load();
}

void flush_logs()
{
    if (auto sink = current_sink())
        sink->flush();
}

void install_fatal_error_hook()
{
    PanicHook previous = take_panic_hook();
    set_panic_hook([previous = std::move(previous)](PanicInfo const& info) {
        std::string message = "PANIC: ";
        message += info.payload ? *info.payload : std::string("unknown panic");
        log_event(LogLevel::Error, target_logging, message,
                  {field("panic", true), display_field("location", info.location)});
        // The previous hook may end the process; the line has to be in the file by then.
        if (auto sink = current_sink())
            (void)sink->flush_for(last_words_timeout);
        if (previous)
            previous(info);
    });
}

void cleanup_old_logs()
{
    prune_plain_log_files(log_dir());
}

void prune_plain_log_files(std::filesystem::path const& folder, std::size_t keep)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return;
    std::vector<PlainLogFile> selected;
    for (auto end = std::filesystem::directory_iterator(); entries != end; entries.increment(error)) {
        if (error)
            break;
        auto const& path = entries->path();
        if (!has_plain_log_extension(path.filename().string()))
            continue;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0)
            continue;
        selected.push_back(PlainLogFile{path, info.st_mtim});
    }
    // Stable, so files with the same time keep the order of the listing.
    std::stable_sort(selected.begin(), selected.end(), newer);
    for (std::size_t i = keep; i < selected.size(); ++i)
        (void)::unlink(selected[i].path.c_str());
}

} // namespace orvanta
