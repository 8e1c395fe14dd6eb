/*
 * Checks the conversion of a time of day into three hand angles, first against a table of worked
 * times and then by bounds over every minute of the day. Angles are degrees clockwise from 3
 * o'clock.
 */
#include "face/HandAngles.h"

#include <gtest/gtest.h>

namespace {

// For 13:30:15 the second hand is 15 * 6 - 90 = 0, the minute hand 30 * 6 - 90 = 90 and the hour
// hand 1 * 30 + 30 / 2 - 90 = -45.
struct TAngleCase {
    const char* Name;
    std::uint16_t Hour, Min, Sec;
    float Second, Minute, HourAngle;
};

// Every hand at 12 o'clock is -90, except the hour hand at noon, which has come round to 270.
const TAngleCase AngleCases[] = {
    {"midnight", 0, 0, 0, -90, -90, -90},
    {"noon", 12, 0, 0, -90, -90, 270},
    {"half past one and a quarter minute", 13, 30, 15, 0, 90, -45},
    {"last second of the day", 23, 59, 59, 264, 264, 269.5f},
    {"one in the morning", 1, 0, 0, -90, -90, -60},
    {"one in the afternoon matches one in the morning", 13, 0, 0, -90, -90, -60},
    {"a minute past noon moves the hour hand half a degree", 12, 1, 0, -90, -84, 270.5f},
    {"seconds do not move the minute or hour hand", 9, 15, 45, 180, 0, 187.5f},
    {"eleven at night", 23, 0, 0, -90, -90, 240},
};

TEST(HandAngles, FollowTheTimeOfDay)
{
    for (const TAngleCase& C : AngleCases) {
        SCOPED_TRACE(C.Name);
        const THandAngles A = HandAngles(C.Hour, C.Min, C.Sec);
        EXPECT_FLOAT_EQ(A.Second, C.Second);
        EXPECT_FLOAT_EQ(A.Minute, C.Minute);
        EXPECT_FLOAT_EQ(A.Hour, C.HourAngle);
    }
}

TEST(HandAngles, StayWithinTheirUnreducedRanges)
{
    for (std::uint16_t H = 0; H < 24; ++H) {
        for (std::uint16_t M = 0; M < 60; ++M) {
            const THandAngles A = HandAngles(H, M, M);
            ASSERT_GE(A.Hour, -90.0f);
            // The largest hour angle comes at 12:59, which is 12 * 30 + 59 / 2 - 90 = 299.5.
            ASSERT_LE(A.Hour, 299.5f);
            ASSERT_GE(A.Minute, -90.0f);
            ASSERT_LE(A.Minute, 264.0f);
        }
    }
}

} // namespace
