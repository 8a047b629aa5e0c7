#pragma once

#include "platform/shell.hpp"

#include <filesystem>

namespace orvanta {

inline constexpr int exit_code_failure = 1;
inline constexpr int exit_code_context_panic = 101;

// A write past the process's file size limit raises SIGXFSZ, which by default ends the process before
// anything answers. Ignored, the write fails with EFBIG instead, and the database or the file layer
// answers it as it answers a full disk: the command fails, its transaction is rolled back and the
// program goes on. Called first thing in main, before any thread starts. The browser the PDF export
// starts gets the default disposition back (pdf/child_start.cpp).
void ignore_file_size_signal();

// True when the database file is missing, its metadata cannot be read, or it is empty.
bool database_file_is_new(std::filesystem::path const& path);

// Removes what exports of processes that have ended left: their temporary folders, and the temporary
// files beside the targets of CSV, log and PDF exports that were killed while they wrote. Only at start,
// once the data folder is held: no export of this process is under way yet.
void remove_what_ended_processes_left();

// The whole start-up sequence; ends with the shell's event loop on the calling thread. Returns the
// process's exit code: the event loop's own, or 1 / 101 when start-up failed.
int run(Platform& platform);

} // namespace orvanta
