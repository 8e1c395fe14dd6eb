#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

/// Everything the program does differently on Wayland, in one place.
///
/// - Start: left to choose (QT_QPA_PLATFORM unset), the program runs through Xwayland whenever
///   an X display answers, because there a window may be placed where it was left
///   (PlatformStart::ChoosePlatform). The user's own QT_QPA_PLATFORM always wins.
/// - Bounds: natively on Wayland the compositor places windows and does not tell where. The
///   bounds read back are the ones last set (UntoldOuterBounds), so the stored position is kept
///   as it was, never overwritten by a guess.
/// - Through Xwayland: a compositor may place an X11 window where it likes (sway centres it).
///   Where the window did not appear where it asked to be and the user has not moved it since,
///   the position read back is the one asked for, as natively (TForm decides by what the window
///   system did; ThroughXwayland says where that applies).
/// - Frame: natively, where the compositor draws no frame (mutter), Qt draws it, and it is part
///   of the outer bounds as a window manager's frame is on X11.
/// - End: Qt 6.4 can hang while it closes its Wayland connection, so the program ends without
///   closing it once its own work is done (EndProgram).
namespace Wayland {

/// Whether the session offers Wayland: WAYLAND_DISPLAY is set or the session says it is one.
bool SessionOffered();

/// Whether Qt runs natively on Wayland.
bool Native();

/// Whether Qt runs on X11 inside a Wayland session, through Xwayland.
bool ThroughXwayland();

/// The outer bounds of a window where the window system does not say where it is (Wayland,
/// and Qt's offscreen platform): the top-left corner last asked for, as it was asked for, and
/// the client's size grown by the frame it was placed with, so that the bounds read back are
/// the bounds set and do not drift from run to run.
QRect UntoldOuterBounds(QPoint AskedTopLeft, QSize Client, const QMargins& Frame);

/// Ends the program with Status without closing Qt's Wayland connection, after flushing the
/// standard streams. Only for when everything of the program's own is done.
[[noreturn]] void EndProgram(int Status);

} // namespace Wayland
