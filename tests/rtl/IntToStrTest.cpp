/*
 * Checks IntToStr against literal decimal strings, from zero to both ends of int, where INT_MIN
 * has no positive counterpart to negate into.
 */
#include "rtl/IntToStr.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(IntToStr, DecimalWithMinusWhenNegative)
{
    const struct {
        int Value;
        const char* Expected;
    } Rows[] = {{0, "0"}, {7, "7"}, {-7, "-7"}, {1050, "1050"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
    for (const auto& Row : Rows) {
        SCOPED_TRACE(Row.Value);
        EXPECT_EQ(IntToStr(Row.Value), QString::fromLatin1(Row.Expected));
    }
}

} // namespace
