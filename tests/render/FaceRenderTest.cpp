/*
 * Renders the clock form at several sizes and checks the pixels of its hands, dial and numerals,
 * and which of them cover which. TRenderedFace builds and sizes a form and turns its hands,
 * RenderForm makes an image of it, and PixelAlong and HueOf read colours at a distance from the
 * centre. The hands must be set before rendering, since the image does not follow later changes.
 * Expected places are taken from the form's own layout, so the same tests serve each size.
 */
#include "gui/Application.h"
#include "app/Unit1.h"

#include "face/HandAngles.h"
#include "support/Render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

struct TRenderedFace {
    // Constructed with a null owner, so this pointer is what deletes the form.
    std::unique_ptr<TForm1> Form{TApplication::Construct(Form1, nullptr)};

    TRenderedFace(int ClientWidth, int ClientHeight)
    {
        Form->ClientWidth = ClientWidth;
        Form->ClientHeight = ClientHeight;
    }
    void SetTime(std::uint16_t H, std::uint16_t M, std::uint16_t S)
    {
        const THandAngles A = HandAngles(H, M, S);
        Form->Line1->RotationAngle = A.Second;
        Form->Line2->RotationAngle = A.Minute;
        Form->Line3->RotationAngle = A.Hour;
    }
    double CentreX() const { return Form->Panel1->Position.X + Form->Panel1->Width / 2; }
    double CentreY() const { return Form->Panel1->Position.Y + Form->Panel1->Height / 2; }
};

/// Checks that Hand shows Hue from just outside the hub to near its tip, and that nothing of that
/// hue lies a little beyond the tip. The stroke ends half its thickness short of the hand's length.
void ExpectHand(const QImage& Image, const TRenderedFace& F, const TLine& Hand, THue Hue)
{
    const double Angle = Hand.RotationAngle;
    const double Length = Hand.Width - Hand.Stroke.Thickness / 2;
    const double Hub = F.Form->Circle2->Width / 2;
    // The probes stop a little short of both ends of the visible hand, where smoothed edges blend
    // colours.
    for (double D = Hub + 2; D <= Length - 1.5; D += 1) {
        // A failed ASSERT leaves only this function, so the caller goes on to the next hand; its
        // SCOPED_TRACE tells which hand failed.
        ASSERT_EQ(HueOf(PixelAlong(Image, F.CentreX(), F.CentreY(), Angle, D)), Hue) << "at distance " << D;
    }
    EXPECT_NE(HueOf(PixelAlong(Image, F.CentreX(), F.CentreY(), Angle, Length + 3)), Hue) << "beyond the tip";
}

struct TSize {
    int W, H;
};

class FaceRender : public testing::TestWithParam<TSize> {};

TEST_P(FaceRender, HandsPointAtTheTimeInTheirColours)
{
    TRenderedFace F(GetParam().W, GetParam().H);
    // Angles are degrees clockwise from 3 o'clock. Half past one is 1.5 * 30 = 45 degrees from 12,
    // hence 45 - 90 = -45 for the hour hand.
    F.SetTime(13, 30, 15);
    const QImage Image = RenderForm(*F.Form);
    ASSERT_FLOAT_EQ(F.Form->Line1->RotationAngle, 0) << "second hand to 3 o'clock";
    ASSERT_FLOAT_EQ(F.Form->Line2->RotationAngle, 90) << "minute hand to 6 o'clock";
    ASSERT_FLOAT_EQ(F.Form->Line3->RotationAngle, -45) << "hour hand half-way between 1 and 2";
    {
        SCOPED_TRACE("second hand");
        ExpectHand(Image, F, *F.Form->Line1, THue::Red);
    }
    {
        SCOPED_TRACE("minute hand");
        ExpectHand(Image, F, *F.Form->Line2, THue::Blue);
    }
    {
        SCOPED_TRACE("hour hand");
        ExpectHand(Image, F, *F.Form->Line3, THue::Black);
    }
}

TEST_P(FaceRender, DialIsCentredWithTheFacesDiameter)
{
    TRenderedFace F(GetParam().W, GetParam().H);
    // At midnight the hands all point up, which keeps the row examined below the centre clear of
    // them.
    F.SetTime(0, 0, 0);
    const QImage Image = RenderForm(*F.Form);
    const double Side = F.Form->Panel1->Width;
    // By Pythagoras, a side of 100 and a pixel centre 20 below the middle would give a half chord
    // of sqrt(2500 - 400), about 45.8. The 0.5 added to Y below stands for the pixel's centre.
    const int Y = static_cast<int>(F.CentreY() + Side / 5);
    // The stroke of the dial crosses a row below the centre at the circle's edge.
    const double HalfChord = std::sqrt(Side * Side / 4 - (Y + 0.5 - F.CentreY()) * (Y + 0.5 - F.CentreY()));
    int Left = -1, Right = -1;
    // Only the outermost black columns are kept, so black numerals in the row between them do not
    // disturb the measurement.
    for (int X = 0; X < Image.width(); ++X) {
        if (HueOf(Image.pixel(X, Y)) == THue::Black) {
            if (Left < 0)
                Left = X;
            Right = X;
        }
    }
    EXPECT_NEAR(Left, F.CentreX() - HalfChord, 1.5);
    EXPECT_NEAR(Right, F.CentreX() + HalfChord, 1.5);
    EXPECT_EQ(QColor(Image.pixel(static_cast<int>(F.CentreX() + Side * 0.15), Y)), QColor(0xE0, 0xE0, 0xE0)) << "light grey inside";
}

TEST_P(FaceRender, NumeralsAreDrawnInTheirBoxesOnTheCircle)
{
    TRenderedFace F(GetParam().W, GetParam().H);
    F.SetTime(0, 0, 0);
    const QImage Image = RenderForm(*F.Form);
    for (int N = 1; N <= 12; ++N) {
        SCOPED_TRACE(N);
        const TText* T = dynamic_cast<TText*>(F.Form->FindComponent(QStringLiteral("Text%1").arg(N)));
        // A numeral's position counts from the panel, so the panel's own offset is added to get
        // image coordinates.
        const double X0 = F.Form->Panel1->Position.X + T->Position.X;
        const double Y0 = F.Form->Panel1->Position.Y + T->Position.Y;
        // The ink's centre lies near the box's centre.
        double SX = 0, SY = 0;
        int Ink = 0;
        for (int Y = static_cast<int>(Y0); Y < Y0 + T->Height; ++Y) {
            for (int X = static_cast<int>(X0); X < X0 + T->Width; ++X) {
                // The dial's grey, 0xE0, is far lighter than this limit, so only the dark ink is
                // averaged.
                if (qGray(Image.pixel(X, Y)) < 100) {
                    SX += X + 0.5;
                    SY += Y + 0.5;
                    ++Ink;
                }
            }
        }
        // Also keeps the divisions below from dividing by zero when nothing was drawn.
        ASSERT_GT(Ink, 3);
        EXPECT_NEAR(SX / Ink, X0 + T->Width / 2, T->Width * 0.2);
        EXPECT_NEAR(SY / Ink, Y0 + T->Height / 2, T->Height * 0.2);
    }
}

TEST_P(FaceRender, HourHandCoversMinuteHandCoversSecondHand)
{
    TRenderedFace F(GetParam().W, GetParam().H);
    // With one angle for all three, the hands lie on top of each other, and the colour at a given
    // distance tells which is uppermost there.
    for (TLine* L : {F.Form->Line1, F.Form->Line2, F.Form->Line3})
        L->RotationAngle = 30;
    const QImage Image = RenderForm(*F.Form);
    const double R = F.Form->Line1->Width;
    const double Hub = F.Form->Circle2->Width / 2;
    // The distances are shares of the second hand's length, the longest. The hour hand must reach
    // the first probe and end before 0.7, and the minute hand must end between 0.7 and 0.9; a
    // change of the hands' proportions can upset this.
    EXPECT_EQ(HueOf(PixelAlong(Image, F.CentreX(), F.CentreY(), 30, (Hub + R * 0.6) / 2)), THue::Black);
    EXPECT_EQ(HueOf(PixelAlong(Image, F.CentreX(), F.CentreY(), 30, R * 0.7)), THue::Blue);
    EXPECT_EQ(HueOf(PixelAlong(Image, F.CentreX(), F.CentreY(), 30, R * 0.9)), THue::Red);
    // The hub covers the hands' inner ends.
    EXPECT_EQ(QColor(PixelAlong(Image, F.CentreX(), F.CentreY(), 30, Hub / 2)), QColor(0xE0, 0xE0, 0xE0));
}

// Wide, square and narrow, tall shapes, so that the face is tested with spare room on either axis
// and with none.
INSTANTIATE_TEST_SUITE_P(Sizes, FaceRender, testing::Values(TSize{200, 160}, TSize{400, 400}, TSize{90, 300}, TSize{800, 600}),
                         [](const testing::TestParamInfo<TSize>& Info) {
                             // GoogleTest wants a unique suffix of letters, digits and
                             // underscores, so the sizes are joined by an x, as in 200x160.
                             return std::to_string(Info.param.W) + "x" + std::to_string(Info.param.H);
                         });

} // namespace
