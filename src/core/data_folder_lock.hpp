#pragma once

// One process per data folder. Two copies on one folder would each believe they own the database and
// the bootstrap file: a first-run set-up refused to the second, two password changes that both answer
// success while only one new password opens the vault. The lock is an flock() on a file inside the
// folder, so the kernel drops it when its holder ends, however it ends: a lock file left behind by a
// killed process never blocks.

#include "core/file_io.hpp"
#include "core/result.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace orvanta {

inline constexpr char const* data_folder_lock_name = "orvanta-report.lock";
inline constexpr char const* already_running_text = "OrvantaReport is already running on this data folder";

// The message box's text for a lock that could not be taken: the cause when the system's error names
// one the user can act on (a read-only or full disk), else a word on file permissions.
std::string lock_failure_text(int error_number);

class DataFolderLock {
public:
    // The lock of `data_folder` (which must exist), held until the object goes away; nothing when another
    // process holds it. An error when the lock file cannot be opened: lock_failure_text, with the
    // system's text and the step in the detail.
    static Result<std::optional<DataFolderLock>> try_acquire(std::filesystem::path const& data_folder);

private:
    explicit DataFolderLock(FileDescriptor file) : file_(std::move(file)) {}
    FileDescriptor file_; // the lock goes with the last descriptor of its open file
};

} // namespace orvanta
