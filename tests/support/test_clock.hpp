#pragma once

// A clock the test moves by hand, so that nothing waits for real time to pass: `advance` moves both
// times forward and runs, on the calling thread and in their order, the tasks that fall due. Tasks
// with no delay run at once inside run_after. Tasks still pending when it goes are dropped.

#include "core/clock.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace orvanta::testing {

class TestClock final : public Clock {
public:
    // 2025-03-01T08:15:02.418230Z
    static constexpr std::chrono::system_clock::time_point default_start{
        std::chrono::microseconds{1740816902418230}};

    explicit TestClock(std::chrono::system_clock::time_point wall_start = default_start)
        : wall_start_(wall_start)
    {
    }

    std::chrono::system_clock::time_point wall_now() override
    {
        std::lock_guard lock(mutex_);
        return wall_start_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(elapsed_);
    }
    std::chrono::steady_clock::time_point steady_now() override
    {
        std::lock_guard lock(mutex_);
        return steady_start_ + elapsed_;
    }

    void run_after(std::chrono::steady_clock::duration delay, std::function<void()> task) override
    {
        if (delay <= std::chrono::steady_clock::duration::zero()) {
            task();
            return;
        }
        std::lock_guard lock(mutex_);
        // A multimap keeps tasks due at the same time in the order they were given.
        pending_.emplace(elapsed_ + delay, std::move(task));
    }

    // Moves time forward by `by`, running each task as its time comes.
    void advance(std::chrono::steady_clock::duration by)
    {
        std::unique_lock lock(mutex_);
        auto const target = elapsed_ + by;
        while (!pending_.empty() && pending_.begin()->first <= target) {
            auto due = pending_.extract(pending_.begin());
            elapsed_ = due.key();
            lock.unlock();
            due.mapped()();
            lock.lock();
        }
        elapsed_ = target;
    }

    std::size_t pending_tasks() const
    {
        std::lock_guard lock(mutex_);
        return pending_.size();
    }

private:
    mutable std::mutex mutex_;
    std::chrono::system_clock::time_point const wall_start_;
    // An arbitrary point, far from zero, so that a time taken "5 s before start" is still a valid one.
    std::chrono::steady_clock::time_point const steady_start_{std::chrono::hours(24)};
    std::chrono::steady_clock::duration elapsed_{};
    std::multimap<std::chrono::steady_clock::duration, std::function<void()>> pending_;
};

} // namespace orvanta::testing
