#include "pdf/scratch.hpp"

#include "core/os_error.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace orvanta {
namespace {

constexpr std::string_view random_placeholder = "XXXXXX";

// Absolute, so that the path still names the same file for another program started elsewhere.
Result<std::filesystem::path> temporary_folder()
{
    std::error_code error;
    auto folder = std::filesystem::temp_directory_path(error);
    if (error)
        return Error(os_error_text(error));
    folder = std::filesystem::absolute(folder, error);
    if (error)
        return Error(os_error_text(error));
    return folder;
}

} // namespace

ScratchFile::ScratchFile(std::filesystem::path path, FileDescriptor file)
    : path_(std::move(path)), file_(std::move(file))
{
}

ScratchFile::ScratchFile(ScratchFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), file_(std::move(other.file_))
{
}

ScratchFile::~ScratchFile()
{
    if (!path_.empty())
        (void)::unlink(path_.c_str());
}

Result<ScratchFile> ScratchFile::create(std::string_view prefix, std::string_view suffix)
{
    auto const folder = TRY(temporary_folder());
    std::string name =
        (folder / (std::string(prefix) + std::string(random_placeholder) + std::string(suffix))).string();
    // mkstemps opens with O_EXCL and mode 0600.
    int const fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0)
        return Error(os_error_text(errno));
    return ScratchFile(std::filesystem::path(name), FileDescriptor(fd));
}

Result<void> ScratchFile::write(std::string_view bytes)
{
    if (!file_.is_open())
        return Error(os_error_text(EBADF));
    TRY(write_all(file_.get(), bytes));
    return file_.close();
}

ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

ScratchFolder::~ScratchFolder()
{
    if (path_.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

Result<ScratchFolder> ScratchFolder::create(std::string_view prefix)
{
    auto const folder = TRY(temporary_folder());
    std::string name = (folder / (std::string(prefix) + std::string(random_placeholder))).string();
    if (::mkdtemp(name.data()) == nullptr)
        return Error(os_error_text(errno));
    return ScratchFolder(std::filesystem::path(name));
}

} // namespace orvanta
