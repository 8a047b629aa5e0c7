#include "pdf/scratch.hpp"

#include "core/os_error.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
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
// In place of the lock where the file system refuses locks: the folder is then held by its maker's id.
constexpr char const* unlocked_name = ".orvanta-maker";
// How long a folder without a lock stays unchanged before it may be taken for an ended one: longer than
// any export runs.
constexpr std::chrono::hours unlocked_folder_age{1};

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

// The lock file of a folder just made, and whether its lock is held: from before it can be seen under its
// name, or never where the folder's file system refuses locks (EOPNOTSUPP, ENOLCK, …), as nobody else can
// hold the new file's lock.
struct NewLock {
    FileDescriptor file;
    bool held = false;
};

Result<NewLock> hold_new_lock(std::filesystem::path const& folder)
{
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory.is_open())
        return Error(os_error_text(errno));
    NewLock lock{FileDescriptor(::openat(directory.get(), new_lock_name,
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600))};
    if (!lock.file.is_open())
        return Error(os_error_text(errno));
    lock.held = ::flock(lock.file.get(), LOCK_EX | LOCK_NB) == 0;
    // Where the lock is refused the folder is held by its maker's id, written before the file is named.
    if (!lock.held)
        TRY(write_all(lock.file.get(), std::to_string(::getpid())));
    if (::renameat(directory.get(), new_lock_name, directory.get(), lock.held ? lock_name : unlocked_name) !=
        0)
        return Error(os_error_text(errno));
    return lock;
}

// The id of the process that made `folder` where its file system refused the lock, as it wrote it.
std::optional<pid_t> maker_of(std::filesystem::path const& folder)
{
    FileDescriptor file(::open((folder / unlocked_name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.is_open())
        return std::nullopt;
    std::array<char, 16> text{};
    auto const size = ::read(file.get(), text.data(), text.size());
    if (size <= 0 || static_cast<std::size_t>(size) == text.size())
        return std::nullopt;
    pid_t maker = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + size, maker);
    if (error != std::errc() || end != text.data() + size || maker <= 0)
        return std::nullopt;
    return maker;
}

void remove_folder(std::filesystem::path const& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Whether a folder last changed at `changed` has stood unchanged for longer than any export runs.
bool unchanged_for_long(std::time_t changed)
{
    return std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(changed) >
           unlocked_folder_age;
}

// Whether the maker of `folder`, held by its maker's id, has certainly ended: no process has the id it
// wrote, and the folder has not changed for longer than any export runs, so that a maker whose id this
// process cannot see (in another process namespace) does not lose it. A process that took the id over
// keeps the folder until it ends too.
bool maker_has_ended(std::filesystem::path const& folder, std::time_t changed)
{
    auto const maker = maker_of(folder);
    return maker && ::kill(*maker, 0) != 0 && errno == ESRCH && unchanged_for_long(changed);
}

// Whether `folder` holds nothing but, at most, its lock file under its new name: all a folder has between
// its making and its lock's naming.
bool holds_at_most_new_lock(std::filesystem::path const& folder)
{
    std::error_code error;
    std::filesystem::directory_iterator entry(folder, error), end;
    for (; !error && entry != end; entry.increment(error))
        if (entry->path().filename() != new_lock_name || !entry->is_regular_file(error) ||
            entry->is_symlink(error))
            return false;
    return !error;
}

// Whether `folder` (named `name`) is a scratch folder of this user whose owner has ended; its lock, where
// it has one, is then held (in `lock`) until it has been removed.
bool is_ended_scratch_folder(std::filesystem::path const& folder, std::string_view name, FileDescriptor& lock)
{
    if (!name.starts_with(scratch_name_start))
        return false;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    lock = FileDescriptor(::open((folder / lock_name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!lock.is_open()) {
        if (errno != ENOENT)
            return false;
        // Held by its maker's id alone, where locks are refused; or left before its lock was named, a
        // state its maker passes through between two calls, so that one that has stood for longer than
        // an export runs was left by a maker that ended or went on without it.
        struct stat unlocked {};
        if (::lstat((folder / unlocked_name).c_str(), &unlocked) == 0)
            return S_ISREG(unlocked.st_mode) && maker_has_ended(folder, info.st_mtime);
        return holds_at_most_new_lock(folder) && unchanged_for_long(info.st_mtime);
    }
    struct stat lock_info {};
    if (::fstat(lock.get(), &lock_info) != 0 || !S_ISREG(lock_info.st_mode))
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
    std::optional<ScratchFolder> unlocked;
    for (auto const& base : scratch_bases()) {
        if (base.string().size() + 1 + name.size() > longest_path)
            continue;
        std::string path = (base / name).string();
        if (::mkdtemp(path.data()) == nullptr) {
            if (unlocked)
                break;
            return Error(os_error_text(errno));
        }
        ScratchFolder made{std::filesystem::path(path), FileDescriptor()};
        auto lock = hold_new_lock(path);
        if (!lock) {
            if (unlocked)
                break;
            return lock.error();
        }
        made.lock_ = std::move(lock->file);
        if (lock->held)
            return made;
        // Its file system refuses locks: the next folder that fits may take one.
        if (!unlocked)
            unlocked.emplace(std::move(made));
    }
    if (!unlocked)
        return Error("no temporary folder has a path short enough for the browser (" +
                     std::to_string(longest_path) + " characters)");
    // Where no file system takes a lock, the first folder is held by its maker's id alone.
    return std::move(*unlocked);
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
