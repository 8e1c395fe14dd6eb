#include "gui/Forms.h"

#include "platform/Wayland.h"
#include "platform/X11Frame.h"

#include <QScreen>

#include <algorithm>
#include <limits>

namespace {
// Qt on X11 cannot make a client larger than this or smaller than one pixel, nor place it
// outside 16-bit coordinates; no X11 window, frame included, is larger than 16 bits either.
constexpr int MaxWindowSide = 32767;
constexpr int MinWindowCoordinate = -32768;
constexpr int MaxWindowCoordinate = 32767;
constexpr int MaxFrameSide = 65535;

int ToInt(qint64 Value)
{
    return static_cast<int>(std::clamp<qint64>(Value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

/// Client grown by Margins. Worked out in 64 bits and kept to what X11 can hold, so that no
/// frame, however wide its margins claim to be, overflows the bounds.
QRect Grown(const QRect& Client, const QMargins& Margins)
{
    const qint64 X = std::clamp<qint64>(qint64{Client.x()} - Margins.left(), MinWindowCoordinate, MaxWindowCoordinate);
    const qint64 Y = std::clamp<qint64>(qint64{Client.y()} - Margins.top(), MinWindowCoordinate, MaxWindowCoordinate);
    const qint64 W = std::clamp<qint64>(qint64{Client.width()} + Margins.left() + Margins.right(), 1, MaxFrameSide);
    const qint64 H = std::clamp<qint64>(qint64{Client.height()} + Margins.top() + Margins.bottom(), 1, MaxFrameSide);
    return QRect(static_cast<int>(X), static_cast<int>(Y), static_cast<int>(W), static_cast<int>(H));
}
} // namespace

QRect TForm::Outer() const
{
    // Elsewhere the window system does not say where the window is, nor places it where it is
    // asked to: the position reads back as it was asked for, beyond X11's limits too.
    if (!X11Frame::Available())
        return Wayland::UntoldOuterBounds(FPosition, FClient, FMargins);
    if (!FWindow->isVisible())
        return FOuter;
    // A shown window's frame is read from the window system, so it is the true one even after
    // the user moved or resized it.
    if (auto Client = X11Frame::ClientOnRoot(FWindow->winId())) {
        const qreal Ratio = FWindow->devicePixelRatio();
        const QRect Logical(qRound(Client->x() / Ratio), qRound(Client->y() / Ratio), qRound(Client->width() / Ratio),
                            qRound(Client->height() / Ratio));
        const auto Native = X11Frame::Read(FWindow->winId());
        return Grown(Logical, Native ? X11Frame::ToLogical(*Native, Ratio) : FMargins);
    }
    return FOuter;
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
    const QRect R = Outer();
    ApplyOuter(R.x(), R.y(), qint64{Value} + FMargins.left() + FMargins.right(), R.height());
}

void TForm::SetClientHeight(int Value)
{
    const QRect R = Outer();
    ApplyOuter(R.x(), R.y(), R.width(), qint64{Value} + FMargins.top() + FMargins.bottom());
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
    FOuter = Grown(Client, FMargins);
    FPosition = QPoint(ToInt(X), ToInt(Y));
    const QRect After = X11Frame::Available() ? FOuter : Wayland::UntoldOuterBounds(FPosition, Client.size(), FMargins);
    if (After == Before)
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
