#include "platform/ScreenMap.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ScreenMap {
namespace {

QRect Geometry(const TScreen& Screen, TSpace Space)
{
    return Space == TSpace::Device ? Screen.Device : Screen.Logical();
}

// As Qt scales a point about a screen's corner and a size on its own: each rounded to the
// nearest pixel.
QRect Scaled(const QRect& Rect, double Factor, QPoint Origin)
{
    const QPoint Offset = Rect.topLeft() - Origin;
    return QRect(Origin + QPoint(qRound(Offset.x() * Factor), qRound(Offset.y() * Factor)),
                 QSize(qRound(Rect.width() * Factor), qRound(Rect.height() * Factor)));
}

QRect Through(const std::vector<TScreen>& Screens, const QRect& Rect, TSpace From, int Index)
{
    if (Index < 0 || Index >= static_cast<int>(Screens.size()))
        return Rect;
    const TScreen& Screen = Screens[static_cast<size_t>(Index)];
    if (!(Screen.Factor > 0))
        return Rect;
    const double Factor = From == TSpace::Device ? 1.0 / Screen.Factor : Screen.Factor;
    return Scaled(Rect, Factor, Screen.Device.topLeft());
}

QRect Mapped(const std::vector<TScreen>& Screens, const QRect& Rect, TSpace From, int Current)
{
    return Through(Screens, Rect, From, ScreenFor(Screens, Rect, From, Current));
}

/// How far apart two rectangles are, squared; 0 where they overlap.
qint64 DistanceSquared(const QRect& A, const QRect& B)
{
    const qint64 DX = std::max<qint64>({0, qint64{B.left()} - A.right(), qint64{A.left()} - B.right()});
    const qint64 DY = std::max<qint64>({0, qint64{B.top()} - A.bottom(), qint64{A.top()} - B.bottom()});
    return DX * DX + DY * DY;
}

} // namespace

QRect TScreen::Logical() const
{
    if (!(Factor > 0))
        return Device;
    return QRect(Device.topLeft(), QSize(qRound(Device.width() / Factor), qRound(Device.height() / Factor)));
}

int ScreenFor(const std::vector<TScreen>& Screens, const QRect& Rect, TSpace Space, int Current)
{
    if (Screens.empty())
        return -1;
    const int Count = static_cast<int>(Screens.size());
    if (Current < 0 || Current >= Count)
        Current = 0;
    // Qt takes the centre of a window that has a size, the corner of one that has none.
    const QPoint Centre = Rect.isEmpty() ? Rect.topLeft() : Rect.center();
    if (Geometry(Screens[static_cast<size_t>(Current)], Space).contains(Centre))
        return Current;
    int Fallback = Current;
    for (int I = 0; I < Count; ++I) {
        const QRect Screen = Geometry(Screens[static_cast<size_t>(I)], Space);
        if (Screen.contains(Centre))
            return I;
        if (Screen.intersects(Rect))
            Fallback = I;
    }
    return Fallback;
}

QRect ToLogical(const std::vector<TScreen>& Screens, const QRect& Device, int Current)
{
    return Mapped(Screens, Device, TSpace::Device, Current);
}

QRect ToDevice(const std::vector<TScreen>& Screens, const QRect& Logical, int Current)
{
    return Mapped(Screens, Logical, TSpace::Logical, Current);
}

QRect ToLogicalOn(const std::vector<TScreen>& Screens, const QRect& Device, int Screen)
{
    return Through(Screens, Device, TSpace::Device, Screen);
}

QRect ToDeviceOn(const std::vector<TScreen>& Screens, const QRect& Logical, int Screen)
{
    return Through(Screens, Logical, TSpace::Logical, Screen);
}

QRect WithinReach(const std::vector<TScreen>& Screens, const QRect& Frame, int Grip)
{
    if (Screens.empty() || Frame.isEmpty())
        return Frame;
    // The title bar, or as much of the frame's top as there is: a user grabs the window there,
    // so some of it must show, as wide as it is high, with as much of the frame below it.
    const QRect Band(Frame.topLeft(), QSize(Frame.width(), std::min(Grip, Frame.height())));
    const int NeedX = std::min(Grip, Frame.width());
    const int NeedY = Band.height();
    size_t Nearest = 0;
    qint64 Best = std::numeric_limits<qint64>::max();
    for (size_t I = 0; I < Screens.size(); ++I) {
        const QRect Screen = Screens[I].Logical();
        const QRect Title = Band & Screen;
        const QRect Shown = Frame & Screen;
        if (Title.width() >= NeedX && Title.height() >= 1 && Shown.width() >= NeedX && Shown.height() >= NeedY)
            return Frame;
        const qint64 Distance = DistanceSquared(Frame, Screen);
        if (Distance < Best) {
            Best = Distance;
            Nearest = I;
        }
    }
    const QRect Screen = Screens[Nearest].Logical();
    const int W = std::min(Frame.width(), Screen.width());
    const int H = std::min(Frame.height(), Screen.height());
    const int X = std::clamp(Frame.x(), Screen.left(), Screen.left() + Screen.width() - W);
    const int Y = std::clamp(Frame.y(), Screen.top(), Screen.top() + Screen.height() - H);
    return QRect(X, Y, W, H);
}

int ClientSide(int Device, int Frame, int Logical, double Factor)
{
    const int Exact = Device - Frame;
    if (!(Factor > 0) || Exact < 1)
        return Exact;
    const int Middle = static_cast<int>(std::floor(Exact / Factor));
    int Best = Exact;
    int BestDistance = std::numeric_limits<int>::max();
    for (int K = Middle - 1; K <= Middle + 2; ++K) {
        const int Side = qRound(K * Factor);
        if (Side < 1 || qRound((Side + Frame) / Factor) != Logical)
            continue;
        const int Distance = std::abs(Side - Exact);
        if (Distance < BestDistance) {
            Best = Side;
            BestDistance = Distance;
        }
    }
    return Best;
}

std::vector<TScreen> QtScreens()
{
    std::vector<TScreen> Screens;
    for (const QScreen* Screen : QGuiApplication::screens()) {
        const QRect Logical = Screen->geometry();
        const double Factor = Screen->devicePixelRatio();
        // Qt keeps the window system's corner and divides the size: multiplied back, it is the
        // size in device pixels to within a pixel.
        Screens.push_back({QRect(Logical.topLeft(), QSize(qRound(Logical.width() * Factor), qRound(Logical.height() * Factor))),
                           Factor});
    }
    return Screens;
}

int QtScreenIndex(const QScreen* Screen)
{
    const auto Screens = QGuiApplication::screens();
    const auto It = std::find(Screens.begin(), Screens.end(), Screen);
    return It == Screens.end() ? -1 : static_cast<int>(It - Screens.begin());
}

} // namespace ScreenMap
