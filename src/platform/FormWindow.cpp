#include "platform/FormWindow.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QExposeEvent>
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
    Repaint();
}

void TFormWindow::moveEvent(QMoveEvent*)
{
    FClient.WindowMoved();
}

void TFormWindow::resizeEvent(QResizeEvent* Event)
{
    FStore.resize(Event->size());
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
    }
    // The whole of Area is painted, but only what changed is told to the backing store, and
    // only that is sent: a tick's box is mostly pixels painted as they were, and a hand's
    // change a thin strip through it. What the store is not told of it keeps as it is, which
    // is what was painted there again.
    FStore.beginPaint(Changed);
    {
        QPainter Painter(FStore.paintDevice());
        Painter.setClipRect(Area);
        FClient.PaintWindow(Painter);
    }
    FStore.endPaint();
    FStore.flush(Changed);
}
