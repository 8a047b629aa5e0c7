#pragma once

#include "core/result.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvanta {

// Writes all of `data`, retrying after interruptions; gives up silently on a write error (there is
// nowhere left to report a failing log write).
void write_all(int fd, std::string_view data);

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

    DailyLogFile(DailyLogFile&& other) noexcept;
    DailyLogFile& operator=(DailyLogFile&& other) noexcept;
    DailyLogFile(DailyLogFile const&) = delete;
    DailyLogFile& operator=(DailyLogFile const&) = delete;
    ~DailyLogFile();

    // Write errors are dropped: there is nowhere left to report them.
    void append(std::chrono::system_clock::time_point when, std::string_view line);

private:
    DailyLogFile(std::filesystem::path folder, int fd, std::chrono::sys_days day);

    std::filesystem::path folder_;
    int fd_ = -1;
    std::chrono::sys_days next_day_{};
};

} // namespace orvanta
