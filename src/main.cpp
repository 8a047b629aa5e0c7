#include "lib/startup.hpp"
#include "shell/gtk_platform.hpp"

#include <cstdio>
#include <filesystem>
#include <string_view>

#ifndef ORVANTA_ACCEPT_AUTOMATION
#define ORVANTA_ACCEPT_AUTOMATION 0
#endif

int main(int argc, char** argv)
{
    orvanta::ignore_file_size_signal();
    orvanta::ShellOptions options;
    options.arguments.assign(argv, argv + argc);
    for (int i = 1; i < argc; ++i) {
        std::string_view const argument = argv[i];
        // Only the end-to-end test build lets a WebDriver take the windows over.
        if (ORVANTA_ACCEPT_AUTOMATION && argument == "--automation") {
            options.automation = true;
            continue;
        }
        // ... and keep the splash until the test says go (shell/automation.hpp) ...
        if (ORVANTA_ACCEPT_AUTOMATION && argument == "--hold-app-ready") {
            options.hold_app_ready = true;
            continue;
        }
        // ... and answer its file dialogs from a file (shell/dialog_answers.hpp).
        constexpr std::string_view dialog_answers = "--dialog-answers=";
        if (ORVANTA_ACCEPT_AUTOMATION && argument.starts_with(dialog_answers) &&
            argument.size() > dialog_answers.size()) {
            options.dialog_answers = std::filesystem::absolute(argument.substr(dialog_answers.size()));
            continue;
        }
        std::fprintf(stderr, "orvanta-report: unknown argument: %s\n", argv[i]);
        return 2;
    }
    orvanta::GtkPlatform platform(options);
    return orvanta::run(platform);
}
