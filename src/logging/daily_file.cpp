#include "logging/daily_file.hpp"

#include "core/data_folder.hpp"
#include "core/os_error.hpp"
#include "core/timestamp.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

namespace orvanta {
namespace {

Result<FileDescriptor> open_for_append(std::filesystem::path const& path)
{
    // Only a regular file: a named pipe put in its place would block start-up for good.
    auto opened = open_regular_file_for_append(path, 0600);
    if (!opened)
        return Error("could not open log file " + path.string() + ": " + opened.error().message);
    FileDescriptor file = std::move(opened).value();
    // A file left behind with wider permissions is narrowed; the log may hold names and paths.
    (void)::fchmod(file.get(), 0600);
    return file;
}

} // namespace

std::string daily_log_file_name(std::chrono::system_clock::time_point when)
{
    return std::string(log_file_prefix) + "." + format_utc_date(when);
}

Result<DailyLogFile> DailyLogFile::open(std::filesystem::path folder,
                                        std::chrono::system_clock::time_point now)
{
    // Whoever set up logging has already reported a folder that could not be made; opening the file
    // below then fails with the reason that matters.
    (void)create_private_directories(folder);
    auto file = TRY(open_for_append(folder / daily_log_file_name(now)));
    return DailyLogFile(std::move(folder), std::move(file), std::chrono::floor<std::chrono::days>(now));
}

DailyLogFile::DailyLogFile(std::filesystem::path folder, FileDescriptor file, std::chrono::sys_days day)
    : folder_(std::move(folder)), file_(std::move(file)), next_day_(day + std::chrono::days{1})
{
}

void DailyLogFile::append(std::chrono::system_clock::time_point when, std::string_view line)
{
    if (when >= next_day_) {
        // If the new day's file cannot be opened the line goes to the old one; the next line tries again.
        auto next = open_for_append(folder_ / daily_log_file_name(when));
        if (next.ok()) {
            file_ = std::move(next).value();
            next_day_ = std::chrono::floor<std::chrono::days>(when) + std::chrono::days{1};
        }
    }
    // Write errors are dropped: there is nowhere left to report them.
    (void)write_all(file_.get(), line);
}

} // namespace orvanta
