/*
 * Checks that the real clock runs a delayed task on another thread and not before its time, the
 * task handing its findings back under a mutex and a condition variable.
 */
#include "core/clock.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace orvanta;
using namespace std::chrono_literals;

TEST(RealClock, RunsATaskOnAThreadOfItsOwnOnceTheDelayHasPassed)
{
    struct Outcome {
        std::mutex mutex;
        std::condition_variable done;
        bool ran = false;
        std::thread::id thread;
        std::chrono::steady_clock::time_point at;
    };
    for (auto const delay : {0ms, 50ms}) {
        SCOPED_TRACE(delay.count());
        // Shared with the task, which may outlive a failed wait.
        auto outcome = std::make_shared<Outcome>();
        auto const start = real_clock().steady_now();
        real_clock().run_after(delay, [outcome] {
            std::lock_guard lock(outcome->mutex);
            outcome->ran = true;
            outcome->thread = std::this_thread::get_id();
            outcome->at = std::chrono::steady_clock::now();
            outcome->done.notify_all();
        });
        std::unique_lock lock(outcome->mutex);
        // The predicate covers a task that finished before this wait began, as can happen with
        // 0ms, when its notification is already past. The ten seconds only bound a failing run.
        ASSERT_TRUE(outcome->done.wait_for(lock, 10s, [&] { return outcome->ran; }));
        EXPECT_NE(outcome->thread, std::this_thread::get_id());
        EXPECT_GE(outcome->at - start, delay);
    }
}
