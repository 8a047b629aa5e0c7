#pragma once

#include "core/clock.hpp"
#include "platform/app_handle.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace orvanta {

// The splash state: whichever of the page's ready signal and the watchdog sets `ready` first owns the
// switch from the splash to the main window. The clock measures the minimum display and waits it out.
struct SplashControl {
    explicit SplashControl(Clock& splash_clock = real_clock())
        : clock(&splash_clock), started_at(splash_clock.steady_now())
    {
    }

    Clock* clock;
    std::shared_ptr<std::atomic<bool>> ready = std::make_shared<std::atomic<bool>>(false);
    std::chrono::steady_clock::time_point started_at;
    std::chrono::milliseconds min_display{3000};
};

inline constexpr std::chrono::seconds splash_watchdog_delay{30};

// The program's window icon: a 32 x 32 RGBA PNG built into the program.
std::span<std::uint8_t const> window_icon_png();

// Decodes a PNG into 8-bit RGBA pixels; nothing when the bytes are not a PNG that can be decoded.
std::optional<RgbaImage> decode_png_rgba(std::span<std::uint8_t const> png);

// Shows and focuses "main", then closes "splash"; a missing window's steps are skipped.
void switch_to_main_window(AppHandle& app);

// The watchdog's firing: switches, with a warning, unless the ready signal came first.
void splash_watchdog(std::shared_ptr<AppHandle> const& app, std::shared_ptr<std::atomic<bool>> const& ready);

// The shell's set-up hook: window icons, then the watchdog, due `splash_watchdog_delay` later.
void setup_app(std::shared_ptr<AppHandle> const& app, std::shared_ptr<std::atomic<bool>> ready,
               Clock& clock = real_clock());

// The body of the page's `signal_app_ready` command.
void signal_app_ready(std::shared_ptr<AppHandle> const& app, SplashControl const& splash);

} // namespace orvanta
