#pragma once

#include "logging/log_line.hpp"
#include "logging/log_sink.hpp"

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string_view>

namespace orvanta {

inline constexpr char const* target_lib = "orvanta_report_lib";
inline constexpr char const* target_logging = "orvanta_report_lib::logging";
inline constexpr char const* target_settings = "orvanta_report_lib::commands::settings";

// How many plain ".log" files start-up keeps in the log folder.
inline constexpr std::size_t kept_plain_log_files = 5;

// Logs one event through the process-wide sink. Before a sink is installed events are discarded.
// Never throws.
void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields = {}) noexcept;

// True when an event at `level` would be written now: one atomic load, so callers can skip building
// an expensive message. Trace never passes.
bool log_enabled(LogLevel level) noexcept;

// The data folder's "logs" folder, computed afresh on every call.
std::filesystem::path log_dir();

// Sets up the daily log files in log_dir() (or standard error when they cannot be opened) with the filter
// at "info", and installs the fatal-error hook. Problems are only reported as warnings on standard error.
// Calling it a second time is an unrecoverable error.
void init_logging();

// Deletes the plain ".log" files of log_dir() beyond the five most recently modified. The daily files
// end in their date and are never touched. Silent about every failure.
void cleanup_old_logs();
void prune_plain_log_files(std::filesystem::path const& folder, std::size_t keep = kept_plain_log_files);

// Switches the filter between "debug" and "info" for every thread at once and records the flag; a switch
// before any sink is installed only records it. Enabling always logs a notice line.
void set_log_debug(bool enabled);
bool log_debug_mode();

// Waits until every event logged so far is in the file (nothing to wait for on standard error).
void flush_logs();

// Puts the hook for unrecoverable errors in place, keeping the previous hook inside it: the error is
// logged and flushed before the previous hook runs.
void install_fatal_error_hook();

// Makes `sink` the process-wide destination with a fresh "info" filter, or with nullptr discards events
// again; answers the sink it replaced. init_logging uses it, and tests use it to log into a folder of
// their own.
std::shared_ptr<LogSink> install_log_sink(std::shared_ptr<LogSink> sink);

} // namespace orvanta
