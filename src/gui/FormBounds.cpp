/*
 * Turns assignments to a form's bounds into requests to its window frame, and passes the window's
 * resize, move and expose events to that same frame. A setter replaces one value and repeats the
 * other three from a single reading.
 */
#include "gui/Forms.h"

// Each setter reads the bounds once and hands them on as the bounds before the change.
void TForm::SetLeft(int Value)
{
    const TWindowFrame::TBounds B = FFrame.Read();
    const QRect& R = B.Rect;
    FFrame.Apply(Value, R.y(), R.width(), R.height(), B);
}

void TForm::SetTop(int Value)
{
    const TWindowFrame::TBounds B = FFrame.Read();
    const QRect& R = B.Rect;
    FFrame.Apply(R.x(), Value, R.width(), R.height(), B);
}

void TForm::SetWidth(int Value)
{
    const TWindowFrame::TBounds B = FFrame.Read();
    const QRect& R = B.Rect;
    FFrame.Apply(R.x(), R.y(), Value, R.height(), B);
}

void TForm::SetHeight(int Value)
{
    const TWindowFrame::TBounds B = FFrame.Read();
    const QRect& R = B.Rect;
    FFrame.Apply(R.x(), R.y(), R.width(), Value, B);
}

void TForm::SetClientWidth(int Value)
{
    const TWindowFrame::TBounds B = FFrame.Read();
    const QRect& R = B.Rect;
    const QMargins Margins = FFrame.LogicalMargins();
    // Apply takes outer sizes, so the margins are added: 800 with margins of 8 left and right
    // gives 816. Adding in 64 bits keeps a Value near the int limit from overflowing.
    FFrame.Apply(R.x(), R.y(), qint64{Value} + Margins.left() + Margins.right(), R.height(), B);
}

void TForm::SetClientHeight(int Value)
{
    const TWindowFrame::TBounds B = FFrame.Read();
    const QRect& R = B.Rect;
    const QMargins Margins = FFrame.LogicalMargins();
    FFrame.Apply(R.x(), R.y(), R.width(), qint64{Value} + Margins.top() + Margins.bottom(), B);
}

void TForm::WindowResized(QSize Client)
{
    // The frame's answer decides whether children are realigned, OnResize raised and a repaint
    // scheduled; on false, none of it happens here.
    if (FFrame.ClientResized(Client))
        DoResize();
}

void TForm::WindowMoved()
{
    FFrame.Moved();
}

void TForm::WindowExposed()
{
    FFrame.Exposed();
}
