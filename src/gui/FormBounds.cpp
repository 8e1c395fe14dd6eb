#include "gui/Forms.h"

#include "platform/Wayland.h"
#include "platform/X11Frame.h"

#include <QScreen>

#include <algorithm>

namespace {
// X11 cannot make a window larger than this or smaller than one pixel, nor place it outside
// 16-bit coordinates.
constexpr int MaxWindowSide = 32767;
constexpr int MinWindowCoordinate = -32768;
constexpr int MaxWindowCoordinate = 32767;
} // namespace

QRect TForm::Outer() const
{
    if (!FWindow->isVisible())
        return FOuter;
    // A shown window's frame is read from the window system, so it is the true one even after
    // the user moved or resized it.
    if (auto Client = X11Frame::ClientOnRoot(FWindow->winId())) {
        const qreal Ratio = FWindow->devicePixelRatio();
        const QRect Logical(qRound(Client->x() / Ratio), qRound(Client->y() / Ratio), qRound(Client->width() / Ratio),
                            qRound(Client->height() / Ratio));
        const auto Native = X11Frame::Read(FWindow->winId());
        return Logical.marginsAdded(Native ? X11Frame::ToLogical(*Native, Ratio) : FMargins);
    }
    // Elsewhere the window system does not say where the window is.
    return Wayland::UntoldOuterBounds(FOuter.topLeft(), FClient, FMargins);
}

void TForm::SetLeft(int Value)
{
    const QRect R = Outer();
    ApplyOuter(Value, R.y(), R.width(), R.height());
}

void TForm::SetTop(int Value)
{
    const QRect R = Outer();
    ApplyOuter(R.x(), Value, R.width(), R.height());
}

void TForm::SetWidth(int Value)
{
    const QRect R = Outer();
    ApplyOuter(R.x(), R.y(), Value, R.height());
}

void TForm::SetHeight(int Value)
{
    const QRect R = Outer();
    ApplyOuter(R.x(), R.y(), R.width(), Value);
}

void TForm::SetClientWidth(int Value)
{
    SetWidth(Value + FMargins.left() + FMargins.right());
}

void TForm::SetClientHeight(int Value)
{
    SetHeight(Value + FMargins.top() + FMargins.bottom());
}

void TForm::ApplyOuter(qint64 X, qint64 Y, qint64 W, qint64 H)
{
    // Bounds come from anywhere a 32-bit integer can; the window system takes less. The client
    // keeps to what X11 can place and size, and the outer frame follows from it.
    const qint64 CX = std::clamp<qint64>(X + FMargins.left(), MinWindowCoordinate, MaxWindowCoordinate);
    const qint64 CY = std::clamp<qint64>(Y + FMargins.top(), MinWindowCoordinate, MaxWindowCoordinate);
    // Nor is a window larger than every screen together of any use: it would only cost memory.
    const QSize Desktop = FWindow->screen() ? FWindow->screen()->virtualSize() : QSize(MaxWindowSide, MaxWindowSide);
    const qint64 CW = std::clamp<qint64>(W - FMargins.left() - FMargins.right(), 1, std::clamp(Desktop.width(), 1, MaxWindowSide));
    const qint64 CH = std::clamp<qint64>(H - FMargins.top() - FMargins.bottom(), 1, std::clamp(Desktop.height(), 1, MaxWindowSide));
    const QRect Client(static_cast<int>(CX), static_cast<int>(CY), static_cast<int>(CW), static_cast<int>(CH));

    const QRect Before = Outer();
    FOuter = Client.marginsAdded(FMargins);
    if (FOuter == Before)
        return;
    const bool Resized = Client.size() != FClient;
    FClient = Client.size();
    FWindow->setGeometry(Client);
    if (Resized)
        DoResize();
}

void TForm::WindowResized(QSize Client)
{
    if (Client == FClient)
        return;
    FClient = Client;
    DoResize();
}

void TForm::FrameChanged()
{
    const auto Margins = X11Frame::Read(FWindow->winId());
    if (!Margins)
        return;
    const QMargins Logical = X11Frame::ToLogical(*Margins, FWindow->devicePixelRatio());
    const bool Changed = Logical != FMargins;
    FMargins = Logical;
    if (!FWindow->isVisible())
        return;
    if (FPlacementPending && Changed) {
        // The frame turned out other than expected: put the frame, not the client, where the
        // bounds said, as the bounds are the outer frame's.
        const QRect Intended = FOuter;
        ApplyOuter(Intended.x(), Intended.y(), Intended.width(), Intended.height());
    }
    FPlacementPending = false;
}
