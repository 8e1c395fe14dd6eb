#include "gui/Controls.h"

#include "platform/TextEngine.h"

#include <QPainter>
#include <QPalette>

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
    const QRectF Now = WithAntialiasing(LocalToForm().mapRect(LocalPaintRect()));
    Root->InvalidateArea(FPaintedArea.united(Now));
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
// The largest circle, in device pixels across, that is drawn from an image of its own; a
// larger one costs more in the image's memory than its drawing costs.
constexpr int MaxCachedCircle = 96;
} // namespace

void TCircle::PropertyChanged(TChange Change)
{
    FPixelsValid = false;
    TShape::PropertyChanged(Change);
}

void TCircle::DrawEllipse(QPainter& Painter) const
{
    const qreal T = Stroke.Thickness;
    Painter.setPen(StrokePen());
    Painter.setBrush(FillBrush());
    Painter.drawEllipse(QRectF(T / 2, T / 2, Width - T, Height - T));
}

void TCircle::Paint(QPainter& Painter) const
{
    const qreal Ratio = Painter.device()->devicePixelRatio();
    const QTransform Device = Painter.transform() * QTransform::fromScale(Ratio, Ratio);
    if (!FPixelsValid || FPixelsDevice != Device) {
        const QRect Bounds = Device.mapRect(LocalPaintRect()).toAlignedRect().adjusted(-1, -1, 1, 1);
        if (Bounds.width() > MaxCachedCircle || Bounds.height() > MaxCachedCircle) {
            FPixels = QImage();
            FPixelsValid = false;
            DrawEllipse(Painter);
            return;
        }
        if (FPixels.size() != Bounds.size())
            FPixels = QImage(Bounds.size(), QImage::Format_ARGB32_Premultiplied);
        FPixels.fill(Qt::transparent);
        QPainter Image(&FPixels);
        Image.setRenderHints(Painter.renderHints());
        // Shifted by whole device pixels only, so that it is rasterized exactly as on the device.
        Image.setTransform(Device * QTransform::fromTranslate(-Bounds.x(), -Bounds.y()));
        DrawEllipse(Image);
        FPixelsDevice = Device;
        FPixelsOrigin = Bounds.topLeft();
        FPixelsValid = true;
    }
    const QTransform Logical = Painter.transform();
    Painter.setTransform(QTransform::fromScale(1 / Ratio, 1 / Ratio));
    Painter.drawImage(FPixelsOrigin, FPixels);
    Painter.setTransform(Logical);
}

void TLine::Paint(QPainter& Painter) const
{
    const qreal T = Stroke.Thickness;
    if (T <= 0)
        return;
    Painter.setPen(StrokePen());
    Painter.drawLine(QPointF(T / 2, T / 2), QPointF(Width - T / 2, T / 2));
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
