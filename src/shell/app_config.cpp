#include "shell/app_config.hpp"

#include "core/version.hpp"

#include <string>

namespace orvanta {

AppContext make_app_context()
{
    AppContext context;
    context.product_name = "OrvantaReport";
    context.version = std::string(program_version());
    context.identifier = "com.orvanta-labs.orvanta-report";
    context.description = "OrvantaReport - Vulnerability Reporting Tool";

    WindowConfig main;
    main.label = "main";
    main.title = "OrvantaReport";
    main.url = "index.html";
    main.width = 1750;
    main.height = 1350;
    main.min_width = 1200;
    main.min_height = 700;
    main.center = false;
    main.resizable = true;
    main.visible = false;
    main.decorations = true;

    WindowConfig splash;
    splash.label = "splash";
    splash.url = "splash.html";
    splash.width = 600;
    splash.height = 400;
    splash.center = true;
    splash.resizable = false;
    splash.visible = true;
    splash.decorations = false;
    splash.always_on_top = true;
    splash.skip_taskbar = true;

    context.windows = {main, splash};

    // Nothing from the web. The report preview's frame (a srcdoc document, which shares this policy)
    // shows the report in the fonts that travel inside it as data: URLs.
    context.content_security_policy = {
        {"default-src", {"'self'"}},
        {"script-src", {"'self'"}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"font-src", {"'self'", "data:"}},
        {"img-src", {"'self'", "data:", "blob:"}},
        {"connect-src", {"'self'", "ipc:", "http://ipc.localhost"}},
    };

    // Only what the page uses; the splash window is granted nothing.
    context.permissions = {
        {"main",
         {"plugin:app|version", "plugin:dialog|open", "plugin:dialog|save", "plugin:opener|open_url",
          "plugin:process|restart", "plugin:resources|close", "plugin:updater|cancel", "plugin:updater|check",
          "plugin:updater|download_and_install"}}};
    context.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
    return context;
}

} // namespace orvanta
