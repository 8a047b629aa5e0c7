#pragma once

// The GTK file choosers behind the page's dialogs and the back end's save dialog.

#include "shell/dialog_answers.hpp"

#include <functional>
#include <gtk/gtk.h>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions; // without the dot; "*" for every file
};

struct FileDialogRequest {
    enum class Mode { Open, Save };
    Mode mode = Mode::Open;
    bool multiple = false;
    bool folders = false;
    std::string title;
    std::vector<FileFilter> filters;
    std::string default_path; // a folder, or a file (its folder and name), or empty
};

// Both answer from dialog_answers_file() instead of showing anything when one is set (the e2e build).

// Runs the dialog modally inside the caller (a nested main loop) and answers the choice.
FileDialogResult run_file_dialog(GtkWindow* parent, FileDialogRequest const& request);

// Shows the dialog and returns at once; `done` runs on the main loop when the user has chosen.
void show_file_dialog(GtkWindow* parent, FileDialogRequest const& request,
                      std::function<void(FileDialogResult)> done);

} // namespace orvanta
