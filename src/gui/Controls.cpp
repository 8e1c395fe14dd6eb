#include "gui/Controls.h"

#include "platform/TextEngine.h"

#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// The panel's look, in Qt's darker() percentages of the window colour: a faint fill and an edge
// a quarter darker.
constexpr int PanelFillDarkness = 104;
constexpr int PanelEdgeDarkness = 125;
} // namespace

TFmxObject::~TFmxObject()
{
    DetachChildren();
}

void TFmxObject::DetachChildren()
{
    for (TControl* Child : FChildren)
        Child->FParent = nullptr;
    FChildren.clear();
}

void TFmxObject::RealignChildren()
{
    for (TControl* Child : FChildren)
        Child->ApplyAlign();
}

TControl::TControl(TComponent* AOwner)
    : TFmxObject(AOwner)
{
}

TControl::~TControl()
{
    SetParent(nullptr);
}

void TControl::SetParent(TFmxObject* AParent)
{
    if (FParent == AParent)
        return;
    // A change of the tree repaints the whole form, background included.
    if (TRepaintTarget* Root = RepaintTarget())
        Root->InvalidateBackground();
    if (FParent)
        std::erase(FParent->FChildren, this);
    FParent = AParent;
    if (FParent) {
        FParent->FChildren.push_back(this);
        ApplyAlign();
        if (TRepaintTarget* Root = RepaintTarget())
            Root->InvalidateBackground();
    }
}

TRepaintTarget* TControl::RepaintTarget() const
{
    return FParent ? FParent->RepaintTarget() : nullptr;
}

QTransform TControl::LocalToParent() const
{
    QTransform T = QTransform::fromTranslate(Position.X, Position.Y);
    if (RotationAngle != 0.0f) {
        const qreal CX = RotationCenter.X * Width;
        const qreal CY = RotationCenter.Y * Height;
        T.translate(CX, CY);
        T.rotate(RotationAngle);
        T.translate(-CX, -CY);
    }
    return T;
}

QTransform TControl::LocalToForm() const
{
    QTransform T = LocalToParent();
    for (const TControl* P = FParent ? FParent->AsControl() : nullptr; P; P = P->FParent ? P->FParent->AsControl() : nullptr)
        T *= P->LocalToParent();
    return T;
}

void TControl::ApplyAlign()
{
    if (Align != TAlignLayout::alClient || !FParent)
        return;
    const QSizeF Area = FParent->ChildArea();
    Position.X = 0;
    Position.Y = 0;
    Width = static_cast<float>(Area.width());
    Height = static_cast<float>(Area.height());
}

void TControl::PropertyChanged(TChange Change)
{
    if (Change == TChange::Geometry) {
        ApplyAlign();
        RealignChildren();
    }
    Repaint();
}

void TControl::Repaint() const
{
    TRepaintTarget* Root = RepaintTarget();
    if (!Root)
        return;
    if (FInBackground || !FChildren.empty()) {
        Root->InvalidateBackground();
        return;
    }
    const QTransform ToForm = LocalToForm();
    const QRectF Now = WithAntialiasing(ToForm.mapRect(LocalPaintRect()));
    QRegion Changed;
    AddChangedPixels(Changed, ToForm);
    Root->InvalidateArea(FPaintedArea.united(Now), Changed);
}

void TControl::AddChangedPixels(QRegion& Into, const QTransform& ToForm) const
{
    Into |= FPaintedArea.toAlignedRect();
    Into |= WithAntialiasing(ToForm.mapRect(LocalPaintRect())).toAlignedRect();
}

QRectF TShape::LocalPaintRect() const
{
    const qreal Half = Stroke.Thickness / 2;
    return QRectF(0, 0, Width, Height).adjusted(-Half, -Half, Half, Half);
}

void TShape::PropertyChanged(TChange Change)
{
    // Stroke and fill are paint properties; moving or turning a shape keeps its pen.
    if (Change == TChange::Paint)
        FStyleValid = false;
    TControl::PropertyChanged(Change);
}

const QPen& TShape::StrokePen() const
{
    MakeStyle();
    return FPen;
}

const QBrush& TShape::FillBrush() const
{
    MakeStyle();
    return FBrush;
}

void TShape::MakeStyle() const
{
    if (FStyleValid)
        return;
    const qreal T = Stroke.Thickness;
    FPen = T > 0 ? QPen(ToQColor(Stroke.Color), T, Qt::SolidLine, Qt::FlatCap) : QPen(Qt::NoPen);
    FBrush = QBrush(ToQColor(Fill.Color));
    FStyleValid = true;
}

namespace {
// A circle up to this many device pixels across is drawn from one image of the whole circle.
constexpr int WholeImageSide = 96;
// A larger one is drawn from an image of its fill and one of its stroke while the two together
// hold no more pixels than this fraction of the device painted on, which bounds their memory
// to a sixteenth of the window's own pixels. The hub, a hundredth of the window's area or less,
// always is, whatever the window's size and scale; the dial, which fills the window and is
// painted into its cached background, never is.
constexpr int LayersShareOfDevice = 16;
// A line up to this many device pixels wide is drawn straight: cheap to rasterize again, as a
// hand that turns every second is at scales up to 2. A wider one is kept as an image while
// that holds no more pixels than a fraction of the device: a hand, at most about a sixteenth
// of the window's area, always is.
constexpr qreal StraightStrokeWidth = 2 + 1e-6;
constexpr int LineShareOfDevice = 8;

TCircle::TCache CacheFor(const QRect& Bounds, const QPaintDevice& Device)
{
    if (Bounds.width() <= WholeImageSide && Bounds.height() <= WholeImageSide)
        return TCircle::TCache::Whole;
    const qint64 Pixels = qint64(Bounds.width()) * Bounds.height();
    // The window's backing store and every cached picture are images, measured in their pixels.
    const qint64 DevicePixels = qint64(Device.width()) * Device.height();
    return 2 * Pixels <= DevicePixels / LayersShareOfDevice ? TCircle::TCache::Layers : TCircle::TCache::None;
}

/// How many device pixels wide a pen Thickness wide is under Device, as Qt judges it when it
/// picks its thin-line stroker.
qreal StrokeOnDevice(qreal Thickness, const QTransform& Device)
{
    const qreal Scale = std::max(std::hypot(Device.m11(), Device.m12()), std::hypot(Device.m21(), Device.m22()));
    return Thickness * Scale;
}

/// Whether a pen Thickness wide is at most a device pixel wide under Device; a pen that is
/// about that is taken as thin.
bool ThinOnDevice(qreal Thickness, const QTransform& Device)
{
    return StrokeOnDevice(Thickness, Device) <= 1 + 1e-6;
}

void Prepare(QImage& Image, const QSize& Size)
{
    if (Image.size() != Size)
        Image = QImage(Size, QImage::Format_ARGB32_Premultiplied);
    Image.fill(Qt::transparent);
}
} // namespace

void TCircle::PropertyChanged(TChange Change)
{
    FPixelsValid = false;
    TShape::PropertyChanged(Change);
}

void TCircle::DrawEllipse(QPainter& Painter, const QPen& Pen, const QBrush& Brush) const
{
    const qreal T = Stroke.Thickness;
    Painter.setPen(Pen);
    Painter.setBrush(Brush);
    Painter.drawEllipse(QRectF(T / 2, T / 2, Width - T, Height - T));
}

void TCircle::Paint(QPainter& Painter) const
{
    const qreal Ratio = Painter.device()->devicePixelRatio();
    const QTransform Device = Painter.transform() * QTransform::fromScale(Ratio, Ratio);
    if (!FPixelsValid || FPixelsDevice != Device) {
        const QRect Bounds = Device.mapRect(LocalPaintRect()).toAlignedRect().adjusted(-1, -1, 1, 1);
        FCache = CacheFor(Bounds, *Painter.device());
        if (FCache == TCache::None) {
            FPixels = QImage();
            FStrokePixels = QImage();
            FPixelsValid = false;
            DrawEllipse(Painter, StrokePen(), FillBrush());
            return;
        }
        // Shifted by whole device pixels only, so that it is rasterized exactly as on the device.
        const QTransform ToImage = Device * QTransform::fromTranslate(-Bounds.x(), -Bounds.y());
        Prepare(FPixels, Bounds.size());
        QPainter Image(&FPixels);
        Image.setRenderHints(Painter.renderHints());
        Image.setTransform(ToImage);
        if (FCache == TCache::Whole) {
            FStrokePixels = QImage();
            DrawEllipse(Image, StrokePen(), FillBrush());
        } else {
            // Painted straight onto the device, the fill goes on first and the stroke over it,
            // each blended on its own; so are their images, and the device gets the same pixels.
            DrawEllipse(Image, QPen(Qt::NoPen), FillBrush());
            // A stroke of a device pixel or less Qt draws with its thin-line stroker, which
            // blends some pixels twice: over the device, not over an image, is then the only
            // way to the same pixels. It is the cheap part of the circle.
            if (!ThinOnDevice(Stroke.Thickness, Device)) {
                Prepare(FStrokePixels, Bounds.size());
                QPainter StrokeImage(&FStrokePixels);
                StrokeImage.setRenderHints(Painter.renderHints());
                StrokeImage.setTransform(ToImage);
                DrawEllipse(StrokeImage, StrokePen(), QBrush(Qt::NoBrush));
            } else {
                FStrokePixels = QImage();
            }
        }
        FPixelsDevice = Device;
        FPixelsOrigin = Bounds.topLeft();
        FPixelsValid = true;
    }
    DrawDevicePixels(Painter, FPixels, FPixelsOrigin);
    if (FCache != TCache::Layers)
        return;
    if (FStrokePixels.isNull())
        DrawEllipse(Painter, StrokePen(), QBrush(Qt::NoBrush));
    else
        DrawDevicePixels(Painter, FStrokePixels, FPixelsOrigin);
}

void TLine::PropertyChanged(TChange Change)
{
    FPixelsValid = false;
    TShape::PropertyChanged(Change);
}

namespace {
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
    const qreal Scale = std::max(std::hypot(ToForm.m11(), ToForm.m12()), std::hypot(ToForm.m21(), ToForm.m22()));
    return {ToForm.map(QPointF(T / 2, T / 2)), ToForm.map(QPointF(Width - T / 2, T / 2)), T / 2 * Scale};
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
            Into |= QRectF(QPointF(Left, Y), QPointF(Right, Y + BandRows)).toAlignedRect();
    }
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
        Prepare(FPixels, Bounds.size());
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

void TText::Paint(QPainter& Painter) const
{
    Painter.setPen(ToQColor(Color));
    TextEngine::DrawCentred(Painter, QRectF(0, 0, Width, Height), Text, Font.Size);
}

QRectF TText::LocalPaintRect() const
{
    // Centred text that does not fit its box spills over it evenly.
    const qreal Spill = Font.Size;
    return QRectF(0, 0, Width, Height).adjusted(-Spill, -Spill, Spill, Spill);
}

void TPanel::Paint(QPainter& Painter) const
{
    const QColor Face = QPalette().color(QPalette::Window);
    Painter.setPen(QPen(Face.darker(PanelEdgeDarkness), 1));
    Painter.setBrush(Face.darker(PanelFillDarkness));
    Painter.drawRect(QRectF(0.5, 0.5, Width - 1, Height - 1));
}
