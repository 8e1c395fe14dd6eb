#include "gui/Controls.h"

#include "gui/DeviceImages.h"

#include <QPainter>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>

void TLine::PropertyChanged(TChange Change)
{
    FPixelsValid = false;
    TShape::PropertyChanged(Change);
}

namespace {
// A line up to this many device pixels wide is drawn straight: cheap to rasterize again, as a
// hand that turns every second is at scales up to 2. A wider one is kept as an image while
// that holds no more pixels than a fraction of the device: a hand, at most about a sixteenth
// of the window's area, always is.
constexpr qreal StraightStrokeWidth = 2 + 1e-6;
constexpr int LineShareOfDevice = 8;

// The rows a stroke's change is sent in, in logical pixels, on one grid for the whole window:
// a band of them is as wide as the stroke's old and new places within it, so a slanted hand's
// turn is a thin staircase along it, one rectangle a band.
constexpr qreal BandRows = 16;
// Beyond the stroke's half width: the pixel antialiasing touches, and one for the rounding of
// logical to device pixels at fractional scales.
constexpr qreal BandMargin = 2;

/// The x extent, within the rows from Y to Y + BandRows, of the stroke along From-To,
/// HalfWidth to each side; false where it has none.
bool ExtentInRows(QPointF From, QPointF To, qreal HalfWidth, qreal Y, qreal& Left, qreal& Right)
{
    const qreal R = HalfWidth + BandMargin;
    if (Y + BandRows <= std::min(From.y(), To.y()) - R || Y >= std::max(From.y(), To.y()) + R)
        return false;
    qreal T0 = 0, T1 = 1;
    // The part of the centre line within R of these rows: beyond it the stroke is not here.
    const qreal Dy = To.y() - From.y();
    if (std::abs(Dy) > 1e-9) {
        T0 = std::clamp((Y - R - From.y()) / Dy, 0.0, 1.0);
        T1 = std::clamp((Y + BandRows + R - From.y()) / Dy, 0.0, 1.0);
    }
    const qreal X0 = From.x() + (To.x() - From.x()) * T0;
    const qreal X1 = From.x() + (To.x() - From.x()) * T1;
    Left = std::min(X0, X1) - R;
    Right = std::max(X0, X1) + R;
    return true;
}
} // namespace

TLine::TPlace TLine::PlaceUnder(const QTransform& ToForm) const
{
    const qreal T = Stroke.Thickness;
    return {ToForm.map(QPointF(T / 2, T / 2)), ToForm.map(QPointF(Width - T / 2, T / 2)), StrokeOnDevice(T / 2, ToForm)};
}

void TLine::RecordPlace(const QTransform& ToForm) const
{
    FPainted = PlaceUnder(ToForm);
    FPaintedOnce = true;
}

void TLine::AddChangedPixels(QRegion& Into, const QTransform& ToForm) const
{
    const TPlace Now = PlaceUnder(ToForm);
    const TPlace* Places[] = {&Now, FPaintedOnce ? &FPainted : nullptr};
    qreal Top = Now.From.y(), Bottom = Top;
    for (const TPlace* P : Places) {
        if (!P)
            continue;
        const qreal R = P->HalfWidth + BandMargin;
        Top = std::min({Top, P->From.y() - R, P->To.y() - R});
        Bottom = std::max({Bottom, P->From.y() + R, P->To.y() + R});
    }
    // One rectangle a band, in rising rows and none sharing a row: a region in Qt's own order
    // as it stands, made at once rather than by a union a band.
    QVarLengthArray<QRect, 64> Bands;
    for (qreal Y = std::floor(Top / BandRows) * BandRows; Y < Bottom; Y += BandRows) {
        qreal Left = std::numeric_limits<qreal>::max(), Right = std::numeric_limits<qreal>::lowest();
        bool Crossed = false;
        for (const TPlace* P : Places) {
            qreal L = 0, R = 0;
            if (P && ExtentInRows(P->From, P->To, P->HalfWidth, Y, L, R)) {
                Left = std::min(Left, L);
                Right = std::max(Right, R);
                Crossed = true;
            }
        }
        if (Crossed)
            Bands.append(QRectF(QPointF(Left, Y), QPointF(Right, Y + BandRows)).toAlignedRect());
    }
    QRegion Region;
    Region.setRects(Bands.constData(), int(Bands.size()));
    Into |= Region;
}

void TLine::DrawStroke(QPainter& Painter) const
{
    const qreal T = Stroke.Thickness;
    Painter.setPen(StrokePen());
    Painter.drawLine(QPointF(T / 2, T / 2), QPointF(Width - T / 2, T / 2));
}

void TLine::Paint(QPainter& Painter) const
{
    const qreal T = Stroke.Thickness;
    if (T <= 0)
        return;
    const qreal Ratio = Painter.device()->devicePixelRatio();
    const QTransform Device = Painter.transform() * QTransform::fromScale(Ratio, Ratio);
    if (!FPixelsValid || FPixelsDevice != Device) {
        const QRect Bounds = Device.mapRect(LocalPaintRect()).toAlignedRect().adjusted(-1, -1, 1, 1);
        const qint64 DevicePixels = qint64(Painter.device()->width()) * Painter.device()->height();
        FStraight = StrokeOnDevice(T, Device) <= StraightStrokeWidth ||
                    qint64(Bounds.width()) * Bounds.height() > DevicePixels / LineShareOfDevice;
        if (FStraight) {
            FPixels = QImage();
            DrawStroke(Painter);
            return;
        }
        // Shifted by whole device pixels only, so that it is rasterized exactly as on the device.
        PrepareImage(FPixels, Bounds.size());
        QPainter Image(&FPixels);
        Image.setRenderHints(Painter.renderHints());
        Image.setTransform(Device * QTransform::fromTranslate(-Bounds.x(), -Bounds.y()));
        DrawStroke(Image);
        FPixelsDevice = Device;
        FPixelsOrigin = Bounds.topLeft();
        FPixelsValid = true;
    }
    DrawDevicePixels(Painter, FPixels, FPixelsOrigin);
}
