#include "platform/FormWindow.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QExposeEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>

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

void TFormWindow::Update(const QRect& Area)
{
    FDirty |= Area;
    if (FUpdatePosted || !isExposed())
        return;
    FUpdatePosted = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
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
    FDirty = QRect(QPoint(0, 0), size());
    Repaint();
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
    FDirty = QRect();
    if (Area.isEmpty() || !isExposed())
        return;
    if (FStore.size() != size())
        FStore.resize(size());
    FStore.beginPaint(Area);
    {
        QPainter Painter(FStore.paintDevice());
        Painter.setClipRect(Area);
        FClient.PaintWindow(Painter);
    }
    FStore.endPaint();
    FStore.flush(Area);
}
