#pragma once

// The desktop shell on GTK 3 and WebKitGTK: one window with a web view per configured window, the
// embedded assets served under their content security policy, the page's calls carried to the
// command dispatcher and the shell's own operations, and the answers carried back.

#include "platform/shell.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orvanta {

struct ShellOptions {
    // Lets WebKitWebDriver drive the windows; only the end-to-end test build sets it.
    bool automation = false;
    // The e2e build's stand-in for the file dialogs (shell/dialog_answers.hpp); empty: real dialogs.
    std::filesystem::path dialog_answers;
    // The e2e build's hold on the splash: the page's ready signal and the splash watchdog both wait
    // until the page calls `automation_release_app_ready` (shell/automation.hpp).
    bool hold_app_ready = false;
    // The program's command line, for a restart.
    std::vector<std::string> arguments;
};

// False when no display can be opened. Initialises GTK on its first call.
bool gtk_available();

std::unique_ptr<ShellBuilder> make_gtk_shell_builder(ShellOptions options);

} // namespace orvanta
