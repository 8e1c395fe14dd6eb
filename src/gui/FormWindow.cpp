/*
 * Connects a form to its native window: close, show, resize and expose events go to the form or
 * cause a repaint, and requested areas gather in one dirty rectangle. Update posts at most one
 * event at a time; its handler calls Repaint, which has the form paint into the backing store and
 * flushes the result.
 */
#include "gui/FormWindow.h"

#include "gui/FormAccessibility.h"
#include "gui/Forms.h"

#include <QCoreApplication>
#include <QExposeEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>

TFormWindow::TFormWindow(TForm& Form)
    : FForm(Form)
    , FStore(this)
{
    setSurfaceType(QSurface::RasterSurface);
}

void TFormWindow::Update(const QRect& Area)
{
    FDirty |= Area;
    // An unexposed window needs no event, since exposeEvent marks the whole window dirty.
    if (FUpdatePosted || !isExposed())
        return;
    FUpdatePosted = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

QAccessibleInterface* TFormWindow::accessibleRoot() const
{
    return FormAccessibility::Of(const_cast<TFormWindow*>(this));
}

bool TFormWindow::event(QEvent* Event)
{
    switch (Event->type()) {
    case QEvent::UpdateRequest:
        // Reset before painting so that an Update made meanwhile can post the next event.
        FUpdatePosted = false;
        Repaint();
        return true;
    case QEvent::Close:
        if (!FForm.CloseRequested()) {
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
    FForm.ClientResized(Event->size());
}

void TFormWindow::showEvent(QShowEvent* Event)
{
    if (!Event->spontaneous())
        FForm.Shown();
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
        // The block ends the painter before endPaint, as the backing store requires.
        QPainter Painter(FStore.paintDevice());
        Painter.setClipRect(Area);
        FForm.PaintWindow(Painter);
    }
    FStore.endPaint();
    FStore.flush(Area);
}
