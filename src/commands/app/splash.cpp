/*
 * Takes the program from start-up to its main window. setup_app sets the icons and arms a timer,
 * and signal_app_ready answers the page; both paths compete for one shared atomic flag, and the
 * one that turns it from false to true makes the switch. Both must therefore be given the same
 * flag object.
 */
#include "commands/app/splash.hpp"

#include "logging/logger.hpp"

#include <png.h>

namespace orvanta {

std::optional<RgbaImage> decode_png_rgba(std::span<std::uint8_t const> png)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return std::nullopt;
    // The format has to be set before PNG_IMAGE_SIZE, which computes from it: 32 x 32 pixels in
    // RGBA take 32 * 32 * 4 = 4096 bytes.
    image.format = PNG_FORMAT_RGBA;
    RgbaImage decoded;
    decoded.width = image.width;
    decoded.height = image.height;
    decoded.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return decoded;
}

void switch_to_main_window(AppHandle& app)
{
    // The main window appears before the splash closes, so no gap shows between them.
    if (app.has_window("main")) {
        app.show_window("main");
        app.focus_window("main");
    }
    if (app.has_window("splash"))
        app.close_window("splash");
}

void splash_watchdog(std::shared_ptr<AppHandle> const& app, std::shared_ptr<std::atomic<bool>> const& ready)
{
    bool expected = false;
    if (!ready->compare_exchange_strong(expected, true))
        return;
    log_event(LogLevel::Warn, target_lib,
              "Frontend did not signal ready within 30 seconds — forcing splash transition");
    switch_to_main_window(*app);
}

void setup_app(std::shared_ptr<AppHandle> const& app, std::shared_ptr<std::atomic<bool>> ready, Clock& clock)
{
    log_event(LogLevel::Info, target_lib, "Desktop shell setup running");
    if (auto icon = decode_png_rgba(window_icon_png())) {
        for (char const* label : {"main", "splash"}) {
            if (app->has_window(label))
                app->set_window_icon(label, *icon);
        }
    }
    clock.run_after(splash_watchdog_delay, [app, ready = std::move(ready)] { splash_watchdog(app, ready); });
}

void signal_app_ready(std::shared_ptr<AppHandle> const& app, SplashControl const& splash)
{
    // Claiming the flag before the delay below keeps the watchdog from switching during the wait,
    // and makes repeated signals return here.
    bool expected = false;
    if (!splash.ready->compare_exchange_strong(expected, true))
        return;
    log_event(LogLevel::Info, target_lib, "'app-ready' signal received via IPC command");
    auto const elapsed = splash.clock->steady_now() - splash.started_at;
    // A signal 1 s after the start waits 2 s more of the default 3 s; one after 5 s waits zero.
    auto const delay = elapsed >= splash.min_display ? std::chrono::steady_clock::duration::zero()
                                                     : splash.min_display - elapsed;
    splash.clock->run_after(delay, [app] { switch_to_main_window(*app); });
}

} // namespace orvanta
