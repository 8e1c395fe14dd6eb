#include "gui/Controls.h"

#include "gui/DeviceImages.h"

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
    FRepaintDue = true;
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

TCircle::TCache CacheFor(const QRect& Bounds, const QPaintDevice& Device)
{
    if (Bounds.width() <= WholeImageSide && Bounds.height() <= WholeImageSide)
        return TCircle::TCache::Whole;
    const qint64 Pixels = qint64(Bounds.width()) * Bounds.height();
    // The window's backing store and every cached picture are images, measured in their pixels.
    const qint64 DevicePixels = qint64(Device.width()) * Device.height();
    return 2 * Pixels <= DevicePixels / LayersShareOfDevice ? TCircle::TCache::Layers : TCircle::TCache::None;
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
        PrepareImage(FPixels, Bounds.size());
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
                PrepareImage(FStrokePixels, Bounds.size());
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
