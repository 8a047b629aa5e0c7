#pragma once

#include "platform/shell.hpp"

#include <filesystem>

namespace orvanta {

inline constexpr int exit_code_failure = 1;
inline constexpr int exit_code_context_panic = 101;

// True when the database file is missing, its metadata cannot be read, or it is empty.
bool database_file_is_new(std::filesystem::path const& path);

// The whole start-up sequence; ends with the shell's event loop on the calling thread. Returns the
// process's exit code: the event loop's own, or 1 / 101 when start-up failed.
int run(Platform& platform);

} // namespace orvanta
