#include "support/Render.h"
#include "support/ShownClock.h"

#include "gui/Types.h"

#include <QGuiApplication>
#include <QPalette>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstring>

// These run at the device-pixel ratio the test runner gives the application (QT_SCALE_FACTOR):
// once at 1 and again at 1.5 and 2.

namespace {

void DrawCircle(QPainter& Painter, const TCircle& Circle)
{
    const qreal T = Circle.Stroke.Thickness;
    Painter.setPen(T > 0 ? QPen(ToQColor(Circle.Stroke.Color), T, Qt::SolidLine, Qt::FlatCap) : QPen(Qt::NoPen));
    Painter.setBrush(ToQColor(Circle.Fill.Color));
    Painter.drawEllipse(QRectF(T / 2, T / 2, Circle.Width - T, Circle.Height - T));
}

/// The face's circles as the window has always drawn them: one of up to 96 device pixels across
/// from an image of it made at its place on the device, a larger one straight onto the device.
void PaintCircleAsAlways(QPainter& Painter, const TCircle& Circle)
{
    const qreal Ratio = Painter.device()->devicePixelRatio();
    const QTransform Device = Painter.transform() * QTransform::fromScale(Ratio, Ratio);
    const QRect Bounds = Device.mapRect(Circle.LocalPaintRect()).toAlignedRect().adjusted(-1, -1, 1, 1);
    if (Bounds.width() > 96 || Bounds.height() > 96) {
        DrawCircle(Painter, Circle);
        return;
    }
    QImage Pixels(Bounds.size(), QImage::Format_ARGB32_Premultiplied);
    Pixels.fill(Qt::transparent);
    {
        QPainter Image(&Pixels);
        Image.setRenderHints(Painter.renderHints());
        Image.setTransform(Device * QTransform::fromTranslate(-Bounds.x(), -Bounds.y()));
        DrawCircle(Image, Circle);
    }
    const QTransform Logical = Painter.transform();
    Painter.setTransform(QTransform::fromScale(1 / Ratio, 1 / Ratio));
    Painter.drawImage(Bounds.topLeft(), Pixels);
    Painter.setTransform(Logical);
}

/// Paints Control and its children as the face's tree is painted, each straight onto the
/// device, with no cached background: the circles as they have always been drawn, the rest as
/// the controls paint themselves.
void PaintPlainly(QPainter& Painter, const TControl& Control, const QTransform& ParentToForm)
{
    if (!Control.Visible)
        return;
    const QTransform ToForm = Control.LocalToParent() * ParentToForm;
    Painter.setTransform(ToForm);
    if (const auto* Circle = dynamic_cast<const TCircle*>(&Control))
        PaintCircleAsAlways(Painter, *Circle);
    else
        Control.Paint(Painter);
    if (Control.ClipChildren) {
        Painter.save();
        Painter.setClipRect(QRectF(0, 0, Control.Width, Control.Height), Qt::IntersectClip);
    }
    for (const TControl* Child : Control.Children())
        PaintPlainly(Painter, *Child, ToForm);
    if (Control.ClipChildren)
        Painter.restore();
}

QImage PlainFace(const TForm& Form, qreal Ratio)
{
    QImage Image(qRound(Form.ClientWidth * Ratio), qRound(Form.ClientHeight * Ratio), QImage::Format_ARGB32_Premultiplied);
    Image.setDevicePixelRatio(Ratio);
    QPainter Painter(&Image);
    Painter.fillRect(QRectF(0, 0, Form.ClientWidth, Form.ClientHeight), QGuiApplication::palette().color(QPalette::Window));
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.setRenderHint(QPainter::TextAntialiasing);
    for (const TControl* Child : Form.Children())
        PaintPlainly(Painter, *Child, QTransform());
    return Image;
}

/// How many pixels differ; the images' sizes must agree.
int DifferingPixels(const QImage& A, const QImage& B)
{
    EXPECT_EQ(A.size(), B.size());
    if (A.size() != B.size())
        return -1;
    int Differing = 0;
    for (int Y = 0; Y < A.height(); ++Y) {
        const auto* RowA = reinterpret_cast<const QRgb*>(A.constScanLine(Y));
        const auto* RowB = reinterpret_cast<const QRgb*>(B.constScanLine(Y));
        if (std::memcmp(RowA, RowB, A.width() * sizeof(QRgb)) == 0)
            continue;
        for (int X = 0; X < A.width(); ++X)
            Differing += RowA[X] != RowB[X];
    }
    return Differing;
}

struct TStep {
    float Second, Minute, Hour;
    int Width, Height;
};

// Ticks and resizes, at angles that put the hands' edges between device pixels. The test
// windows stay within 400 logical pixels, which the test screen holds at every ratio.
const TStep Steps[] = {{-90, -90, -90, 184, 120}, {0, 90, -45, 184, 120}, {6, 90, -45, 184, 120},
                       {12, 96, -44.5f, 400, 380}, {18, 96.1f, -44.49f, 400, 380}, {264, 264, 269.5f, 90, 300},
                       {137, 13, 200.25f, 400, 390}, {143, 13.1f, 200.26f, 400, 390}, {-84, 264, 269.5f, 240, 200}};

TEST(HiDpi, TheWindowShowsEveryTickAndSizeAsAFullPaintAndThePlainDrawingDo)
{
    TShownClock Clock(184, 120);
    TForm1& F = *Clock.Form;
    const qreal Ratio = F.Window()->devicePixelRatio();
    for (const TStep& S : Steps) {
        SCOPED_TRACE(testing::Message() << S.Second << "/" << S.Minute << "/" << S.Hour << " at " << S.Width << "x"
                                        << S.Height << ", ratio " << Ratio);
        F.ClientWidth = S.Width;
        F.ClientHeight = S.Height;
        F.Line1->RotationAngle = S.Second;
        F.Line2->RotationAngle = S.Minute;
        F.Line3->RotationAngle = S.Hour;
        // A repaint over the cached background, as the window does after a tick.
        const QImage Shown = Clock.Paint();
        ASSERT_EQ(Shown.size(), QSize(qRound(S.Width * Ratio), qRound(S.Height * Ratio)));
        EXPECT_EQ(DifferingPixels(Shown, RenderForm(F, Ratio)), 0) << "a paint from scratch";
        EXPECT_EQ(DifferingPixels(Shown, PlainFace(F, Ratio)), 0) << "the face drawn as it always was";
    }
}

TEST(HiDpi, TheHubIsTheSameToThePixelWhereverItFallsWithinADevicePixel)
{
    TShownClock Clock(184, 120);
    TForm1& F = *Clock.Form;
    const qreal Ratio = F.Window()->devicePixelRatio();
    // A window of 760 x 750 device pixels at every ratio.
    F.ClientWidth = qRound(760 / Ratio);
    F.ClientHeight = qRound(750 / Ratio);
    const float CX = static_cast<float>(F.ClientWidth.Value()) / 2, CY = static_cast<float>(F.ClientHeight.Value()) / 2;
    // The hub moved by fractions of a pixel, at its own size, at one cached as a whole and at one
    // cached as its fill and its stroke (over 96 device pixels across): its images are made
    // again for each place, never shifted by a fraction.
    const float Shifts[] = {0, 0.25f, 0.5f, 0.3333f, 0.75f};
    for (const float Side : {F.Circle2->Width.Value(), static_cast<float>(60 / Ratio), static_cast<float>(110 / Ratio)}) {
        for (const float Shift : Shifts) {
            SCOPED_TRACE(testing::Message() << "hub " << Side << " shifted " << Shift << ", ratio " << Ratio);
            F.Circle2->Width = Side;
            F.Circle2->Height = Side;
            F.Circle2->Position.X = CX - Side / 2 + Shift;
            F.Circle2->Position.Y = CY - Side / 2 + Shift / 2;
            const QImage Shown = Clock.Paint();
            EXPECT_EQ(DifferingPixels(Shown, PlainFace(F, Ratio)), 0);
            EXPECT_EQ(DifferingPixels(Shown, RenderForm(F, Ratio)), 0);
        }
    }
}

} // namespace
