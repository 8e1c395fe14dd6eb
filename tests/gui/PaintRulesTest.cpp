/*
 * Renders small forms into images and checks single pixels to pin down how shapes are stroked,
 * rotated, clipped and stacked. TCanvasForm supplies a 120 x 120 form and places shapes on it, and
 * RenderForm turns it into a QImage. The sampled pixels lie clear of shape edges, so antialiasing
 * does not affect the result. The last test instead compares whole images with the same circle
 * painted directly.
 */
#include "gui/Forms.h"

#include "support/Render.h"

#include <QGuiApplication>
#include <QPalette>

#include <gtest/gtest.h>

namespace {

struct TCanvasForm {
    TForm Form{nullptr};
    TCanvasForm()
    {
        Form.ClientWidth = 120;
        Form.ClientHeight = 120;
    }
    template <class T>
    T* Add(TFmxObject* Parent, float X, float Y, float W, float H)
    {
        // The form owns the shape whatever its parent is, so nothing here has to be deleted.
        // Coordinates are relative to Parent.
        auto* C = new T(&Form);
        C->Position.X = X;
        C->Position.Y = Y;
        C->Width = W;
        C->Height = H;
        C->SetParent(Parent);
        return C;
    }
    // Taken from the palette at run time, so the tests do not assume a particular desktop theme.
    QColor Background() const { return QGuiApplication::palette().color(QPalette::Window); }
};

TEST(PaintRules, CircleIsInsetByHalfItsStroke)
{
    TCanvasForm F;
    auto* Circle = F.Add<TCircle>(&F.Form, 10, 10, 40, 40);
    Circle->Stroke.Thickness = 4;
    const QImage Image = RenderForm(F.Form);
    // The circle spans 10 to 50 and the stroke is 4 wide, so the ring covers 10 to 14 at the top
    // and left and 46 to 50 at the right. Rows or columns 11 and 48 are inside it, 8 and 52
    // outside.
    EXPECT_EQ(HueOf(Image.pixel(30, 11)), THue::Black) << "the stroke lies inside the bounds' top edge";
    EXPECT_EQ(HueOf(Image.pixel(11, 30)), THue::Black);
    EXPECT_EQ(HueOf(Image.pixel(48, 30)), THue::Black);
    EXPECT_EQ(QColor(Image.pixel(30, 8)), F.Background()) << "nothing above the bounds";
    EXPECT_EQ(QColor(Image.pixel(52, 30)), F.Background());
    EXPECT_EQ(QColor(Image.pixel(30, 30)), QColor(0xE0, 0xE0, 0xE0)) << "light grey inside";
}

TEST(PaintRules, TopLineRunsAlongTheTopEdgeInsetByHalfItsThickness)
{
    TCanvasForm F;
    auto* Line = F.Add<TLine>(&F.Form, 10, 50, 40, 6);
    Line->Stroke.Thickness = 6;
    const QImage Image = RenderForm(F.Form);
    // The band runs from y = 50 to 56 and, shortened by 3 at either end, from x = 13 to 47.
    EXPECT_EQ(HueOf(Image.pixel(14, 50)), THue::Black);
    EXPECT_EQ(HueOf(Image.pixel(30, 55)), THue::Black);
    EXPECT_EQ(HueOf(Image.pixel(46, 53)), THue::Black);
    // Flat ends at t/2 from either side, nothing outside the band.
    EXPECT_EQ(QColor(Image.pixel(11, 53)), F.Background());
    EXPECT_EQ(QColor(Image.pixel(48, 53)), F.Background());
    EXPECT_EQ(QColor(Image.pixel(30, 57)), F.Background());
    EXPECT_EQ(QColor(Image.pixel(30, 48)), F.Background());
}

TEST(PaintRules, RotationTurnsClockwiseAboutTheRelativeCentre)
{
    struct TCase {
        float Angle;
        int X, Y;     // a pixel the hand must cover
        int NotX, NotY; // where it would be if turned the other way
    };
    // A hand of length 40 pivoting on its inner end at (60, 60).
    const TCase Cases[] = {{0, 90, 60, 30, 60}, {90, 60, 90, 60, 30}, {-90, 60, 30, 60, 90}, {45, 81, 81, 81, 39}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Angle);
        TCanvasForm F;
        auto* Hand = F.Add<TLine>(&F.Form, 60, 58, 40, 4);
        Hand->Stroke.Thickness = 4;
        // Only X is changed. Y keeps its default of half the height, so the pivot is at (60, 58 +
        // 4 / 2) = (60, 60).
        Hand->RotationCenter.X = 0;
        Hand->RotationAngle = C.Angle;
        const QImage Image = RenderForm(F.Form);
        // The y axis points down, so 90 degrees clockwise takes the hand from (90, 60) to (60,
        // 90). At 45 degrees, (81, 81) is about 29.7 from the pivot and well within the length of
        // 40.
        EXPECT_EQ(HueOf(Image.pixel(C.X, C.Y)), THue::Black);
        EXPECT_EQ(QColor(Image.pixel(C.NotX, C.NotY)), F.Background());
    }
}

TEST(PaintRules, PanelClipsItsChildrenAndLaterChildrenPaintOver)
{
    TCanvasForm F;
    auto* Panel = F.Add<TPanel>(&F.Form, 20, 20, 40, 40);
    Panel->ClipChildren = true;
    auto* Big = F.Add<TCircle>(Panel, -30, -30, 100, 100);
    // In form coordinates this circle spans -10 to 90 about (40, 40), so it covers the whole panel
    // and reaches beyond it. The points at x = 15 and x = 65 lie inside the circle, and only
    // clipping can keep them in the background colour.
    Big->Fill.Color = claBlue;
    auto* Over = F.Add<TCircle>(Panel, 10, 10, 20, 20);
    Over->Fill.Color = claRed;
    const QImage Image = RenderForm(F.Form);
    EXPECT_EQ(HueOf(Image.pixel(25, 25)), THue::Blue);
    EXPECT_EQ(HueOf(Image.pixel(40, 40)), THue::Red) << "the later child is on top";
    EXPECT_EQ(QColor(Image.pixel(15, 40)), F.Background()) << "clipped at the panel's edge";
    EXPECT_EQ(QColor(Image.pixel(65, 40)), F.Background());

    Panel->ClipChildren = false;
    // The form is rendered again because the earlier image does not change with the property.
    EXPECT_EQ(HueOf(RenderForm(F.Form).pixel(65, 40)), THue::Blue);
}

} // namespace

TEST(PaintRules, ASmallCircleDrawnFromItsImageMatchesOneDrawnStraightOntoTheDevice)
{
    struct TCase {
        const char* Name;
        qreal Ratio;
        float X, Y, Side;
    };
    const TCase Cases[] = {
        {"whole pixels", 1, 10, 10, 13},
        {"fractional place and size", 1, 10.3f, 11.7f, 13.4f},
        {"at ratio 1.5", 1.5, 10.25f, 9.6f, 13.4f},
        {"at ratio 2", 2, 9.9f, 10.45f, 21.1f},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TCanvasForm F;
        // Stroke and fill keep their defaults, which the direct drawing below has to repeat: a
        // black line of width 1 and a light grey inside.
        F.Add<TCircle>(&F.Form, C.X, C.Y, C.Side, C.Side);
        const QImage Cached = RenderForm(F.Form, C.Ratio);
        // The same circle drawn as a shape, without any image of it.
        QImage Straight(Cached.size(), QImage::Format_ARGB32_Premultiplied);
        // With the ratio set, the painter works in the form's own units, so the same coordinates
        // serve for every case.
        Straight.setDevicePixelRatio(C.Ratio);
        // Anything the painter fails to cover stays magenta and shows up as a large difference.
        Straight.fill(Qt::magenta);
        {
            // The inner block ends the painter before the image's pixels are read.
            QPainter Painter(&Straight);
            Painter.setRenderHint(QPainter::Antialiasing);
            Painter.fillRect(QRectF(0, 0, 120, 120), F.Background());
            Painter.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::FlatCap));
            Painter.setBrush(QColor(0xE0, 0xE0, 0xE0));
            // The inset is half the pen's width, 0.5 on each side, so the diameter is Side - 1.
            Painter.drawEllipse(QRectF(C.X + 0.5, C.Y + 0.5, C.Side - 1, C.Side - 1));
        }
        int Inked = 0, Worst = 0;
        for (int Y = 0; Y < Cached.height(); ++Y) {
            for (int X = 0; X < Cached.width(); ++X) {
                const QRgb A = Cached.pixel(X, Y), B = Straight.pixel(X, Y);
                // Counting dark pixels proves that the form's own image has a rim at all.
                Inked += qGray(A) < 128;
                // Worst keeps the largest difference of any colour channel over the whole image,
                // so a single wrong pixel is enough to fail.
                Worst = std::max({Worst, std::abs(qRed(A) - qRed(B)), std::abs(qGreen(A) - qGreen(B)),
                                  std::abs(qBlue(A) - qBlue(B))});
            }
        }
        EXPECT_GT(Inked, 0) << "no rim drawn";
        // Blending the image rounds once where drawing rounds the fill and the stroke apart.
        EXPECT_LE(Worst, 2);
    }
}
