/*
 * Implements Clock on the standard library's clocks, gives each delayed task its own detached
 * thread, and hands out one shared instance.
 */
#include "core/clock.hpp"

#include <thread>

namespace orvanta {
namespace {

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point wall_now() override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point steady_now() override { return std::chrono::steady_clock::now(); }
    void run_after(std::chrono::steady_clock::duration delay, std::function<void()> task) override
    {
        // The thread owns its delay and task, since run_after may return before either is used. An
        // exception leaving task would end the process.
        std::thread([delay, task = std::move(task)] {
            if (delay > std::chrono::steady_clock::duration::zero())
                std::this_thread::sleep_for(delay);
            task();
        }).detach();
    }
};

} // namespace

// Never destroyed: threads may still read the time while the process exits.
Clock& real_clock()
{
    static auto* clock = new SystemClock;
    return *clock;
}

} // namespace orvanta
