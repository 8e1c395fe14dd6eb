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
