/*
 * Drives the change from the splash window to the main one against a fake app that writes down
 * window calls as text, so a test can compare whole sequences. Two paths can make the change, the
 * ready signal and the watchdog, and they share one atomic flag: the first to come makes the
 * switch and the other does nothing. Tests that depend on delays pass in a TestClock and advance
 * it by hand, while the late signal runs on real time.
 */
#include "commands/app/splash.hpp"
#include "logging/logging_test_support.hpp"
#include "support/test_clock.hpp"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using namespace orvanta;
using namespace std::chrono_literals;
using orvanta::testing::TestClock;

namespace {

// Records every window step, and the time of the first on the clock it is given; a test waits for the
// closing step, the last one of a switch.
class RecordingApp final : public AppHandle {
public:
    // The clock is kept by reference, so it must outlive the app. A test that compares
    // first_step_at with another time needs both from the same clock.
    explicit RecordingApp(std::set<std::string> windows, Clock& clock = real_clock())
        : windows_(std::move(windows)), clock_(clock)
    {
    }

    bool has_window(std::string const& label) override
    {
        std::lock_guard lock(mutex_);
        return windows_.contains(label);
    }
    void show_window(std::string const& label) override { record("show " + label); }
    void focus_window(std::string const& label) override { record("focus " + label); }
    // The label stays in windows_, so has_window still answers true after a close. A second switch
    // would then record its steps again and show up in the comparison.
    void close_window(std::string const& label) override { record("close " + label); }
    void set_window_icon(std::string const& label, RgbaImage const& icon) override
    {
        // A 32 by 32 RGBA icon for main gives "icon main 32x32 4096", since 32 * 32 * 4 is 4096
        // bytes.
        record("icon " + label + " " + std::to_string(icon.width) + "x" + std::to_string(icon.height) + " " +
               std::to_string(icon.pixels.size()));
    }
    std::optional<std::filesystem::path> save_dialog(SaveDialogOptions const&) override
    {
        return std::nullopt;
    }

    std::vector<std::string> steps()
    {
        std::lock_guard lock(mutex_);
        return steps_;
    }
    // Waits until `count` steps are recorded; false on timeout.
    bool wait_for_steps(std::size_t count, std::chrono::milliseconds timeout = 5s)
    {
        std::unique_lock lock(mutex_);
        // The predicate is tested before any wait, so steps recorded earlier return at once. The
        // count is a lower bound; callers compare steps() afterwards to catch extra ones.
        return changed_.wait_for(lock, timeout, [&] { return steps_.size() >= count; });
    }
    std::chrono::steady_clock::time_point first_step_at()
    {
        std::lock_guard lock(mutex_);
        return first_step_at_;
    }

private:
    void record(std::string step)
    {
        std::lock_guard lock(mutex_);
        if (steps_.empty())
            first_step_at_ = clock_.steady_now();
        steps_.push_back(std::move(step));
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> windows_;
    Clock& clock_;
    std::vector<std::string> steps_;
    std::chrono::steady_clock::time_point first_step_at_;
};

std::vector<std::string> const full_switch{"show main", "focus main", "close splash"};

class Splash : public testing_support::GlobalLogFixture {};

} // namespace

TEST(SplashIcon, TheBuiltInIconDecodesTo32By32Rgba)
{
    auto const icon = decode_png_rgba(window_icon_png());
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->width, 32u);
    EXPECT_EQ(icon->height, 32u);
    EXPECT_EQ(icon->pixels.size(), 32u * 32u * 4u);

    std::vector<std::uint8_t> broken(window_icon_png().begin(), window_icon_png().end());
    // Half the bytes keep the PNG signature but lose the end of the data, while the GIF text fails
    // at the signature. Both must give no image, not a partial one.
    broken.resize(broken.size() / 2);
    EXPECT_FALSE(decode_png_rgba(broken).has_value());
    std::vector<std::uint8_t> const not_png{'G', 'I', 'F', '8', '9', 'a'};
    EXPECT_FALSE(decode_png_rgba(not_png).has_value());
}

TEST(SplashSwitch, ShowsAndFocusesMainThenClosesSplashSkippingMissingWindows)
{
    struct Case {
        std::set<std::string> windows;
        std::vector<std::string> steps;
    };
    Case const cases[] = {
        {{"main", "splash"}, full_switch},
        {{"main"}, {"show main", "focus main"}}, // the user closed the splash already
        {{"splash"}, {"close splash"}},
        {{}, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.steps));
        RecordingApp app(c.windows);
        switch_to_main_window(app);
        EXPECT_EQ(app.steps(), c.steps);
    }
}

TEST_F(Splash, SetupGivesBothWindowsTheIconAndLogsIt)
{
    TestClock clock;
    auto app = std::make_shared<RecordingApp>(std::set<std::string>{"main", "splash"});
    auto ready = std::make_shared<std::atomic<bool>>(true); // the watchdog then ends without a switch
    setup_app(app, ready, clock);
    EXPECT_EQ(app->steps(), (std::vector<std::string>{"icon main 32x32 4096", "icon splash 32x32 4096"}));
    EXPECT_EQ(logged(), std::vector<std::string>{" INFO orvanta_report_lib: Desktop shell setup running"});

    auto only_main = std::make_shared<RecordingApp>(std::set<std::string>{"main"});
    setup_app(only_main, ready, clock);
    EXPECT_EQ(only_main->steps(), std::vector<std::string>{"icon main 32x32 4096"});
}

TEST_F(Splash, AnEarlyReadySignalSwitchesOnceAfterTheMinimumAndLaterSignalsDoNothing)
{
    TestClock clock;
    auto app = std::make_shared<RecordingApp>(std::set<std::string>{"main", "splash"}, clock);
    std::shared_ptr<AppHandle> handle = app;
    SplashControl splash(clock);
    splash.min_display = 400ms;

    signal_app_ready(handle, splash);
    // The second signal comes before the clock has moved, so the switch is only pending. It must
    // neither schedule another one nor log again: three steps and one line, not six and two.
    signal_app_ready(handle, splash);
    clock.advance(400ms); // runs whatever switches fall due by then
    ASSERT_TRUE(app->wait_for_steps(3));
    EXPECT_GE(app->first_step_at() - splash.started_at, 400ms);
    EXPECT_EQ(app->steps(), full_switch);
    EXPECT_EQ(logged(), std::vector<std::string>{
                            " INFO orvanta_report_lib: 'app-ready' signal received via IPC command"});

    // The watchdog, firing after the signal, does nothing either.
    splash_watchdog(handle, splash.ready);
    EXPECT_EQ(app->steps(), full_switch);
    EXPECT_EQ(logged().size(), 1u);
}

TEST_F(Splash, ALateReadySignalSwitchesAtOnce)
{
    auto app = std::make_shared<RecordingApp>(std::set<std::string>{"main", "splash"});
    SplashControl splash;
    // Puts the start five seconds back, so the minimum display time is over when the signal comes.
    // The bound below is one second rather than zero because real time passes before the step is
    // recorded.
    splash.started_at = std::chrono::steady_clock::now() - 5s;
    auto const signalled = std::chrono::steady_clock::now();
    signal_app_ready(app, splash);
    ASSERT_TRUE(app->wait_for_steps(3));
    EXPECT_LT(app->first_step_at() - signalled, 1s);
    EXPECT_EQ(app->steps(), full_switch);
}

TEST_F(Splash, WithoutASignalTheWatchdogSwitchesAndWarnsAndALaterSignalDoesNothing)
{
    TestClock clock;
    auto app = std::make_shared<RecordingApp>(std::set<std::string>{"main"});
    std::shared_ptr<AppHandle> handle = app;
    SplashControl splash(clock);
    // Called directly, without the delay that setup_app puts before it. There is no splash window,
    // so the switch ends after two steps.
    splash_watchdog(handle, splash.ready);
    EXPECT_EQ(app->steps(), (std::vector<std::string>{"show main", "focus main"}));
    EXPECT_EQ(logged(),
              std::vector<std::string>{" WARN orvanta_report_lib: Frontend did not signal ready within 30 "
                                       "seconds — forcing splash transition"});

    signal_app_ready(handle, splash);
    clock.advance(splash.min_display); // past any switch the signal could have set up
    EXPECT_EQ(app->steps().size(), 2u);
    EXPECT_EQ(logged().size(), 1u);
}

TEST_F(Splash, TheWatchdogOfTheSetupFiresThirtySecondsLater)
{
    TestClock clock;
    auto app = std::make_shared<RecordingApp>(std::set<std::string>{"main"});
    auto ready = std::make_shared<std::atomic<bool>>(false);
    setup_app(app, ready, clock);
    // Stops one millisecond short of the delay to show that nothing fires early; the next advance
    // lands exactly on it and must fire. The steps are then read without a wait, so advance has to
    // run the watchdog before it returns.
    clock.advance(splash_watchdog_delay - 1ms);
    EXPECT_EQ(app->steps(), std::vector<std::string>{"icon main 32x32 4096"});
    EXPECT_FALSE(*ready);

    clock.advance(1ms);
    EXPECT_EQ(app->steps(), (std::vector<std::string>{"icon main 32x32 4096", "show main", "focus main"}));
    // The watchdog sets the flag itself, which is what keeps a later signal from switching again.
    EXPECT_TRUE(*ready);
    EXPECT_EQ(logged().back(), " WARN orvanta_report_lib: Frontend did not signal ready within 30 seconds — "
                               "forcing splash transition");
}
