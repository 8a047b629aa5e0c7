/*
 * Takes an exclusive flock on a file in the data folder without waiting for it, and tells three
 * outcomes apart: a lock object, an empty optional when the lock is held elsewhere, and an error
 * with text for the user plus the failed step.
 */
#include "core/data_folder_lock.hpp"

#include "core/os_error.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace orvanta {

std::string lock_failure_text(int error_number)
{
    std::string const text = "OrvantaReport could not lock its data directory";
    if (auto const refusal = disk_refusal_words(error_number))
        return text + ": " + *refusal + ".\nMake the data directory writable and try again.";
    return text + ".\nPlease check file permissions and try again.";
}

Result<std::optional<DataFolderLock>> DataFolderLock::try_acquire(std::filesystem::path const& data_folder)
{
    auto const path = data_folder / data_folder_lock_name;
    // Close-on-exec: a child (the web processes, a restarted copy) must not keep the lock alive.
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Error(lock_failure_text(errno), os_error_text(errno) + "; open " + path.string());
    // Owned from here on, so the early returns below close the descriptor; only success moves it
    // into the lock object.
    FileDescriptor file(fd);
    int locked = -1;
    do {
        locked = ::flock(file.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // LOCK_NB makes a held lock fail at once with EWOULDBLOCK, which is an expected answer and
        // not an error.
        if (errno == EWOULDBLOCK)
            return std::optional<DataFolderLock>();
        return Error(lock_failure_text(errno), os_error_text(errno) + "; flock " + path.string());
    }
    return std::optional<DataFolderLock>(DataFolderLock(std::move(file)));
}

} // namespace orvanta
