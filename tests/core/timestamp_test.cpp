/*
 * Pins the exact text of the command and log timestamps for fixed moments, and checks that command
 * timestamps sort as text in time order.
 */
#include "core/timestamp.hpp"

#include <gtest/gtest.h>

using namespace orvanta;
using namespace std::chrono;

TEST(CommandTimestamp, UsesTheFewestFractionDigitsThatHoldTheTimeExactly)
{
    // 2025-03-01T08:15:02 UTC
    auto const base = sys_seconds{seconds{1740816902}};
    // The fraction grows in groups of three digits: none, 3, 6 or 9. So 400 ms stays .400 and is
    // not shortened to .4, while 418,230,100 ns needs all nine.
    struct Case {
        nanoseconds sub;
        char const* expected;
    } const cases[] = {
        {nanoseconds{0}, "2025-03-01T08:15:02+00:00"},
        {milliseconds{418}, "2025-03-01T08:15:02.418+00:00"},
        {milliseconds{400}, "2025-03-01T08:15:02.400+00:00"},
        {microseconds{418230}, "2025-03-01T08:15:02.418230+00:00"},
        {microseconds{1}, "2025-03-01T08:15:02.000001+00:00"},
        {nanoseconds{418230100}, "2025-03-01T08:15:02.418230100+00:00"},
        {nanoseconds{1}, "2025-03-01T08:15:02.000000001+00:00"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(format_command_timestamp(time_point_cast<system_clock::duration>(base + c.sub)),
                  c.expected);
    }
}

TEST(CommandTimestamp, SortsInTimeOrderByteByByte)
{
    auto const base = sys_seconds{seconds{1740816902}};
    auto const a = format_command_timestamp(base);                   // no fraction
    auto const b = format_command_timestamp(base + milliseconds{1}); // .001
    auto const c = format_command_timestamp(base + seconds{1});      // next second
    // The texts first differ after the seconds, where the plus sign (2B) sorts before the point
    // (2E).
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
}

TEST(LogTimestamp, HasSixFractionDigitsAndZ)
{
    // Unlike the command form, the width is fixed, so a whole second still gets six zeros.
    auto const t = sys_seconds{seconds{1740816902}} + microseconds{418230};
    EXPECT_EQ(format_log_timestamp(t), "2025-03-01T08:15:02.418230Z");
    EXPECT_EQ(format_log_timestamp(sys_seconds{seconds{1740816902}}), "2025-03-01T08:15:02.000000Z");
    EXPECT_EQ(format_utc_date(t), "2025-03-01");
}
