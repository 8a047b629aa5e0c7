#pragma once

#include "core/file_io.hpp"
#include "core/result.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvanta {

inline constexpr char const* log_file_prefix = "orvanta-report.log";

// "orvanta-report.log.YYYY-MM-DD" for the UTC date of `when`.
std::string daily_log_file_name(std::chrono::system_clock::time_point when);

// Appends lines to the file of one UTC day and moves on to the next day's file with the first line
// stamped at or after UTC midnight. It never deletes a file. The file is chosen by each line's own time
// stamp, so a line always lands in the file of the date it shows, however long it waited in a queue; a
// clock set back keeps the current file rather than reopening an older one.
class DailyLogFile {
public:
    // Creates the folder if it can (0700) and opens today's file for appending (created 0600). The
    // error text names the file and gives the operating system's reason.
    static Result<DailyLogFile> open(std::filesystem::path folder, std::chrono::system_clock::time_point now);

    DailyLogFile(DailyLogFile&& other) noexcept = default;
    DailyLogFile& operator=(DailyLogFile&& other) noexcept = default;
    DailyLogFile(DailyLogFile const&) = delete;
    DailyLogFile& operator=(DailyLogFile const&) = delete;

    // Write errors are dropped: there is nowhere left to report them.
    void append(std::chrono::system_clock::time_point when, std::string_view line);

private:
    DailyLogFile(std::filesystem::path folder, FileDescriptor file, std::chrono::sys_days day);

    std::filesystem::path folder_;
    FileDescriptor file_;
    std::chrono::sys_days next_day_{};
};

} // namespace orvanta
