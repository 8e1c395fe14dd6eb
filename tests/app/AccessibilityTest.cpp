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
    struct TCase {
        TDateTime Shown;
        const char* Text;
    };
    // In the order a clock could show them: a new minute, a new hour, midnight, and seconds that
    // change no minute.
    const TCase Cases[] = {{EncodeTime(9, 5, 30, 0), "09:05"},    {EncodeTime(9, 6, 0, 0), "09:06"},
                           {EncodeTime(9, 6, 59, 999), "09:06"},  {EncodeTime(10, 0, 0, 0), "10:00"},
                           {EncodeTime(23, 59, 59, 0), "23:59"},  {2 + EncodeTime(0, 0, 0, 0), "00:00"},
                           {2 + EncodeTime(0, 0, 1, 0), "00:00"}, {EncodeTime(13, 30, 15, 0), "13:30"}};
    for (const TCase& C : Cases) {
        Form->ShowTime(C.Shown);
        EXPECT_EQ(Form->AccessibleDescription.Value(), QString::fromLatin1(C.Text));
    }
}

} // namespace
