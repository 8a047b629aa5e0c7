#include "lib/startup.hpp"
#include "shell/gtk_platform.hpp"

#include <cstdio>
#include <string_view>

#ifndef ORVANTA_ACCEPT_AUTOMATION
#define ORVANTA_ACCEPT_AUTOMATION 0
#endif

int main(int argc, char** argv)
{
    orvanta::ShellOptions options;
    options.arguments.assign(argv, argv + argc);
    for (int i = 1; i < argc; ++i) {
        std::string_view const argument = argv[i];
        // Only the end-to-end test build lets a WebDriver take the windows over.
        if (ORVANTA_ACCEPT_AUTOMATION && argument == "--automation") {
            options.automation = true;
            continue;
        }
        std::fprintf(stderr, "orvanta-report: unknown argument: %s\n", argv[i]);
        return 2;
    }
    orvanta::GtkPlatform platform(options);
    return orvanta::run(platform);
}
