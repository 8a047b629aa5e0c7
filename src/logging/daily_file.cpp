#include "logging/daily_file.hpp"

#include "core/data_folder.hpp"
#include "core/os_error.hpp"
#include "core/timestamp.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orvanta {
namespace {

Result<int> open_for_append(std::filesystem::path const& path)
{
    int const fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Error("could not open log file " + path.string() + ": " + os_error_text(errno));
    // A file left behind with wider permissions is narrowed; the log may hold names and paths.
    (void)::fchmod(fd, 0600);
    return fd;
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
    auto fd = open_for_append(folder / daily_log_file_name(now));
    if (!fd.ok())
        return fd.release_error();
    return DailyLogFile(std::move(folder), fd.value(), std::chrono::floor<std::chrono::days>(now));
}

DailyLogFile::DailyLogFile(std::filesystem::path folder, int fd, std::chrono::sys_days day)
    : folder_(std::move(folder)), fd_(fd), next_day_(day + std::chrono::days{1})
{
}

DailyLogFile::DailyLogFile(DailyLogFile&& other) noexcept
    : folder_(std::move(other.folder_)), fd_(std::exchange(other.fd_, -1)), next_day_(other.next_day_)
{
}

DailyLogFile& DailyLogFile::operator=(DailyLogFile&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        folder_ = std::move(other.folder_);
        fd_ = std::exchange(other.fd_, -1);
        next_day_ = other.next_day_;
    }
    return *this;
}

DailyLogFile::~DailyLogFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void DailyLogFile::append(std::chrono::system_clock::time_point when, std::string_view line)
{
    if (when >= next_day_) {
        // If the new day's file cannot be opened the line goes to the old one; the next line tries again.
        auto next = open_for_append(folder_ / daily_log_file_name(when));
        if (next.ok()) {
            ::close(fd_);
            fd_ = next.value();
            next_day_ = std::chrono::floor<std::chrono::days>(when) + std::chrono::days{1};
        }
    }
    write_all(fd_, line);
}

void write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t const written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace orvanta
