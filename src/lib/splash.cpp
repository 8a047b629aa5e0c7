/*
 * Replaces the splash window with the main one, triggered by the page's ready signal or by a
 * watchdog thread started at setup. Both compete for one shared atomic flag: whichever flips it
 * from false to true makes the switch, and the other returns.
 */
#include "lib/splash.hpp"

#include "logging/logger.hpp"

#include <thread>

namespace orvanta {

void switch_to_main_window(AppHandle& app)
{
    // Main is shown before the splash closes, so the screen is not left empty between.
    if (app.has_window("main")) {
        app.show_window("main");
        app.focus_window("main");
    }
    if (app.has_window("splash"))
        app.close_window("splash");
}

void setup_app(std::shared_ptr<AppHandle> const& app, std::shared_ptr<std::atomic<bool>> ready)
{
    log_event(LogLevel::Info, target_lib, "Desktop shell setup running");
    std::thread([app, ready = std::move(ready)] {
        std::this_thread::sleep_for(splash_watchdog_delay);
        bool expected = false;
        if (!ready->compare_exchange_strong(expected, true))
            return;
        log_event(LogLevel::Warn, target_lib,
                  "Frontend did not signal ready within 30 seconds — forcing splash transition");
        switch_to_main_window(*app);
    }).detach();
}

void signal_app_ready(std::shared_ptr<AppHandle> const& app, SplashControl const& splash)
{
    bool expected = false;
    // Claimed before the wait below, so a watchdog waking meanwhile backs off.
    if (!splash.ready->compare_exchange_strong(expected, true))
        return;
    log_event(LogLevel::Info, target_lib, "'app-ready' signal received via IPC command");
    auto const elapsed = std::chrono::steady_clock::now() - splash.started_at;
    // With a 2 s minimum and 0.5 s elapsed, 1.5 s remain.
    auto const delay = elapsed >= splash.min_display ? std::chrono::steady_clock::duration::zero()
                                                     : splash.min_display - elapsed;
    // Sleeps off the caller's thread; the captured pointer keeps the handle alive.
    std::thread([app, delay] {
        if (delay > std::chrono::steady_clock::duration::zero())
            std::this_thread::sleep_for(delay);
        switch_to_main_window(*app);
    }).detach();
}

} // namespace orvanta
