#pragma once

#include "platform/app_handle.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace orvanta {

// The splash state: whichever of the page's ready signal and the watchdog sets `ready` first owns the
// switch from the splash to the main window.
struct SplashControl {
    std::shared_ptr<std::atomic<bool>> ready = std::make_shared<std::atomic<bool>>(false);
    std::chrono::steady_clock::time_point started_at = std::chrono::steady_clock::now();
    std::chrono::milliseconds min_display{3000};
};

inline constexpr std::chrono::seconds splash_watchdog_delay{30};

// The program's window icon: a 32 x 32 RGBA PNG built into the program.
std::span<std::uint8_t const> window_icon_png();

// Decodes a PNG into 8-bit RGBA pixels; nothing when the bytes are not a PNG that can be decoded.
std::optional<RgbaImage> decode_png_rgba(std::span<std::uint8_t const> png);

// Shows and focuses "main", then closes "splash"; a missing window's steps are skipped.
void switch_to_main_window(AppHandle& app);

// Waits for `delay` (when it is not zero), then switches.
void finish_splash(std::shared_ptr<AppHandle> const& app, std::chrono::steady_clock::duration delay);

// Waits for `delay`; switches unless the ready signal came first.
void splash_watchdog(std::shared_ptr<AppHandle> const& app, std::shared_ptr<std::atomic<bool>> const& ready,
                     std::chrono::steady_clock::duration delay = splash_watchdog_delay);

// The shell's set-up hook: window icons, then the watchdog thread.
void setup_app(std::shared_ptr<AppHandle> const& app, std::shared_ptr<std::atomic<bool>> ready);

// The body of the page's `signal_app_ready` command.
void signal_app_ready(std::shared_ptr<AppHandle> const& app, SplashControl const& splash);

} // namespace orvanta
