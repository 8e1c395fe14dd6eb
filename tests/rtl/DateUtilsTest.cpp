/*
 * Checks that DecodeTime splits the fraction of a TDateTime into clock fields and undoes
 * EncodeTime, and that Time gives a bare fraction. The fraction counts days, so 46082.75 reads as
 * 18:00.
 */
#include "rtl/DateUtils.h"

#include <gtest/gtest.h>

namespace {

struct TTimeCase {
    const char* Name;
    TDateTime Value;
    std::uint16_t Hour, Min, Sec, MSec;
};

TEST(DecodeTime, SplitsTheFractionOfTheDay)
{
    // The last row is 0.0000864 ms short of midnight. Rounded, that is 86,400,000 ms, a whole day,
    // so the result has to be held at 23:59:59.999.
    const TTimeCase Cases[] = {
        {"midnight", 0.0, 0, 0, 0, 0},
        {"noon", 0.5, 12, 0, 0, 0},
        {"whole days are ignored", 46082.75, 18, 0, 0, 0},
        {"last millisecond of the day", EncodeTime(23, 59, 59, 999), 23, 59, 59, 999},
        {"half past one and a quarter minute", EncodeTime(13, 30, 15, 250), 13, 30, 15, 250},
        {"a fraction rounding up to the next day stays in this one", 1.0 - 1e-12, 23, 59, 59, 999},
    };
    for (const TTimeCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Starts the outputs at values no case expects, so a field left unset would show.
        std::uint16_t H = 99, M = 99, S = 99, Ms = 9999;
        DecodeTime(C.Value, H, M, S, Ms);
        EXPECT_EQ(H, C.Hour);
        EXPECT_EQ(M, C.Min);
        EXPECT_EQ(S, C.Sec);
        EXPECT_EQ(Ms, C.MSec);
    }
}

TEST(DecodeTime, RoundTripsEveryMinuteOfTheDay)
{
    for (std::uint16_t H = 0; H < 24; ++H) {
        for (std::uint16_t M = 0; M < 60; ++M) {
            std::uint16_t DH, DM, DS, DMs;
            DecodeTime(EncodeTime(H, M, 59, 999), DH, DM, DS, DMs);
            ASSERT_EQ(DH, H);
            ASSERT_EQ(DM, M);
            ASSERT_EQ(DS, 59);
            ASSERT_EQ(DMs, 999);
        }
    }
}

TEST(Time, IsAFractionOfADay)
{
    const TDateTime Now = Time();
    EXPECT_GE(Now, 0.0);
    EXPECT_LT(Now, 1.0);
}

} // namespace
