#pragma once

#include <chrono>
#include <functional>

namespace orvanta {

// The time as the program reads it, and the waiting it does for time to pass, behind one seam: the real
// clock everywhere by default, and in tests a clock they move by hand instead of sleeping.
class Clock {
public:
    virtual ~Clock() = default;

    // Calendar time, for the time stamps written to the database.
    virtual std::chrono::system_clock::time_point wall_now() = 0;
    // Monotonic time, for how long something has lasted.
    virtual std::chrono::steady_clock::time_point steady_now() = 0;
    // Runs task once `delay` has passed on steady time, at once when it is not positive; the caller does
    // not wait. The real clock runs it on a thread of its own.
    virtual void run_after(std::chrono::steady_clock::duration delay, std::function<void()> task) = 0;
};

// The system's clocks; run_after starts a detached thread that sleeps out the delay.
Clock& real_clock();

} // namespace orvanta
