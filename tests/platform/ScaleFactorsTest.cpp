/*
 * Checks which texts pass as a scale factor, alone and in a semicolon-separated list whose entries
 * may carry a name. One unusable entry rejects the whole list.
 */
#include "platform/ScaleFactors.h"

#include <gtest/gtest.h>

namespace {

struct TFactorRow {
    const char* Text;
    bool Usable;
};

TEST(ScaleFactors, AFactorIsAFiniteNumberFromHalfToTen)
{
    // Both limits are included: 0.5 and 10 pass, 0.49 and 10.01 do not.
    const TFactorRow Rows[] = {
        {"1", true},     {"1.5", true},    {" 2 ", true},  {"0.5", true},   {"10", true},   {"1e0", true},
        {"0", false},    {"-1", false},    {"0.49", false}, {"10.01", false}, {"1e9", false}, {"1e-9", false},
        {"0.0001", false}, {"nan", false}, {"inf", false}, {"-inf", false},  {"1,5", false}, {"two", false},
        {"", false},
    };
    for (const TFactorRow& Row : Rows)
        EXPECT_EQ(ScaleFactors::Usable(Row.Text), Row.Usable) << Row.Text;
}

TEST(ScaleFactors, EachEntryOfAListIsAFactorNamedOrNot)
{
    // Empty entries are skipped, but a name or factor missing beside an equals sign is refused.
    // The last equals sign divides them, so odd=name=2 gives 2.
    const TFactorRow Rows[] = {
        {"1.5", true},
        {"1;2", true},
        {"HDMI-1=1.5;DP-2=2", true},
        {"1;;2", true},
        {"odd=name=2", true},
        {"1e9", false},
        {"inf;1", false},
        {"1e-9;2", false},
        {"1;0", false},
        {"HDMI-1=nan", false},
        {"HDMI-1=1;DP-2=-1", false},
        {"=2", false},
        {"HDMI-1=", false},
    };
    for (const TFactorRow& Row : Rows)
        EXPECT_EQ(ScaleFactors::UsableList(Row.Text), Row.Usable) << Row.Text;
}

} // namespace
