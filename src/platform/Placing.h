#pragma once

#include <QPoint>

/// Whether a compositor that places X11 windows itself (through Xwayland) put a window where
/// the program asked, told apart from a later move by a program or the user.
///
/// The compositor's placement is its first answer after the window is mapped: the first
/// ConfigureNotify the window manager sends once the window is mapped, or the first from the
/// server that shows it elsewhere than asked. Where the window is then says whether the
/// compositor honoured the place asked for; any later change of place is a move, saved as on
/// X11. No time decides it.
namespace Placing {

/// Not yet answered; placed where asked; placed elsewhere; moved since.
enum class TState { Asked, Honoured, Refused, Moved };

/// What the state machine knows: the state, and where the compositor put the client instead.
struct TPlacing {
    TState State = TState::Asked;
    QPoint RefusedAt;
};

/// Placing after the window's client was found at At (root coordinates, the window system's
/// pixels), where it was asked to be at Asked. FirstAnswer is whether this is the compositor's
/// first answer after the map; before it nothing is decided.
TPlacing Next(const TPlacing& Placing, QPoint At, QPoint Asked, bool FirstAnswer);

/// Whether the position read back is the one asked for rather than the one the window system
/// shows, for a client at At: while the compositor has not answered yet and shows it
/// elsewhere, or after it refused the place and the window is still where it put it.
bool AtAskedPosition(const TPlacing& Placing, QPoint At, QPoint Asked, bool Answered);

} // namespace Placing
