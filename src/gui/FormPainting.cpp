#include "gui/Forms.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

void DrawDevicePixels(QPainter& Painter, QImage& Pixels, QPoint Origin)
{
    const qreal Ratio = Painter.device()->devicePixelRatio();
    const qreal ImageRatio = Pixels.devicePixelRatio();
    const QTransform Logical = Painter.transform();
    // The painter's transform and the device's ratio cancel out, and the image is taken as
    // device pixels, so Qt sees a plain copy.
    Painter.setTransform(QTransform::fromScale(1 / Ratio, 1 / Ratio));
    Pixels.setDevicePixelRatio(1);
    Painter.drawImage(Origin, Pixels);
    Pixels.setDevicePixelRatio(ImageRatio);
    Painter.setTransform(Logical);
}

namespace {
/// The format of the background cache for painting onto Device: the device's own where that is
/// an opaque image, so that the copy needs no blend; premultiplied alpha otherwise.
QImage::Format CacheFormatFor(const QPaintDevice& Device)
{
    if (Device.devType() == QInternal::Image) {
        const QImage::Format Format = static_cast<const QImage&>(Device).format();
        if (Format == QImage::Format_RGB32)
            return Format;
    }
    return QImage::Format_ARGB32_Premultiplied;
}
} // namespace

void TForm::Invalidate()
{
    InvalidateArea(QRectF(QPointF(0, 0), FFrame.Client()));
}

void TForm::InvalidateArea(const QRectF& Area)
{
    InvalidateArea(Area, QRegion(Area.toAlignedRect()));
}

namespace {
/// Grows Area by the whole of every control drawn over the cached background that a cut would
/// change and that Area touches without holding it; true when it grew.
bool TakeCutControlsWhole(const TFmxObject& Parent, QRect& Area)
{
    bool Grown = false;
    for (const TControl* Control : Parent.Children()) {
        if (!Control->Visible)
            continue;
        if (Control->CutByRepaints() && !Control->InBackground()) {
            const QRect Whole = Control->PaintedArea().toAlignedRect();
            if (Whole.intersects(Area) && !Area.contains(Whole)) {
                Area |= Whole;
                Grown = true;
            }
        }
        Grown = TakeCutControlsWhole(*Control, Area) || Grown;
    }
    return Grown;
}
} // namespace

void TForm::InvalidateArea(const QRectF& Area, const QRegion& Changed)
{
    const QRect Client(QPoint(0, 0), FFrame.Client());
    QRect Pixels = Area.toAlignedRect() & Client;
    if (Pixels.isEmpty())
        return;
    ++FRepaintRequests;
    // The window repaints the bounds of all that waits; what that touches of a control that a
    // cut would change is taken whole, and so on, until nothing more is touched.
    Pixels |= FPending;
    while (TakeCutControlsWhole(*this, Pixels))
        ;
    Pixels &= Client;
    FPending = Pixels;
    // What a control taken whole adds is painted again as it was: it changes no pixel.
    const QRegion Changing = Changed & Pixels;
    FPendingChange |= Changing;
    FWindow->Update(Pixels, Changing);
}

void TForm::InvalidateBackground()
{
    FBackgroundValid = false;
    Invalidate();
}

void TForm::SetLiveFrom(const TControl* First)
{
    FFirstLive = First;
    InvalidateBackground();
}

void TForm::PaintTree(QPainter& Painter, const TControl& Control, const QTransform& ParentToForm, TPass Pass,
                      TPassState& State)
{
    if (&Control == State.FirstLive)
        State.Live = true;
    if (Pass == TPass::Background && State.Live)
        return;
    if (Pass == TPass::Background)
        Control.SetPaintRecord(Control.PaintedArea(), true);
    if (!Control.Visible)
        return;
    const bool Leaf = Control.Children().empty();
    // The live pass has nothing to draw in a control of the background without children.
    if (Pass == TPass::Live && !State.Live && Leaf)
        return;
    const QTransform ToForm = Control.LocalToParent() * ParentToForm;
    if (Pass != TPass::Live || State.Live) {
        Painter.setTransform(ToForm);
        Control.Paint(Painter);
        // What the window shows is remembered, so that a change repaints where the control was.
        if (Pass != TPass::All) {
            Control.SetPaintRecord(WithAntialiasing(ToForm.mapRect(Control.LocalPaintRect())), Pass == TPass::Background);
            Control.RecordPlace(ToForm);
        }
    }
    if (Leaf)
        return;
    const bool Clips = Control.ClipChildren;
    if (Clips) {
        Painter.save();
        Painter.setTransform(ToForm);
        Painter.setClipRect(QRectF(0, 0, Control.Width, Control.Height), Qt::IntersectClip);
    }
    for (const TControl* Child : Control.Children())
        PaintTree(Painter, *Child, ToForm, Pass, State);
    if (Clips)
        Painter.restore();
}

void TForm::PaintBackground(QPainter& Painter) const
{
    Painter.fillRect(QRectF(0, 0, FFrame.Client().width(), FFrame.Client().height()), QGuiApplication::palette().color(QPalette::Window));
}

void TForm::PaintPass(QPainter& Painter, TPass Pass) const
{
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.setRenderHint(QPainter::TextAntialiasing);
    TPassState State{Pass == TPass::All ? nullptr : FFirstLive, false};
    const QTransform Start = Painter.transform();
    for (const TControl* Child : Children())
        PaintTree(Painter, *Child, Start, Pass, State);
    Painter.setTransform(Start);
}

void TForm::PaintTo(QPainter& Painter) const
{
    PaintBackground(Painter);
    PaintPass(Painter, TPass::All);
}

QImage TForm::RenderWindow()
{
    const qreal Ratio = FWindow->devicePixelRatio();
    QImage Image((QSizeF(FFrame.Client()) * Ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    Image.setDevicePixelRatio(Ratio);
    QPainter Painter(&Image);
    PaintWindow(Painter);
    return Image;
}

void TForm::RenderPending(QImage& Shown)
{
    const QRect Area = FPending;
    QPainter Painter(&Shown);
    Painter.setClipRect(Area);
    PaintWindow(Painter);
}

void TForm::PaintWindow(QPainter& Painter)
{
    FPending = QRect();
    FPendingChange = QRegion();
    if (!FFirstLive) {
        PaintTo(Painter);
        return;
    }
    const qreal Ratio = FWindow->devicePixelRatio();
    const QSize Pixels = (QSizeF(FFrame.Client()) * Ratio).toSize();
    // The cached background is opaque: kept in the format of an opaque target, its copy is a
    // plain copy of rows rather than a blend of every pixel.
    const QImage::Format Format = CacheFormatFor(*Painter.device());
    if (!FBackgroundValid || FBackground.size() != Pixels || FBackground.devicePixelRatio() != Ratio
        || FBackground.format() != Format) {
        if (FBackground.size() != Pixels || FBackground.format() != Format)
            FBackground = QImage(Pixels, Format);
        FBackground.setDevicePixelRatio(Ratio);
        QPainter Cache(&FBackground);
        PaintBackground(Cache);
        PaintPass(Cache, TPass::Background);
        FBackgroundValid = true;
    }
    Painter.setCompositionMode(QPainter::CompositionMode_Source);
    DrawDevicePixels(Painter, FBackground);
    Painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    PaintPass(Painter, TPass::Live);
}
