/*
 * Formats system clock times as UTC text. The formatters share one path: split breaks the time
 * into calendar fields and left-over nanoseconds, the fields are printed, and each formatter adds
 * its own fraction and zone suffix, or neither for a plain date. No state is kept between calls.
 */
#include "core/timestamp.hpp"

#include <cstdio>
#include <ctime>

namespace orvanta {
namespace {

struct SplitTime {
    std::tm utc{};
    long long nanos = 0;
};

SplitTime split(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    auto const since_epoch = duration_cast<nanoseconds>(when.time_since_epoch());
    // Rounds down, where a cast would round towards zero: 0.25 s before the epoch becomes second
    // -1 plus 750,000,000 ns, so the fraction is never negative.
    auto seconds_part = floor<seconds>(since_epoch);
    SplitTime out;
    out.nanos = (since_epoch - seconds_part).count();
    std::time_t const t = static_cast<std::time_t>(seconds_part.count());
    gmtime_r(&t, &out.utc);
    return out;
}

std::string date_and_time(std::tm const& tm)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

} // namespace

std::string format_command_timestamp(std::chrono::system_clock::time_point when)
{
    auto const parts = split(when);
    std::string text = date_and_time(parts.utc);
    char fraction[32] = "";
    // The coarsest unit that divides the nanoseconds exactly wins: 250,000,000 gives ".250", 2,000
    // gives ".000002" and 1,500 gives ".000001500".
    if (parts.nanos == 0) {
        // no fraction at all
    } else if (parts.nanos % 1'000'000 == 0) {
        std::snprintf(fraction, sizeof fraction, ".%03lld", parts.nanos / 1'000'000);
    } else if (parts.nanos % 1'000 == 0) {
        std::snprintf(fraction, sizeof fraction, ".%06lld", parts.nanos / 1'000);
    } else {
        std::snprintf(fraction, sizeof fraction, ".%09lld", parts.nanos);
    }
    text += fraction;
    text += "+00:00";
    return text;
}

std::string command_timestamp_now()
{
    return format_command_timestamp(std::chrono::system_clock::now());
}

std::string command_timestamp_now(Clock& clock)
{
    return format_command_timestamp(clock.wall_now());
}

std::string format_log_timestamp(std::chrono::system_clock::time_point when)
{
    auto const parts = split(when);
    char fraction[32];
    // The division cuts instead of rounding, so 999,999,999 ns gives ".999999Z" and never has to
    // carry into the seconds.
    std::snprintf(fraction, sizeof fraction, ".%06lldZ", parts.nanos / 1'000);
    return date_and_time(parts.utc) + fraction;
}

std::string format_utc_date(std::chrono::system_clock::time_point when)
{
    auto const parts = split(when);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", parts.utc.tm_year + 1900, parts.utc.tm_mon + 1,
                  parts.utc.tm_mday);
    return buffer;
}

} // namespace orvanta
