/*
 * Builds the clock window and checks its state when made, shown, ticked, resized and freed. Form1
 * is the state these tests share: a window sets it while being built and must clear it when freed,
 * so each test owns its window in a local scope and leaves Form1 null for the next. Ticks are made
 * by calling the handler directly, so no test waits for the timer.
 */
#include "gui/Application.h"
#include "app/Unit1.h"

#include "face/HandAngles.h"
#include "rtl/DateUtils.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

THandAngles AnglesNow()
{
    std::uint16_t H, M, S, Ms;
    DecodeTime(Time(), H, M, S, Ms);
    return HandAngles(H, M, S);
}

TEST(Lifecycle, CreationSetsTheHandsAndLaysOutTheFaceWithTheTimerOff)
{
    // The window reads the clock itself at some moment between these two samples. If a second
    // turns meanwhile, each hand matches one sample or the other, so the test does not fail at the
    // boundary.
    const THandAngles Before = AnglesNow();
    std::unique_ptr<TForm1> Form(TApplication::Construct(Form1, nullptr));
    const THandAngles After = AnglesNow();
    ASSERT_EQ(Form1, Form.get());

    EXPECT_FALSE(Form->Timer1->Enabled) << "no tick may come before the window is shown";
    for (auto [Line, Early, Late] : {std::tuple{Form->Line1, Before.Second, After.Second},
                                     std::tuple{Form->Line2, Before.Minute, After.Minute},
                                     std::tuple{Form->Line3, Before.Hour, After.Hour}}) {
        const float Angle = Line->RotationAngle;
        EXPECT_TRUE(Angle == Early || Angle == Late) << Line->Name.toStdString() << " at " << Angle;
    }
    // Laid out for the client area before anything is shown.
    const float Side = static_cast<float>(std::min(Form->ClientWidth.Value(), Form->ClientHeight.Value()));
    // The face is a square on the shorter client side, never under 24.
    EXPECT_FLOAT_EQ(Form->Panel1->Width, std::max(Side, 24.0f));
    EXPECT_EQ(Form->Text12->Text.Value(), QStringLiteral("12"));
    EXPECT_FLOAT_EQ(Form->Line1->Position.X, Form->Panel1->Width / 2);
}

TEST(Lifecycle, Form1IsTheWindowFromItsConstructionUntilItIsFreed)
{
    ASSERT_EQ(Form1, nullptr);
    {
        std::unique_ptr<TForm1> Form(TApplication::Construct(Form1, nullptr));
        EXPECT_EQ(Form1, Form.get());
    }
    EXPECT_EQ(Form1, nullptr) << "Form1 outlived the window made through the application object";

    // Made without the application object, as a test or a second window may make it.
    {
        // No Construct here, so the constructor alone has to set Form1.
        TForm1 Form(nullptr);
        EXPECT_EQ(Form1, &Form);
    }
    EXPECT_EQ(Form1, nullptr) << "Form1 outlived the window";
}

TEST(Lifecycle, EachHandTurnsToItsPartOfTheTimeShown)
{
    std::unique_ptr<TForm1> Form(TApplication::Construct(Form1, nullptr));
    struct TCase {
        TDateTime Shown;
        float Second, Minute, Hour;
    };
    // Degrees clockwise from 3 o'clock; the whole days of a time are ignored.
    const TCase Cases[] = {{EncodeTime(0, 0, 0, 0), -90, -90, -90},       {EncodeTime(3, 0, 0, 0), -90, -90, 0},
                           {EncodeTime(9, 5, 30, 0), 90, -60, 182.5f},    {EncodeTime(12, 0, 0, 0), -90, -90, 270},
                           {EncodeTime(13, 30, 15, 0), 0, 90, -45},       {EncodeTime(23, 59, 59, 0), 264, 264, 269.5f},
                           {45 + EncodeTime(13, 30, 15, 0), 0, 90, -45}};
    // At 9:05:30 the second hand is at 30 * 6 - 90 = 90, the minute hand at 5 * 6 - 90 = -60
    // (seconds do not move it) and the hour hand at 9 * 30 + 5 * 0.5 - 90 = 182.5. Hour 12 stays
    // 12 and gives 270, while 13 counts as 1.
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << "at " << C.Shown);
        Form->ShowTime(C.Shown);
        EXPECT_FLOAT_EQ(Form->Line1->RotationAngle, C.Second);
        EXPECT_FLOAT_EQ(Form->Line2->RotationAngle, C.Minute);
        EXPECT_FLOAT_EQ(Form->Line3->RotationAngle, C.Hour);
    }
}

TEST(Lifecycle, ShowStartsTheTimerAtHalfASecondAndATickRestartsIt)
{
    std::unique_ptr<TForm1> Form(TApplication::Construct(Form1, nullptr));
    Form->Show();
    EXPECT_TRUE(Form->Timer1->Enabled);
    EXPECT_EQ(Form->Timer1->Interval.Value(), 500);

    // No time gives 1234, so any other value afterwards was set by the tick.
    Form->Line1->RotationAngle = 1234;
    Form->Timer1Timer(Form->Timer1);
    EXPECT_NE(Form->Line1->RotationAngle, 1234.0f) << "the tick turns the hands";
    EXPECT_TRUE(Form->Timer1->Enabled);
    EXPECT_EQ(Form->Timer1->Interval.Value(), 500);
}

TEST(Lifecycle, ResizingTheWindowLaysTheFaceOutAgain)
{
    std::unique_ptr<TForm1> Form(TApplication::Construct(Form1, nullptr));
    Form->ClientWidth = 500;
    Form->ClientHeight = 300;
    EXPECT_FLOAT_EQ(Form->Panel1->Width, 300);
    EXPECT_FLOAT_EQ(Form->Panel1->Position.X, 100);
    // The floor of 24 now exceeds the height, and centring gives (10 - 24) / 2 = -7: the face
    // overhangs equally above and below.
    Form->ClientHeight = 10;
    EXPECT_FLOAT_EQ(Form->Panel1->Width, 24);
    EXPECT_FLOAT_EQ(Form->Panel1->Position.Y, -7);
}

} // namespace
