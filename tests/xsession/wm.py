"""The window managers a session can run, and what each one does.

Each is a Debian package's manager started as a desktop session starts it,
with its configuration and caches kept in the session's folder. ``ewmh``
says whether it follows the EWMH: it then sets ``_NET_SUPPORTING_WM_CHECK``
on the root, ``_NET_FRAME_EXTENTS`` on the windows it frames, and closes a
window on ``_NET_CLOSE_WINDOW`` (``wmctrl -c``). A manager without the EWMH
(twm) says nothing: the frame is learnt from the window tree (the client's
top-level ancestor is the frame window) and a polite close is a
WM_DELETE_WINDOW client message sent to the client directly.

What openbox does (openbox 3.6.1 as on Debian 12, Clearlooks theme and the
small rc.xml below; measured on Xvfb)
------------------------------------------------------------------------------
- The root window's ``_NET_SUPPORTED`` lists ``_NET_FRAME_EXTENTS`` and
  ``_NET_REQUEST_FRAME_EXTENTS``. A ``_NET_REQUEST_FRAME_EXTENTS`` message for
  a window that was never mapped is answered at once (within a few ms) by
  setting the property on that unmapped window.
- Frame extents (left, right, top, bottom) of a normal, decorated window:
  1, 1, 20, 5, both before mapping and once managed. A maximised window has
  0, 0, 19, 0 (no borders, no bottom handle). Tests must read the extents
  rather than assume them: the title bar's height follows the fonts.
  The client is reparented into a frame window, a direct child of the
  root, whose geometry is exactly that outer frame (border width 0).
- The position in ``WM_NORMAL_HINTS`` is kept exactly when flagged
  USPosition, even partly off the screen (frames at (-50, -30) and
  (1200, 1000) on a 1280x1024 screen stayed there). When flagged only
  PPosition, openbox pulls the window fully onto the screen ((-50, -30)
  became (0, 0)). Qt's xcb backend flags USPosition whenever the program
  has set the position.
- Which corner lands on that position follows the window's win_gravity:
  NorthWest (the X default, and xclock's ``-geometry``) puts the outer
  frame's top-left corner there; Static puts the client's top-left corner
  there. Qt's xcb backend asks for Static unless the position was set
  including the frame (then NorthWest).
- A move request from the client side (``xdotool windowmove``, i.e. a
  ConfigureRequest) is read with the same gravity rule. A
  ``_NET_MOVERESIZE_WINDOW`` with explicit NorthWest gravity
  (``wmctrl -e 1,x,y,-1,-1``) always places the outer frame.
- ``wmctrl -c`` asks openbox through ``_NET_CLOSE_WINDOW`` and openbox sends
  the client WM_DELETE_WINDOW (xclock then exits with status 0);
  ``xdotool windowminimize`` iconifies (WM_STATE Iconic, the window unmapped,
  ``_NET_WM_STATE_HIDDEN``); ``wmctrl -a`` brings it back.
- ``_NET_SUPPORTING_WM_CHECK`` appears on the root window as soon as openbox
  owns the screen, before it has loaded its theme and entered its event loop.
  A window mapped in that gap was seen (about 1 start in 8) to stay unmapped
  and unmanaged until some later X event woke openbox. The session therefore
  also waits until the manager has framed a probe window, nudging it with a
  root property change while it waits; tests start after that. The same
  readiness check serves every manager: a framed probe (frame extents set,
  or for twm the probe reparented).
"""

from __future__ import annotations

import dataclasses
from pathlib import Path
from typing import Callable

_OPENBOX_RC = """\
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <resistance><strength>0</strength><screen_edge_strength>0</screen_edge_strength></resistance>
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy><center>yes</center><monitor>Primary</monitor></placement>
  <theme>
    <name>Clearlooks</name>
    <titleLayout>NLIMC</titleLayout>
    <keepBorder>yes</keepBorder>
    <animateIconify>no</animateIconify>
    <font place="ActiveWindow"><name>sans</name><size>8</size><weight>bold</weight><slant>normal</slant></font>
    <font place="InactiveWindow"><name>sans</name><size>8</size><weight>bold</weight><slant>normal</slant></font>
  </theme>
  <desktops><number>1</number></desktops>
  <margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right></margins>
  <applications/>
</openbox_config>
"""

# twm asks the user to place every new window with the mouse unless told otherwise;
# a window that asks for a position (USPosition, or PPosition with UsePPosition) keeps it.
# Its default fonts come from xfonts-base; "fixed" is built into every X server.
# A window dragged by its title bar moves as it goes (OpaqueMove): twm's outline move grabs
# the server, so the pointer events of a drag sent by another client would never arrive.
_TWMRC = """\
RandomPlacement
UsePPosition "on"
NoGrabServer
OpaqueMove
TitleFont "fixed"
ResizeFont "fixed"
MenuFont "fixed"
IconFont "fixed"
IconManagerFont "fixed"
"""


@dataclasses.dataclass(frozen=True)
class WindowManager:
    """How to start one window manager in a session's folder, and what it supports."""
    name: str
    ewmh: bool
    _command: Callable[[Path], list[str]]
    # Run inside a D-Bus session of its own (``dbus-run-session``), as GNOME's and
    # KDE's managers expect; the others get the session's private bus.
    own_bus: bool = False
    env: tuple[tuple[str, str], ...] = ()

    def command(self, folder: Path) -> list[str]:
        argv = self._command(folder)
        return ["dbus-run-session", "--", *argv] if self.own_bus else argv


def _openbox(folder: Path) -> list[str]:
    rc = folder / "openbox-rc.xml"
    rc.write_text(_OPENBOX_RC)
    return ["openbox", "--sm-disable", "--config-file", str(rc)]


def _fluxbox(folder: Path) -> list[str]:
    # fluxbox keeps its files under $HOME/.fluxbox; the session's folder stands in for it.
    rc = folder / "fluxbox-init"
    rc.write_text("session.screen0.toolbar.visible: false\n")
    return ["env", f"HOME={folder}", "fluxbox", "-rc", str(rc)]


def _twm(folder: Path) -> list[str]:
    rc = folder / "twmrc"
    rc.write_text(_TWMRC)
    return ["twm", "-f", str(rc)]


# GSETTINGS_BACKEND=memory keeps GNOME's manager from looking for dconf and its settings.
_QUIET_SETTINGS = (("GSETTINGS_BACKEND", "memory"),)

WINDOW_MANAGERS: dict[str, WindowManager] = {wm.name: wm for wm in (
    WindowManager("openbox", True, _openbox),
    WindowManager("xfwm4", True, lambda folder: ["xfwm4", "--compositor=off"],
                  env=_QUIET_SETTINGS),
    WindowManager("mutter", True, lambda folder: ["mutter", "--x11", "--replace"],
                  own_bus=True, env=_QUIET_SETTINGS),
    WindowManager("kwin_x11", True, lambda folder: ["kwin_x11", "--replace"],
                  own_bus=True, env=_QUIET_SETTINGS),
    WindowManager("fluxbox", True, _fluxbox),
    WindowManager("twm", False, _twm),
)}
