#include "platform/FormWindow.h"

#include "platform/X11Present.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>
#include <QShowEvent>

namespace {
int BatchDepth = 0;
// The windows whose repaint the open batch holds, linked through FNextHeld.
TFormWindow* FirstHeld = nullptr;
} // namespace

TPaintBatch::TPaintBatch()
{
    ++BatchDepth;
}

TPaintBatch::~TPaintBatch()
{
    if (--BatchDepth == 0)
        TFormWindow::RepaintHeld();
}

TFormWindow::TFormWindow(TWindowClient& Client)
    : FClient(Client)
    , FStore(this)
{
    setSurfaceType(QSurface::RasterSurface);
    // When it scales, Qt asks the X11 window manager for sizes in steps of the scale and
    // passes on the base size as it is, which is (-1, -1) until one is set: a negative base
    // that fluxbox turns into a client 65534 pixels wide and high, whose backing store
    // then takes seconds to flush at every expose. No base at all is the truth.
    setBaseSize(QSize(0, 0));
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        FPresent = std::make_unique<TX11Present>();
}

TFormWindow::~TFormWindow()
{
    Unhold();
}

void TFormWindow::Update(const QRect& Area, const QRegion& Changed)
{
    FDirty |= Area;
    FChanged |= Changed;
    if (!isExposed())
        return;
    if (BatchDepth > 0) {
        if (!FHeld) {
            FHeld = true;
            FNextHeld = FirstHeld;
            FirstHeld = this;
        }
        return;
    }
    if (FUpdatePosted)
        return;
    FUpdatePosted = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

void TFormWindow::Unhold()
{
    if (!FHeld)
        return;
    for (TFormWindow** Link = &FirstHeld; *Link; Link = &(*Link)->FNextHeld) {
        if (*Link == this) {
            *Link = FNextHeld;
            break;
        }
    }
    FHeld = false;
    FNextHeld = nullptr;
}

void TFormWindow::RepaintHeld()
{
    while (TFormWindow* Window = FirstHeld) {
        Window->Unhold();
        Window->Repaint();
    }
}

QAccessibleInterface* TFormWindow::accessibleRoot() const
{
    return QAccessible::queryAccessibleInterface(const_cast<TFormWindow*>(this));
}

bool TFormWindow::event(QEvent* Event)
{
    switch (Event->type()) {
    case QEvent::UpdateRequest:
        FUpdatePosted = false;
        Repaint();
        return true;
    case QEvent::Close:
        if (!FClient.WindowCloseRequested()) {
            Event->ignore();
            return true;
        }
        Event->accept();
        break;
    default:
        break;
    }
    return QWindow::event(Event);
}

void TFormWindow::exposeEvent(QExposeEvent*)
{
    if (!isExposed())
        return;
    FClient.WindowExposed();
    FDirty = QRect(QPoint(0, 0), size());
    FChanged = FDirty;
    FStoreFlushDue = true;
    Repaint();
}

void TFormWindow::moveEvent(QMoveEvent*)
{
    FStoreFlushDue = true;
    FClient.WindowMoved();
}

void TFormWindow::resizeEvent(QResizeEvent* Event)
{
    FStore.resize(Event->size());
    FStoreFlushDue = true;
    FClient.WindowResized(Event->size());
}

void TFormWindow::showEvent(QShowEvent* Event)
{
    if (!Event->spontaneous())
        FClient.WindowShown();
}

void TFormWindow::Repaint()
{
    const QRect Area = FDirty & QRect(QPoint(0, 0), size());
    QRegion Changed = FChanged & Area;
    FDirty = QRect();
    FChanged = QRegion();
    if (Area.isEmpty() || !isExposed())
        return;
    if (FStore.size() != size()) {
        FStore.resize(size());
        Changed = Area;
        FStoreFlushDue = true;
    }
    // What changed goes straight to the X11 window unless the store's own flush is due (and
    // so only once the store has painted: before that another platform's store may have no
    // image to show). The store is told of a paint that it flushes, and of the first paint
    // after one of its flushes (through shared memory it then waits until the server has read
    // that); a paint sent straight needs nothing of its bookkeeping.
    const QImage* Shown = FPresent && !FStoreFlushDue && FFlushedRatio == devicePixelRatio() ? StoreImage() : nullptr;
    const bool Straight = Shown && FPresent->Takes(xcb_window_t(winId()), *Shown);
    const bool Told = !Straight || FStoreFlushed;
    // The whole of Area is painted, but only what changed is told to the backing store, and
    // only that is sent: a tick's box is mostly pixels painted as they were, and a hand's
    // change a thin staircase along it. What the store is not told of it keeps as it is,
    // which is what was painted there again.
    if (Told)
        FStore.beginPaint(Changed);
    {
        QPainter Painter(FStore.paintDevice());
        Painter.setClipRect(Area);
        FClient.PaintWindow(Painter, Area, Changed);
    }
    if (Told)
        FStore.endPaint();
    if (Straight) {
        // The store may have made its image anew in beginPaint: the one to send is the one
        // painted.
        PutChanged(*StoreImage(), Changed);
        FStoreFlushed = false;
        return;
    }
    FStore.flush(Changed);
    FStoreFlushDue = false;
    FStoreFlushed = true;
    FFlushedRatio = devicePixelRatio();
}

const QImage* TFormWindow::StoreImage()
{
    QPaintDevice* Device = FStore.paintDevice();
    return Device && Device->devType() == QInternal::Image ? static_cast<const QImage*>(Device) : nullptr;
}

void TFormWindow::PutChanged(const QImage& Shown, const QRegion& Changed)
{
    // Window coordinates to the image's device pixels, each rectangle taken outwards.
    // Rectangles that then overlap by a pixel send it twice, which is cheaper than a union.
    const qreal Ratio = devicePixelRatio();
    FDeviceRects.clear();
    for (const QRect& Rect : Changed)
        FDeviceRects.push_back(DevicePixels(Rect, Ratio));
    FPresent->Put(Shown, FDeviceRects);
}
