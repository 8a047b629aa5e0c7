#include "pdf/scratch.hpp"

#include "core/os_error.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvanta {
namespace {

constexpr std::string_view random_placeholder = "XXXXXX";
// Every scratch folder's name starts so.
constexpr std::string_view scratch_name_start = "orvanta-";
// The lock inside each scratch folder, held by the process that made it.
constexpr char const* lock_name = ".orvanta-owner";
// The lock's name until it is held, so that no other process can take it first.
constexpr char const* new_lock_name = ".orvanta-owner.new";

// The system's temporary folder, absolute, so that the path still names the same file for another
// program started elsewhere.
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

// $XDG_RUNTIME_DIR when it is an absolute folder of this user that nobody else may enter.
std::optional<std::filesystem::path> private_runtime_folder()
{
    char const* const value = std::getenv("XDG_RUNTIME_DIR");
    if (value == nullptr || value[0] != '/')
        return std::nullopt;
    struct stat info {};
    if (::stat(value, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0)
        return std::nullopt;
    return std::filesystem::path(value);
}

// The folders a scratch folder may be made in, in the order they are tried.
std::vector<std::filesystem::path> scratch_bases()
{
    std::vector<std::filesystem::path> bases;
    if (auto temporary = temporary_folder())
        bases.push_back(std::move(temporary).value());
    if (auto runtime = private_runtime_folder())
        bases.push_back(std::move(*runtime));
    bases.emplace_back("/tmp");
    std::vector<std::filesystem::path> distinct;
    for (auto& base : bases)
        if (std::find(distinct.begin(), distinct.end(), base) == distinct.end())
            distinct.push_back(std::move(base));
    return distinct;
}

// The lock of a folder just made, held from before it can be seen under its name.
Result<FileDescriptor> hold_new_lock(std::filesystem::path const& folder)
{
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory.is_open())
        return Error(os_error_text(errno));
    FileDescriptor lock(
        ::openat(directory.get(), new_lock_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.is_open())
        return Error(os_error_text(errno));
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0 ||
        ::renameat(directory.get(), new_lock_name, directory.get(), lock_name) != 0)
        return Error(os_error_text(errno));
    return lock;
}

void remove_folder(std::filesystem::path const& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Whether `folder` (named `name`) is a scratch folder of this user whose owner has ended; its lock is then
// held (in `lock`) until it has been removed.
bool is_ended_scratch_folder(std::filesystem::path const& folder, std::string_view name, FileDescriptor& lock)
{
    if (!name.starts_with(scratch_name_start))
        return false;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    lock = FileDescriptor(::open((folder / lock_name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!lock.is_open() || ::fstat(lock.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // Taken only once the process that held it has ended: a lock goes with its last holder.
    return ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0;
}

} // namespace

ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), lock_(std::move(other.lock_))
{
}

ScratchFolder::~ScratchFolder()
{
    if (!path_.empty())
        remove_folder(path_);
    // The lock goes last (lock_ is closed after this body), so no other process takes the folder for an
    // ended one while it is being removed.
}

Result<ScratchFolder> ScratchFolder::create(std::string_view prefix, std::size_t longest_path)
{
    auto const name = std::string(prefix) + std::string(random_placeholder);
    std::optional<std::filesystem::path> chosen;
    for (auto const& base : scratch_bases()) {
        if (base.string().size() + 1 + name.size() <= longest_path) {
            chosen = base;
            break;
        }
    }
    if (!chosen)
        return Error("no temporary folder has a path short enough for the browser (" +
                     std::to_string(longest_path) + " characters)");
    std::string path = (*chosen / name).string();
    if (::mkdtemp(path.data()) == nullptr)
        return Error(os_error_text(errno));
    auto lock = hold_new_lock(path);
    if (!lock) {
        remove_folder(path);
        return lock.error();
    }
    return ScratchFolder(std::filesystem::path(path), std::move(lock).value());
}

Result<std::filesystem::path> ScratchFolder::write_file(std::string_view name, std::string_view bytes) const
{
    auto path = path_ / name;
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.is_open())
        return Error(os_error_text(errno));
    TRY(write_all(file.get(), bytes));
    TRY(file.close());
    return path;
}

std::size_t remove_ended_scratch_folders()
{
    std::size_t removed = 0;
    for (auto const& base : scratch_bases()) {
        std::error_code error;
        for (std::filesystem::directory_iterator entry(base, error), end; !error && entry != end;
             entry.increment(error)) {
            FileDescriptor lock;
            if (!is_ended_scratch_folder(entry->path(), entry->path().filename().string(), lock))
                continue;
            std::error_code failed;
            std::filesystem::remove_all(entry->path(), failed);
            if (!failed)
                ++removed;
        }
    }
    return removed;
}

} // namespace orvanta
