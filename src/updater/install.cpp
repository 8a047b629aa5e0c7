#include "updater/install.hpp"

#include "core/os_error.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanta::updater {

namespace {

constexpr std::string_view deleted_suffix = " (deleted)";

Error install_error(std::string const& step, int error_number)
{
    return make_error("The update could not be installed: " + os_error_text(error_number), step);
}

// The new program file beside the old one; removed again unless it was renamed into place.
class StagingFile {
public:
    explicit StagingFile(std::filesystem::path const& executable)
        : path_(
              (executable.parent_path() / ("." + executable.filename().string() + ".update-XXXXXX")).string())
    {
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
        open_error_ = fd_ < 0 ? errno : 0;
        created_ = fd_ >= 0;
    }
    StagingFile(StagingFile const&) = delete;
    StagingFile& operator=(StagingFile const&) = delete;
    ~StagingFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (created_ && !renamed_)
            ::unlink(path_.c_str());
    }

    int fd() const { return fd_; }
    int open_error() const { return open_error_; }
    std::string const& path() const { return path_; }

    Result<void> close()
    {
        int const fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            return install_error("close", errno);
        return {};
    }
    void mark_renamed() { renamed_ = true; }

private:
    std::string path_;
    int fd_ = -1;
    int open_error_ = 0;
    bool created_ = false;
    bool renamed_ = false;
};

Result<void> write_all(int fd, std::span<std::uint8_t const> content)
{
    while (!content.empty()) {
        ssize_t const written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return install_error("write", errno);
        }
        content = content.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

} // namespace

Result<std::filesystem::path> running_executable()
{
    std::error_code error;
    auto target = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return make_error("The program's own file could not be found: " + os_error_text(error),
                          "readlink /proc/self/exe");
    auto text = target.string();
    if (text.ends_with(deleted_suffix) && !std::filesystem::exists(target, error)) {
        text.resize(text.size() - deleted_suffix.size());
        target = text;
    }
    return target;
}

bool can_replace_executable(std::filesystem::path const& executable)
{
    struct stat info {};
    if (::stat(executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    auto folder = executable.parent_path();
    if (folder.empty())
        folder = ".";
    return ::faccessat(AT_FDCWD, executable.c_str(), W_OK, AT_EACCESS) == 0 &&
           ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

Result<void> replace_executable(std::filesystem::path const& executable,
                                std::span<std::uint8_t const> content)
{
    StagingFile staging(executable);
    if (staging.fd() < 0)
        return install_error("create the new file", staging.open_error());
    TRY(write_all(staging.fd(), content));
    if (::fsync(staging.fd()) != 0)
        return install_error("fsync", errno);
    if (::fchmod(staging.fd(), 0755) != 0)
        return install_error("chmod", errno);
    TRY(staging.close());
    if (::rename(staging.path().c_str(), executable.c_str()) != 0)
        return install_error("rename", errno);
    staging.mark_renamed();

    // Makes the rename itself durable. The new program is in place already, so a failure here is not
    // worth failing the update for.
    auto folder = executable.parent_path();
    if (folder.empty())
        folder = ".";
    int const folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd >= 0) {
        ::fsync(folder_fd);
        ::close(folder_fd);
    }
    return {};
}

} // namespace orvanta::updater
