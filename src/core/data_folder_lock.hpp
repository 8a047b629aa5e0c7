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

namespace orvanta {

inline constexpr char const* data_folder_lock_name = "orvanta-report.lock";
inline constexpr char const* already_running_text = "OrvantaReport is already running on this data folder";

class DataFolderLock {
public:
    // The lock of `data_folder` (which must exist), held until the object goes away; nothing when another
    // process holds it. An error when the lock file cannot be opened (the system's text).
    static Result<std::optional<DataFolderLock>> try_acquire(std::filesystem::path const& data_folder);

private:
    explicit DataFolderLock(FileDescriptor file) : file_(std::move(file)) {}
    FileDescriptor file_; // the lock goes with the last descriptor of its open file
};

} // namespace orvanta
