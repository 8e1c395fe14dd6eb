#include "support/Render.h"
#include "support/ShownClock.h"

#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Run at the device-pixel ratio the test runner gives the application (QT_SCALE_FACTOR), and
// compared with the face drawn at ratio 1.
struct TScaledClock : TShownClock {
    TScaledClock()
        : TShownClock(200, 160)
    {
        Form->Line1->RotationAngle = 0;
        Form->Line2->RotationAngle = 180;
        Form->Line3->RotationAngle = 135;
    }
    qreal Ratio() const { return Form->Window()->devicePixelRatio(); }
};

/// How much of a pixel the ink covers, from the background level Paper to full ink at 0, judged
/// by the green channel, which all of the face's inks lack.
double Coverage(QRgb Pixel, int Paper)
{
    return std::clamp((Paper - qGreen(Pixel)) / static_cast<double>(Paper), 0.0, 1.0);
}

TEST(HiDpi, LayoutIsTheSameInLogicalPixels)
{
    TScaledClock C;
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
        EXPECT_DOUBLE_EQ(C.Ratio(), qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    }
    EXPECT_FLOAT_EQ(C.Form->Panel1->Width, 160);
    EXPECT_FLOAT_EQ(C.Form->Panel1->Position.X, 20);
    EXPECT_EQ(C.Form->ClientWidth.Value(), 200);
    const QImage Image = C.Paint();
    EXPECT_EQ(Image.width(), qRound(200 * C.Ratio()));
    EXPECT_EQ(Image.height(), qRound(160 * C.Ratio()));
}

TEST(HiDpi, SecondHandIsOneLogicalPixelThickAtDeviceResolution)
{
    TScaledClock C;
    const qreal Ratio = C.Ratio();
    const QImage Image = C.Paint();
    // A column across the second hand, half-way along it; the hand lies along y = 80.
    const int X = qRound((100 + C.Form->Line1->Width / 2) * Ratio);
    double Ink = 0;
    int Touched = 0, Full = 0;
    for (int Y = qRound(75 * Ratio); Y < qRound(85 * Ratio); ++Y) {
        const double Cover = Coverage(Image.pixel(X, Y), 0xE0);
        Ink += Cover;
        Touched += Cover > 0.05;
        Full += Cover > 0.95;
        if (Cover > 0.05) {
            EXPECT_EQ(HueOf(Image.pixel(X, Y)), THue::Red);
        }
    }
    EXPECT_NEAR(Ink, Ratio, 0.15) << "the stroke is one logical pixel, Ratio device pixels";
    if (Ratio == std::floor(Ratio) && Ratio > 1) {
        // At a whole ratio the line's edges fall on device pixel edges: sharp, with no blur.
        EXPECT_EQ(Touched, static_cast<int>(Ratio));
        EXPECT_EQ(Full, static_cast<int>(Ratio));
    }
}

TEST(HiDpi, NumeralStrokesAreAsFineAsAtRatioOne)
{
    TScaledClock C;
    const qreal Ratio = C.Ratio();
    const QImage Scaled = C.Paint();
    const QImage Plain = RenderForm(*C.Form, 1);
    // A row through the middle of the "1" at one o'clock, across its upright stroke.
    const TText* One = C.Form->Text1;
    const double Y = C.Form->Panel1->Position.Y + One->Position.Y + One->Height / 2;
    const double X0 = C.Form->Panel1->Position.X + One->Position.X;
    auto Measure = [&](const QImage& Image, qreal R, int& Partial) {
        double Ink = 0;
        Partial = 0;
        const int Row = static_cast<int>(Y * R);
        for (int X = static_cast<int>(X0 * R); X < static_cast<int>((X0 + One->Width) * R); ++X) {
            const double Cover = Coverage(Image.pixel(X, Row), 0xE0);
            Ink += Cover;
            Partial += Cover > 0.1 && Cover < 0.9;
        }
        return Ink / R;
    };
    int PartialPlain = 0, PartialScaled = 0;
    const double InkPlain = Measure(Plain, 1, PartialPlain);
    const double InkScaled = Measure(Scaled, Ratio, PartialScaled);
    ASSERT_GT(InkPlain, 0.5);
    EXPECT_NEAR(InkScaled, InkPlain, 0.25 * InkPlain) << "the stroke keeps its logical width";
    // Drawn at device resolution, each edge of the stroke blurs over at most about one device
    // pixel, as at ratio 1; an image scaled up would blur over Ratio pixels per edge.
    EXPECT_LE(PartialScaled, PartialPlain + 2);

    // An image drawn at ratio 1 and scaled up would repeat each pixel in Ratio x Ratio blocks;
    // drawn at device resolution, the numerals' edges cut through those blocks.
    const int R = static_cast<int>(Ratio);
    if (R != Ratio || R < 2)
        return;
    int InkBlocks = 0, MixedBlocks = 0;
    const int BX = static_cast<int>(X0) * R;
    const int BY = static_cast<int>(C.Form->Panel1->Position.Y + One->Position.Y) * R;
    const int Side = static_cast<int>(One->Width) * R;
    for (int PY = BY; PY + R <= BY + Side; PY += R) {
        for (int PX = BX; PX + R <= BX + Side; PX += R) {
            bool Ink = false, Mixed = false;
            for (int DY = 0; DY < R; ++DY) {
                for (int DX = 0; DX < R; ++DX) {
                    Ink |= Coverage(Scaled.pixel(PX + DX, PY + DY), 0xE0) > 0.1;
                    Mixed |= Scaled.pixel(PX + DX, PY + DY) != Scaled.pixel(PX, PY);
                }
            }
            InkBlocks += Ink;
            MixedBlocks += Ink && Mixed;
        }
    }
    ASSERT_GT(InkBlocks, 0);
    EXPECT_GT(MixedBlocks * 4, InkBlocks) << MixedBlocks << " of " << InkBlocks << " inked blocks are not uniform";
}

} // namespace
