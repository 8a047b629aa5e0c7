#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <filesystem>
#include <span>

namespace orvanta::updater {

// The file the running program was started from (the target of /proc/self/exe). After an update has
// replaced it the link names the old, unlinked file; the path itself then holds the new program.
Result<std::filesystem::path> running_executable();

// True when the current user can replace `executable` in place: a regular file that the user may
// write, in a folder the user may write (the new file is created beside it and renamed over it).
bool can_replace_executable(std::filesystem::path const& executable);

// Writes `content` to a new file beside `executable`, flushes it to disk, makes it 0755 and renames it
// over `executable`, so the path holds either the old program or the whole new one and never a part.
// The new file is removed again when any step fails, and at the next start when the process was
// stopped part-way.
Result<void> replace_executable(std::filesystem::path const& executable,
                                std::span<std::uint8_t const> content);

} // namespace orvanta::updater
