"""Private X sessions for driving real windows the way a user does.

Used by the real-window tests (tests/window) and the whole-process benchmark
(bench). Put this folder's parent (tests/) on PYTHONPATH and import from the
package, which gathers its parts:

- ``process``: polling waits, process groups ended by id, launched programs;
- ``image``: pictures, decoded by ImageMagick into RGBA;
- ``geometry``: rectangles, frame extents and placements;
- ``xproto``: the X protocol through python3-xlib, and XDamage;
- ``bus``: a private D-Bus session bus;
- ``wm``: the window managers a session can run;
- ``window``: a client window, read and driven;
- ``users``: the user without privileges, and private mounts, as root or as anyone;
- ``session``: the session itself; ``testcase``: unittest support;
- ``gnome_wayland``: a session under GNOME's Wayland compositor, read through Xwayland;
- ``sway``: a Wayland-only session under sway, with no X server at all.

It needs Debian's python3-xlib, so it runs under /usr/bin/python3.

Running the clock's suites
--------------------------
CTest runs each test class of tests/window/test_*.py as ``/usr/bin/python3 -m
unittest -v MODULE.CLASS`` from tests/window with PYTHONPATH=tests. The built clock is found
through the environment variable ``TOKEI_CLOCK``; see ``clock_binary()``.
The clock keeps its placement file beside its executable as ``<exe>.ini``,
so a test copies the binary into its own temporary folder
(``copy_executable``) and runs it there.
"""

from .geometry import Extents, Placement, Rect
from .gnome_wayland import GnomeWaylandSession
from .image import Colour, Image
from .process import (CLOCK_ENV, DEFAULT_TIMEOUT, POLL_INTERVAL, App, child_running, clock_binary,
                      copy_executable, faketime_library, free_display, group_members,
                      listen_as_display, pid_alive, remove_tree, stop_group, wait_until)
from .session import XSession, bare_window_argv
from .testcase import XSessionTestCase
from .users import (NOBODY, as_unprivileged, enter_mounts, give_to_unprivileged, is_root,
                    private_mounts, unprivileged_name, unprivileged_uid)
from .window import Window
from .wm import WINDOW_MANAGERS, WindowManager
from .xproto import GRAVITIES, WindowGone, WindowWatch, XConnection

__all__ = [
    "App", "CLOCK_ENV", "Colour", "DEFAULT_TIMEOUT", "Extents", "GRAVITIES",
    "GnomeWaylandSession", "Image", "NOBODY",
    "POLL_INTERVAL", "Placement", "Rect", "WINDOW_MANAGERS", "Window", "WindowGone",
    "WindowManager", "WindowWatch", "XConnection", "XSession", "XSessionTestCase",
    "as_unprivileged", "bare_window_argv", "child_running", "clock_binary", "copy_executable", "enter_mounts",
    "faketime_library", "free_display", "give_to_unprivileged", "group_members", "is_root",
    "listen_as_display", "pid_alive", "private_mounts", "remove_tree", "stop_group", "unprivileged_name",
    "unprivileged_uid", "wait_until",
]
