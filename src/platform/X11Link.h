#pragma once

#include "platform/FrameProperties.h"
#include "platform/SizeHints.h"
#include "platform/XcbHandles.h"

#include <QMargins>
#include <QRect>
#include <QSize>

#include <xcb/xcb.h>

#include <optional>

/// The requests the X11 frame calls make on Qt's connection, each a few round trips at most,
/// and the atoms they use. What they answer is decoded by FrameProperties and SizeHints.
namespace X11Link {

struct TAtoms {
    xcb_atom_t FrameExtents = XCB_ATOM_NONE;
    xcb_atom_t RequestFrameExtents = XCB_ATOM_NONE;
    xcb_atom_t Supported = XCB_ATOM_NONE;
    xcb_atom_t SupportingWmCheck = XCB_ATOM_NONE;
};

/// Qt's connection and what the calls keep of it.
struct TLink {
    xcb_connection_t* C = nullptr;
    // The root window when the display has a single screen, which is then every window's.
    xcb_window_t OnlyRoot = XCB_WINDOW_NONE;
    TAtoms Atoms;
};

/// The atoms, interned in one round trip: every request is sent before the first reply is
/// taken.
TAtoms InternAtoms(xcb_connection_t* C);

/// The root window of W's screen: on a display of one screen its only root, with no round
/// trip; elsewhere asked, and none when W has gone.
xcb_window_t Root(const TLink& L, xcb_window_t W);

/// The reply to Cookie, or nothing; an error is an answer too (a window that has gone), taken
/// here rather than left to Qt's event queue.
TXcbReply<xcb_get_property_reply_t> PropertyReply(xcb_connection_t* C, xcb_get_property_cookie_t Cookie);

/// A property reply's value; nothing where there is no reply.
std::optional<FrameProperties::TProperty> Value(const xcb_get_property_reply_t* Reply);

xcb_get_property_cookie_t AskCheckWindow(const TLink& L, xcb_window_t W);
xcb_get_property_cookie_t AskSupported(const TLink& L, xcb_window_t Root);
xcb_get_property_cookie_t AskExtents(const TLink& L, xcb_window_t W);

/// The window that W's _NET_SUPPORTING_WM_CHECK names, if any (0).
xcb_window_t CheckWindow(const TLink& L, xcb_window_t W);

/// Whether Check, the window a root names as its manager's check window, names itself: the
/// manager that made it still runs. False for none.
bool CheckAnswers(const TLink& L, xcb_window_t Check);

/// Whether a window manager that speaks EWMH runs now: the root names a check window that names
/// itself. A manager that has gone may leave its _NET_SUPPORTED behind on the root.
bool ManagerRuns(const TLink& L, xcb_window_t Root);

/// Whether the running window manager may offer Feature: it runs (its check window is alive)
/// and does not list what it offers without Feature. A list that is missing says nothing.
bool MayOffer(const TLink& L, xcb_window_t Root, xcb_atom_t Feature);

/// The plausible extents published on W (FrameProperties::Extents), if any.
std::optional<QMargins> PublishedExtents(const TLink& L, xcb_window_t W, xcb_window_t Root);

/// The child of the root that holds W (W itself when it was not reparented); none when gone.
xcb_window_t TopLevelAncestor(const TLink& L, xcb_window_t W);

enum class TBorder { Excluded, Included };

/// A window's rectangle in root coordinates, with or without its border.
std::optional<QRect> RectOnRoot(const TLink& L, xcb_window_t W, TBorder Border);

/// The frame as the window manager's own frame window shows it: how far its outer edges lie
/// from W's client area; none while W is not reparented.
std::optional<QMargins> AncestorMargins(const TLink& L, xcb_window_t W);

/// Asks the window manager for the frame of W; it answers on W's _NET_FRAME_EXTENTS.
void AskFrameExtents(const TLink& L, xcb_window_t W, xcb_window_t Root);

/// Asks for W's client area at Client, in root coordinates and the window system's pixels.
void Configure(const TLink& L, xcb_window_t W, const QRect& Client);

/// Takes the size steps out of W's WM_NORMAL_HINTS, without holding the server, and gives the
/// hints as they were; nothing where they could not be read.
std::optional<SizeHints::THints> DropSizeSteps(const TLink& L, xcb_window_t W);

} // namespace X11Link
