#include "gui/Forms.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// While a repaint of bands alone draws a control from its images: the painter it draws with
// and the bands, in device pixels. An image drawn through that painter goes to them only.
const QPainter* BandPainter = nullptr;
const std::vector<QRect>* BandRects = nullptr;

// What a band costs beyond its pixels, counted in pixels: the calls that copy and blend it.
// Where the bands save less than that on the area's whole paint, the whole area is painted.
constexpr qint64 BandCost = 2048;
} // namespace

void DrawDevicePixels(QPainter& Painter, QImage& Pixels, QPoint Origin)
{
    const qreal Ratio = Painter.device()->devicePixelRatio();
    const qreal ImageRatio = Pixels.devicePixelRatio();
    const QTransform Logical = Painter.transform();
    // The painter's transform and the device's ratio cancel out, and the image is taken as
    // device pixels, so Qt sees a plain copy.
    Painter.setTransform(QTransform::fromScale(1 / Ratio, 1 / Ratio));
    Pixels.setDevicePixelRatio(1);
    if (&Painter == BandPainter) {
        // Each pixel is blended as in the whole image's draw: only fewer of them.
        const QRect Whole(Origin, Pixels.size());
        for (const QRect& Band : *BandRects) {
            const QRect Part = Band & Whole;
            if (!Part.isEmpty())
                Painter.drawImage(Part.topLeft(), Pixels, Part.translated(-Origin));
        }
    } else {
        Painter.drawImage(Origin, Pixels);
    }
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
    // In a repaint of bands, a control that has not changed, is not drawn from images and was
    // not taken whole touches no band (as the bands were chosen): nothing of it is painted.
    const bool Paints = (Pass != TPass::Live || State.Live)
                        && (!State.Bands || Control.RepaintDue() || Control.DrawsFromImagesOnly()
                            || std::find(State.TakenWhole->begin(), State.TakenWhole->end(), &Control)
                                   != State.TakenWhole->end());
    if (Paints) {
        Painter.setTransform(ToForm);
        if (State.Bands && Control.DrawsFromImagesOnly()) {
            BandPainter = &Painter;
            BandRects = State.Bands;
            Control.Paint(Painter);
            BandPainter = nullptr;
            BandRects = nullptr;
        } else {
            // In bands, a control that changed draws only among the changed pixels, and one taken
            // whole within the bands.
            Control.Paint(Painter);
        }
        Control.Painted();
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

void TForm::PaintPass(QPainter& Painter, TPass Pass, bool InBands) const
{
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.setRenderHint(QPainter::TextAntialiasing);
    TPassState State{Pass == TPass::All ? nullptr : FFirstLive, false, InBands ? &FBands : nullptr, &FTakenWhole};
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
    const QRect Client(QPoint(0, 0), FFrame.Client());
    PaintWindow(Painter, Client, QRegion(Client));
    return Image;
}

void TForm::RenderPending(QImage& Shown)
{
    const QRect Area = FPending;
    const QRegion Changed = FPendingChange;
    QPainter Painter(&Shown);
    Painter.setClipRect(Area);
    PaintWindow(Painter, Area, Changed);
}

namespace {
/// Adds Rect to Rects, which share no pixel, so that they still share none: whatever of them
/// Rect covers is left to Rect.
void AddApart(std::vector<QRect>& Rects, const QRect& Rect)
{
    const std::size_t Count = Rects.size();
    bool Emptied = false;
    for (std::size_t I = 0; I < Count; ++I) {
        const QRect Old = Rects[I];
        if (!Old.intersects(Rect))
            continue;
        const QRect Common = Old & Rect;
        // The rows of Old above and below Rect, then its columns to either side in Rect's rows.
        const QRect Parts[] = {QRect(QPoint(Old.left(), Old.top()), QPoint(Old.right(), Common.top() - 1)),
                               QRect(QPoint(Old.left(), Common.bottom() + 1), QPoint(Old.right(), Old.bottom())),
                               QRect(QPoint(Old.left(), Common.top()), QPoint(Common.left() - 1, Common.bottom())),
                               QRect(QPoint(Common.right() + 1, Common.top()), QPoint(Old.right(), Common.bottom()))};
        Rects[I] = QRect();
        Emptied = true;
        for (const QRect& Part : Parts) {
            if (!Part.isEmpty())
                Rects.push_back(Part);
        }
    }
    if (Emptied)
        Rects.erase(std::remove_if(Rects.begin(), Rects.end(), [](const QRect& R) { return R.isEmpty(); }), Rects.end());
    Rects.push_back(Rect);
}
} // namespace

bool TForm::TakeWholeIntoBands(const TFmxObject& Parent, qreal Ratio, QRect& Bounds, bool& Live)
{
    bool Grown = false;
    for (const TControl* Control : Parent.Children()) {
        if (Control == FFirstLive)
            Live = true;
        if (!Control->Visible)
            continue;
        if (Live && !Control->RepaintDue() && !Control->DrawsFromImagesOnly()
            && std::find(FTakenWhole.begin(), FTakenWhole.end(), Control) == FTakenWhole.end()) {
            const QRect Pixels = DevicePixels(Control->PaintedArea(), Ratio);
            if (Pixels.intersects(Bounds)) {
                FTakenWhole.push_back(Control);
                AddApart(FBands, Pixels);
                Bounds |= Pixels;
                Grown = true;
            }
        }
        Grown = TakeWholeIntoBands(*Control, Ratio, Bounds, Live) || Grown;
    }
    return Grown;
}

bool TForm::ChooseBands(const QPainter& Painter, const QRect& Area, const QRegion& Changed)
{
    FBands.clear();
    FTakenWhole.clear();
    // Bands are copied from the cached background row by row: the device must be an image
    // just like it, and painted on where it lies.
    const QPaintDevice* Device = Painter.device();
    if (!Device || Device->devType() != QInternal::Image || Changed.rectCount() < 2)
        return false;
    const QImage& Target = *static_cast<const QImage*>(Device);
    if (Target.format() != FBackground.format() || Target.size() != FBackground.size() || Target.depth() != 32
        || !Target.isDetached())
        return false;
    // Each band taken outwards to whole device pixels, as it is sent. At a fractional scale
    // neighbours then may share a row; and a control taken whole overlaps them. The bands are
    // kept apart, as each pixel must be blended once.
    const qreal Ratio = Target.devicePixelRatio();
    const QRect Image = Target.rect();
    const bool WholeRatio = Ratio == std::floor(Ratio);
    QRect Bounds;
    for (const QRect& Rect : Changed) {
        const QRect Pixels = DevicePixels(Rect, Ratio) & Image;
        if (Pixels.isEmpty())
            continue;
        if (WholeRatio)
            FBands.push_back(Pixels);
        else
            AddApart(FBands, Pixels);
        Bounds |= Pixels;
    }
    // A live control that has not changed and is drawn otherwise than from images would come
    // out otherwise where a band cut it: one near them is taken whole, and so on.
    bool Live = false;
    while (TakeWholeIntoBands(*this, Ratio, Bounds, Live))
        Live = false;
    for (QRect& Band : FBands)
        Band &= Image;
    qint64 BandPixels = 0;
    for (const QRect& Band : FBands)
        BandPixels += qint64(Band.width()) * Band.height();
    const QRect AreaPixels = DevicePixels(Area, Ratio);
    if (BandPixels + qint64(FBands.size()) * BandCost >= qint64(AreaPixels.width()) * AreaPixels.height()) {
        FBands.clear();
        FTakenWhole.clear();
        return false;
    }
    return true;
}

void TForm::PaintWindow(QPainter& Painter, const QRect& Area, const QRegion& Changed)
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
    if (ChooseBands(Painter, Area, Changed)) {
        // Only the bands are painted: the background copied back under them, row by row as
        // in the whole area's copy, then the live controls over them. A control that changed
        // is drawn whole, unclipped as in a full paint, and touches nothing but changed
        // pixels; the others are drawn from their images, in the bands alone.
        Painter.setClipping(false);
        QImage& Target = *static_cast<QImage*>(Painter.device());
        uchar* Bits = Target.bits();
        const qsizetype Stride = Target.bytesPerLine();
        const uchar* From = FBackground.constBits();
        const qsizetype FromStride = FBackground.bytesPerLine();
        for (const QRect& Band : FBands) {
            const std::size_t Bytes = std::size_t(Band.width()) * 4u;
            for (int Y = Band.top(); Y <= Band.bottom(); ++Y)
                std::memcpy(Bits + Y * Stride + Band.left() * 4, From + Y * FromStride + Band.left() * 4, Bytes);
        }
        PaintPass(Painter, TPass::Live, true);
        return;
    }
    Painter.setCompositionMode(QPainter::CompositionMode_Source);
    DrawDevicePixels(Painter, FBackground);
    Painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    PaintPass(Painter, TPass::Live);
}
