/*
 * Checks how little of the clock window is repainted when the hands move, and that painting so
 * little still leaves the right picture. Each test has its own TShownClock, brings the form to a
 * known state and calls Clock.Paint() so that nothing is left pending. It then changes the time or
 * the angles and looks at what the form asks for before the next paint. PendingRepaint() gives one
 * enclosing box, PendingChange() the smaller rectangles that really changed. The last test
 * compares pixels instead, against RenderForm.
 */
#include "app/Unit1.h"

#include "rtl/DateUtils.h"
#include "support/Render.h"
#include "support/ShownClock.h"

#include <gtest/gtest.h>

namespace {

TEST(Repaint, ATickThatMovesNoHandAsksForNoRepaint)
{
    TShownClock Clock(240, 200);
    struct TCase {
        TDateTime Shown, Then;
        bool Moves;
    };
    // Times within one second set the same angles, whatever the day; a new second turns a hand.
    const TCase Cases[] = {
        {EncodeTime(10, 0, 0, 0), EncodeTime(10, 0, 0, 400), false},
        {EncodeTime(23, 59, 59, 100), EncodeTime(23, 59, 59, 499), false},
        {EncodeTime(13, 30, 15, 0), 3 + EncodeTime(13, 30, 15, 0), false},
        {EncodeTime(13, 30, 15, 0), EncodeTime(13, 30, 16, 0), true},
        {EncodeTime(13, 30, 59, 0), EncodeTime(13, 31, 0, 0), true},
        {EncodeTime(23, 59, 59, 0), EncodeTime(0, 0, 0, 0), true},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Shown << " then " << C.Then);
        Clock.Form->ShowTime(C.Shown);
        Clock.Paint();
        // The count is taken after Shown has been set and painted, so a difference can only come
        // from the step to Then. Only whether it moved is compared, not by how much.
        const auto Requests = Clock.Form->RepaintRequests();
        Clock.Form->ShowTime(C.Then);
        EXPECT_EQ(Clock.Form->RepaintRequests() != Requests, C.Moves);
    }
}

TEST(Repaint, MovingOnlyTheSecondHandRepaintsOnlyWhereItWasAndIs)
{
    TShownClock Clock(240, 200);
    TForm1& F = *Clock.Form;
    // The second hand points right and the other two left, so a repaint of the left half could not
    // be put down to the hand that moves.
    F.Line1->RotationAngle = 0;
    F.Line2->RotationAngle = 180;
    F.Line3->RotationAngle = 180;
    Clock.Paint();
    ASSERT_TRUE(F.PendingRepaint().isEmpty());

    // One second's step: 360 / 60 = 6 degrees.
    F.Line1->RotationAngle = 6;
    const QRect Dirty = F.PendingRepaint();
    const double CX = F.Panel1->Position.X + F.Panel1->Width / 2;
    const double CY = F.Panel1->Position.Y + F.Panel1->Height / 2;
    const double R = F.Line1->Width;
    // Takes angles as RotationAngle does: 0 points to 3 o'clock and, as Y grows downwards, 6 lies
    // slightly below it and -90 straight above the centre.
    auto PointAt = [&](double Angle, double D) {
        const double A = Angle * M_PI / 180;
        return QPoint(static_cast<int>(CX + std::cos(A) * D), static_cast<int>(CY + std::sin(A) * D));
    };
    EXPECT_TRUE(Dirty.contains(PointAt(0, R - 2))) << "where the hand was";
    EXPECT_TRUE(Dirty.contains(PointAt(6, R - 2))) << "where the hand is";
    // Midway between the two places: one rectangle round both must cover it too.
    EXPECT_TRUE(Dirty.contains(PointAt(3, R / 2)));
    EXPECT_FALSE(Dirty.contains(PointAt(-90, R / 2))) << "the top of the face did not change";
    EXPECT_FALSE(Dirty.contains(PointAt(180, R / 2)));
    EXPECT_LT(Dirty.width() * Dirty.height(), F.ClientWidth * F.ClientHeight / 4);
}

TEST(Repaint, ATickSendsOnlyTheBandsOfRowsTheSecondHandCrosses)
{
    TShownClock Clock(400, 400);
    TForm1& F = *Clock.Form;
    F.ShowTime(EncodeTime(10, 10, 10, 0));
    Clock.Paint();
    // The second hand turns from 2 to past 2 o'clock, slanted: its box is mostly face.
    F.ShowTime(EncodeTime(10, 10, 11, 0));
    const QRect Box = F.PendingRepaint();
    qint64 Sent = 0;
    for (const QRect& Band : F.PendingChange())
        Sent += qint64(Band.width()) * Band.height();
    // Without this, an empty change would pass the comparison below.
    ASSERT_GT(Sent, 0);
    EXPECT_LT(Sent * 2, qint64(Box.width()) * Box.height()) << "half of the box or less";
    // Along the hand, half-way out, and clear of it.
    const double CX = F.Panel1->Position.X + F.Panel1->Width / 2;
    const double CY = F.Panel1->Position.Y + F.Panel1->Height / 2;
    const double R = F.Line1->Width;
    // Angles here count from 12 o'clock, hence the 90 taken off: second 10 is 60 degrees and
    // second 11 is 66.
    auto PointAt = [&](double Angle, double D) {
        const double A = (Angle - 90) * M_PI / 180;
        return QPoint(static_cast<int>(CX + std::cos(A) * D), static_cast<int>(CY + std::sin(A) * D));
    };
    EXPECT_TRUE(F.PendingChange().contains(PointAt(60, R / 2))) << "where the hand was";
    EXPECT_TRUE(F.PendingChange().contains(PointAt(66, R / 2))) << "where it is";
    // The box's corner towards 12 o'clock, far from either place of the hand.
    const QPoint Corner(static_cast<int>(CX + R * 0.1), static_cast<int>(CY - R * 0.45));
    // The hand's tip goes from (0.87 R, -0.5 R) to (0.91 R, -0.41 R) off the centre, so the box
    // reaches up to about 0.5 R and holds this point at (0.1 R, -0.45 R). In that row the hand is
    // near 0.78 R, far to the right.
    EXPECT_TRUE(Box.contains(Corner));
    EXPECT_FALSE(F.PendingChange().contains(Corner)) << "the box's corner, where nothing changed";
}

TEST(Repaint, TheWindowShowsExactlyWhatAFullPaintDraws)
{
    TShownClock Clock(240, 200);
    TForm1& F = *Clock.Form;
    struct TStep {
        float Second, Minute, Hour;
        int Width, Height;
    };
    // A sequence of ticks and resizes, each compared with a paint from scratch, up to the test
    // screen's whole size.
    const TStep Steps[] = {{-90, -90, -90, 240, 200}, {0, 90, -45, 240, 200}, {6, 90, -45, 240, 200},
                           {12, 96, -44.5f, 240, 200}, {12, 96, -44.5f, 300, 180}, {264, 264, 269.5f, 300, 180},
                           {-84, 264, 269.5f, 90, 90}, {137, 13, 200.25f, 800, 790}, {143, 13.1f, 200.26f, 800, 790}};
    // The form is kept from step to step, so a stale pixel left by one step can still show up in a
    // later one.
    for (const TStep& S : Steps) {
        SCOPED_TRACE(testing::Message() << S.Second << "/" << S.Minute << "/" << S.Hour << " at " << S.Width << "x" << S.Height);
        F.ClientWidth = S.Width;
        F.ClientHeight = S.Height;
        F.Line1->RotationAngle = S.Second;
        F.Line2->RotationAngle = S.Minute;
        F.Line3->RotationAngle = S.Hour;
        // This picture is dropped; the one compared comes from a second paint with no change in
        // between, which must keep what the first one drew.
        Clock.Paint();
        const QImage Shown = Clock.Paint();
        const QImage Full = RenderForm(F);
        ASSERT_EQ(Shown.size(), Full.size());
        // Counted rather than checked one by one: at 800 by 790 a bad paint could otherwise report
        // up to 632000 failures.
        int Differing = 0;
        for (int Y = 0; Y < Full.height(); ++Y) {
            for (int X = 0; X < Full.width(); ++X) {
                if (Shown.pixel(X, Y) != Full.pixel(X, Y))
                    ++Differing;
            }
        }
        EXPECT_EQ(Differing, 0);
    }
}

} // namespace
