#pragma once

#include <QRect>

#include <vector>

class QScreen;

/// Where the window system's pixels and Qt's logical pixels meet, screen by screen.
///
/// Qt gives every screen its own scale factor and keeps the screen's top-left corner where the
/// window system has it: a point on a screen is, in logical pixels, that corner plus its device
/// offset from the corner divided by the screen's factor. A rectangle is mapped as a whole by
/// the one screen Qt would give a window there, so that its position and size come out of the
/// same factor and go back to the same device pixels.
namespace ScreenMap {

/// One screen: its rectangle in the window system's pixels and its factor.
struct TScreen {
    QRect Device;
    double Factor = 1.0;
    /// The screen in logical pixels: the same corner, the size divided by the factor.
    QRect Logical() const;
};

enum class TSpace { Device, Logical };

/// The screen Qt gives a top-level window whose geometry, in Space, is Rect: Current while it
/// holds the rectangle's centre, else the first that does, else the last it overlaps, else
/// Current. -1 only when there are no screens.
int ScreenFor(const std::vector<TScreen>& Screens, const QRect& Rect, TSpace Space, int Current);

/// Device in logical pixels, through the screen Qt would place it on.
QRect ToLogical(const std::vector<TScreen>& Screens, const QRect& Device, int Current);

/// Logical in device pixels, through the screen Qt would place it on: the inverse of ToLogical,
/// so that logical bounds go to device pixels and back unchanged at any factor of 1 or more.
QRect ToDevice(const std::vector<TScreen>& Screens, const QRect& Logical, int Current);

/// Device in logical pixels, and Logical in device pixels, through the screen Screen (an index
/// into Screens) whatever its place: a rectangle taken to device pixels through a screen comes
/// back through the same one, though it may lie on another in the other space (a scaled
/// monitor's logical area lies partly in its neighbour's device area). As it is where Screen
/// is none of them.
QRect ToLogicalOn(const std::vector<TScreen>& Screens, const QRect& Device, int Screen);
QRect ToDeviceOn(const std::vector<TScreen>& Screens, const QRect& Logical, int Screen);

/// The client side, in device pixels, for an outer side of Logical logical pixels whose frame
/// takes Frame device pixels, on a screen of factor Factor: one that Qt can hold (a whole number
/// of logical pixels times the factor, rounded), so that Qt does not ask the window manager for
/// another, and that with the frame maps back to Logical; the nearest such to Device less
/// Frame. Device less Frame where there is none.
int ClientSide(int Device, int Frame, int Logical, double Factor);

/// Frame, in logical pixels, moved onto the nearest screen when on every screen less than Grip
/// pixels of it would show each way, or none of its top Grip rows (the title bar), or less of
/// them than Grip wide; it keeps its size, shrunk to that screen where larger. Frame as it is
/// wherever it can be reached.
QRect WithinReach(const std::vector<TScreen>& Screens, const QRect& Frame, int Grip);

/// The screens Qt knows now, in its order.
std::vector<TScreen> QtScreens();

/// Where Screen is in QtScreens(); -1 when it is none of them.
int QtScreenIndex(const QScreen* Screen);

} // namespace ScreenMap
