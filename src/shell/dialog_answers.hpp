#pragma once

// The end-to-end build's stand-in for the native file dialogs: each dialog is answered by the first line
// of a file the test writes, so a test can choose files without a dialog window. Only main.cpp of the
// e2e build (behind --automation's switch) ever names the file; without it every dialog is real.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// The chosen paths; nothing when cancelled.
using FileDialogResult = std::optional<std::vector<std::string>>;

// Takes the first line of `file` and writes the rest back: absolute paths separated by TAB, or "cancel".
// A missing or empty file, the word "cancel", and a line holding anything but absolute paths all answer
// cancel (the last with a warning in the log, so a test's mistake shows).
FileDialogResult take_dialog_answer(std::filesystem::path const& file);

// The answers file of this process; empty (the default): dialogs are shown.
void set_dialog_answers_file(std::filesystem::path file);
std::filesystem::path const& dialog_answers_file();

} // namespace orvanta
