// What the window tells assistive technology, where the real registry's test cannot reach: the
// time text for every kind of hour and minute, and a description that follows the hands while
// the window is not on screen to be painted.

#include "app/Unit1.h"

#include "gui/Application.h"
#include "rtl/DateUtils.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(Accessibility, TimeTextIsHoursAndMinutesInTwoDigits)
{
    struct TCase {
        std::uint16_t Hour, Min;
        const char* Text;
    };
    for (const TCase& C : {TCase{0, 0, "00:00"}, TCase{9, 5, "09:05"}, TCase{13, 30, "13:30"}, TCase{23, 59, "23:59"}})
        EXPECT_EQ(TForm1::TimeText(C.Hour, C.Min), QString::fromLatin1(C.Text));
}

TEST(Accessibility, DescriptionFollowsTheHandsWithoutARepaint)
{
    std::unique_ptr<TForm1> Form(TApplication::Construct(Form1, nullptr));
    ASSERT_FALSE(Form->Visible());
    // The hands are set from the time read inside TimeDisp; a minute boundary in between is
    // told apart by reading the time on both sides.
    for (int Attempt = 0; Attempt < 3; ++Attempt) {
        std::uint16_t H, M, S, Ms;
        DecodeTime(Time(), H, M, S, Ms);
        Form->TimeDisp();
        std::uint16_t H2, M2, S2, Ms2;
        DecodeTime(Time(), H2, M2, S2, Ms2);
        if (H != H2 || M != M2)
            continue;
        EXPECT_EQ(Form->AccessibleDescription.Value(), TForm1::TimeText(H, M));
        return;
    }
    FAIL() << "the minute kept changing";
}

} // namespace
