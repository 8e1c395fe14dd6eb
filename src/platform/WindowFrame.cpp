#include "platform/WindowFrame.h"

#include "platform/ScreenMap.h"
#include "platform/Wayland.h"
#include "platform/X11Frame.h"

#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <utility>
#include <limits>

namespace {
// Qt on X11 cannot make a client larger than this or smaller than one pixel, nor place it
// outside 16-bit coordinates; no X11 window, frame included, is larger than 16 bits either.
constexpr int MaxWindowSide = 32767;
constexpr int MinWindowCoordinate = -32768;
constexpr int MaxWindowCoordinate = 32767;
constexpr int MaxFrameSide = 65535;
// The largest client side the clock makes on X11, in the window system's pixels: a larger
// stored size is cut to it (its backing store alone would take more than 64 MiB) but not saved
// so. Any size below it is restored as stored, larger than every screen or not.
constexpr int MaxClientSide = 4096;
// How long to wait for the window manager to tell the frame it will draw around the window.
constexpr int FrameRequestTimeoutMs = 100;
// How much of a frame's top must show for a user to grab it where its title bar's height is
// not known yet.
constexpr int DefaultGrip = 16;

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

/// The client inside the outer frame at X, Y of W by H, kept to what X11 can place and size,
/// and no larger than Limit.
QRect Shrunk(qint64 X, qint64 Y, qint64 W, qint64 H, const QMargins& Margins, QSize Limit)
{
    const qint64 CX = std::clamp<qint64>(X + Margins.left(), MinWindowCoordinate, MaxWindowCoordinate);
    const qint64 CY = std::clamp<qint64>(Y + Margins.top(), MinWindowCoordinate, MaxWindowCoordinate);
    const qint64 CW = std::clamp<qint64>(W - Margins.left() - Margins.right(), 1, std::clamp(Limit.width(), 1, MaxWindowSide));
    const qint64 CH = std::clamp<qint64>(H - Margins.top() - Margins.bottom(), 1, std::clamp(Limit.height(), 1, MaxWindowSide));
    return QRect(static_cast<int>(CX), static_cast<int>(CY), static_cast<int>(CW), static_cast<int>(CH));
}

} // namespace

TWindowFrame::TWindowFrame(QWindow& Window, std::function<void()> Resized)
    : FWindow(&Window)
    , FResized(std::move(Resized))
{
    // The native window exists from the start so that the window manager can be asked for
    // its frame before the window is first shown.
    const WId Id = FWindowId = FWindow->winId();
    if (auto Margins = X11Frame::Request(Id, FrameRequestTimeoutMs))
        FMargins = *Margins;
    else if (X11Frame::Available())
        FMargins = FWindow->frameMargins() * FWindow->devicePixelRatio();
    else
        FMargins = FWindow->frameMargins();
    FClient = FWindow->size();
    FOuter = QRect(QPoint(0, 0), FClient).marginsAdded(LogicalMargins());
    FPosition = FOuter.topLeft();
    X11Frame::Watch(Id, [this] { FrameChanged(); });
    if (Wayland::ThroughXwayland())
        X11Frame::WatchFirstAnswer(Id, [this](bool FromManager) { return Answered(FromManager); });
}

TWindowFrame::~TWindowFrame()
{
    X11Frame::Watch(FWindowId, {});
}

TWindowFrame::TBounds TWindowFrame::Read() const
{
    // Elsewhere the window system does not say where the window is, nor places it where it is
    // asked to: the position reads back as it was asked for, beyond X11's limits too.
    if (!X11Frame::Available())
        return {Wayland::UntoldOuterBounds(FPosition, FClient, FMargins), false};
    if (!FWindow->isVisible())
        return {Intended(), false};
    // A shown window's frame is read from the window system, so it is the true one even after
    // the user moved or resized it: client and frame in one read, of one moment. It is mapped
    // to logical pixels as a whole, by its screen.
    const auto Read = X11Frame::ReadFrame(FWindow->winId());
    if (!Read)
        return {FOuter, false};
    const QRect Device = Grown(Read->Client, Read->Margins ? *Read->Margins : FMargins);
    QRect Logical = ScreenMap::ToLogical(ScreenMap::QtScreens(), Device, ScreenMap::QtScreenIndex(FWindow->screen()));
    // A side the clock cut is read as the one asked for while the client keeps the cut size.
    if (FCutFrom.width() > 0 && Read->Client.width() == FAskedClient.width())
        Logical.setWidth(FCutFrom.width());
    if (FCutFrom.height() > 0 && Read->Client.height() == FAskedClient.height())
        Logical.setHeight(FCutFrom.height());
    // A compositor that put the window elsewhere than asked has not told where the user wants
    // it: until the window is moved, the place asked for stands, as natively on Wayland.
    const QPoint At = Read->Client.topLeft();
    if (Wayland::ThroughXwayland() && (FExposed || FPlacing.State != Placing::TState::Asked) &&
        Placing::AtAskedPosition(FPlacing, At, FAskedClient.topLeft(), FAnswered)) {
        Logical.moveTopLeft(FPosition);
        return {Logical, true};
    }
    return {Logical, false};
}

QRect TWindowFrame::Intended() const
{
    QRect Frame = FOuter;
    if (FCutFrom.width() > 0)
        Frame.setWidth(FCutFrom.width());
    if (FCutFrom.height() > 0)
        Frame.setHeight(FCutFrom.height());
    return Frame;
}

QMargins TWindowFrame::LogicalMargins() const
{
    if (!X11Frame::Available())
        return FMargins;
    return X11Frame::ToLogical(FMargins, FWindow->devicePixelRatio());
}

void TWindowFrame::Apply(qint64 X, qint64 Y, qint64 W, qint64 H, const TBounds& Bounds)
{
    QRect Before = Bounds.Rect;
    // Bounds come from anywhere a 32-bit integer can; the window system takes less.
    if (X11Frame::Available()) {
        FPosition = QPoint(ToInt(X), ToInt(Y));
        // Where the bounds stand at the position asked for, that is the one just asked for.
        if (Bounds.AtAskedPosition)
            Before.moveTopLeft(FPosition);
        ApplyDevice(QRect(static_cast<int>(std::clamp<qint64>(X, MinWindowCoordinate, MaxWindowCoordinate)),
                               static_cast<int>(std::clamp<qint64>(Y, MinWindowCoordinate, MaxWindowCoordinate)),
                               static_cast<int>(std::clamp<qint64>(W, 1, MaxFrameSide)),
                               static_cast<int>(std::clamp<qint64>(H, 1, MaxFrameSide))),
                         Before);
        // A side cut stands for the one asked for, beyond X11's limits too.
        if (FCutFrom.width() > 0)
            FCutFrom.setWidth(ToInt(W));
        if (FCutFrom.height() > 0)
            FCutFrom.setHeight(ToInt(H));
        return;
    }
    // Where the window system does not say where the window is, nor how large, a window larger
    // than every screen together would only cost memory.
    const QSize Desktop = FWindow->screen() ? FWindow->screen()->virtualSize() : QSize(MaxWindowSide, MaxWindowSide);
    const QRect Client = Shrunk(X, Y, W, H, FMargins, Desktop);
    FOuter = Grown(Client, FMargins);
    FPosition = QPoint(ToInt(X), ToInt(Y));
    if (Wayland::UntoldOuterBounds(FPosition, Client.size(), FMargins) == Before)
        return;
    const bool Resized = Client.size() != FClient;
    FClient = Client.size();
    FWindow->setGeometry(Client);
    if (Resized)
        FResized();
}

void TWindowFrame::ApplyDevice(const QRect& Logical)
{
    ApplyDevice(Logical, Read().Rect);
}

void TWindowFrame::ApplyDevice(const QRect& Logical, const QRect& Before)
{
    // The frame is placed in the window system's pixels, so that the bounds read back at the
    // close are the bounds set, at any factor; the client is what the frame leaves.
    const auto Screens = ScreenMap::QtScreens();
    const int Current = ScreenMap::QtScreenIndex(FWindow->screen());
    // One screen takes the rectangle to device pixels and back, so that no bound set one at a
    // time moves because the rectangle on the way lies on another screen in device pixels.
    const int Screen = ScreenMap::ScreenFor(Screens, Logical, ScreenMap::TSpace::Logical, Current);
    const QRect Device = ScreenMap::ToDeviceOn(Screens, Logical, Screen);
    QRect Client = Shrunk(Device.x(), Device.y(), Device.width(), Device.height(), FMargins, QSize(MaxClientSide, MaxClientSide));
    // A side the clock cut stands for the one asked for, until the window system changes it.
    const QSize Exact = Device.size() - QSize(FMargins.left() + FMargins.right(), FMargins.top() + FMargins.bottom());
    FCutFrom = QSize(Exact.width() > Client.width() ? Logical.width() : -1, Exact.height() > Client.height() ? Logical.height() : -1);
    // A size Qt cannot hold in its logical pixels it corrects behind the program's back, with
    // the window manager, when the window changes screen: the client takes one it can hold.
    if (Screen >= 0 && Client.size() == Exact) {
        const double Factor = Screens[static_cast<size_t>(Screen)].Factor;
        Client.setWidth(ScreenMap::ClientSide(Device.width(), FMargins.left() + FMargins.right(), Logical.width(), Factor));
        Client.setHeight(ScreenMap::ClientSide(Device.height(), FMargins.top() + FMargins.bottom(), Logical.height(), Factor));
    }

    FOuter = ScreenMap::ToLogicalOn(Screens, Grown(Client, FMargins), Screen);
    if (FOuter == Before && Client == FAskedClient)
        return;
    FAskedClient = Client;
    FPlacing = {};
    const QRect QtClient = ScreenMap::ToLogical(Screens, Client, Current);
    const bool Resized = QtClient.size() != FClient;
    FClient = QtClient.size();
    FWindow->setGeometry(QtClient);
    // Qt rounds the logical client to the window system's pixels on its own, and lets the
    // window manager size it in steps of its factor: the client is asked for again as it is.
    X11Frame::Place(FWindow->winId(), Client);
    X11Frame::HoldOnSteps(*FWindow, Client.size());
    if (Resized)
        FResized();
}

void TWindowFrame::BringWithinReach()
{
    if (!X11Frame::Available() || FWindow->isVisible())
        return;
    const int Title = LogicalMargins().top();
    const QRect Reached = ScreenMap::WithinReach(ScreenMap::QtScreens(), FOuter, Title > 0 ? Title : DefaultGrip);
    if (Reached != FOuter)
        Apply(Reached.x(), Reached.y(), Reached.width(), Reached.height());
}

void TWindowFrame::Show()
{
    if (X11Frame::Available()) {
        BringWithinReach();
        ApplyDevice(Intended());
        X11Frame::Map(FWindow->winId(), [this] { FWindow->show(); });
        return;
    }
    FWindow->setGeometry(FOuter.marginsRemoved(FMargins));
    FWindow->show();
    DrawnFrameChanged();
}

bool TWindowFrame::ClientResized(QSize Client)
{
    if (Client == FClient)
        return false;
    FClient = Client;
    return true;
}

void TWindowFrame::Moved()
{
    // Only through Xwayland does a compositor place an X11 window where it likes; elsewhere a
    // window manager's moves are the user's. Until its first answer, nothing is decided.
    if (!Wayland::ThroughXwayland())
        return;
    const auto Client = X11Frame::ClientOnRoot(FWindow->winId());
    if (Client)
        FPlacing = Placing::Next(FPlacing, Client->topLeft(), FAskedClient.topLeft(), FAnswered);
}

void TWindowFrame::Exposed()
{
    if (FExposed)
        return;
    FExposed = true;
    DrawnFrameChanged();
}

bool TWindowFrame::Answered(bool FromManager)
{
    // The compositor's first answer after the map is one it sent itself, or one that shows the
    // window elsewhere than asked: where the window is then is where it placed it, and any
    // later move is a program's or the user's. A notice of the place asked for, from the
    // server, may be the clock's own request taking effect: not yet an answer.
    const auto Client = X11Frame::ClientOnRoot(FWindow->winId());
    if (!FromManager && Client && Client->topLeft() == FAskedClient.topLeft())
        return false;
    FAnswered = true;
    Moved();
    return true;
}

void TWindowFrame::FrameChanged()
{
    const auto Margins = X11Frame::Read(FWindow->winId());
    if (!Margins)
        return;
    const bool Changed = *Margins != FMargins;
    FMargins = *Margins;
    if (!FWindow->isVisible())
        return;
    if (FPlacementPending && Changed && FPlacing.State != Placing::TState::Moved) {
        // The frame turned out other than expected: put the frame, not the client, where the
        // bounds said, as the bounds are the outer frame's.
        ApplyDevice(Intended());
    }
    FPlacementPending = false;
}

void TWindowFrame::DrawnFrameChanged()
{
    if (X11Frame::Available())
        return;
    // Where Qt draws the frame (natively on Wayland under a compositor that draws none), it
    // knows its margins only once the window is shown. The outer size stays as it was set: the
    // client gives up what the frame takes.
    const QMargins Drawn = FWindow->frameMargins();
    if (Drawn == FMargins)
        return;
    const QRect Intended = Wayland::UntoldOuterBounds(FPosition, FClient, FMargins);
    FMargins = Drawn;
    Apply(Intended.x(), Intended.y(), Intended.width(), Intended.height());
}
