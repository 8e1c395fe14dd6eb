"""The clock's placement under the X11 window managers users run, each in its own X session.

One test class per manager, so that CTest runs them side by side. Every row checks the same
things through the manager itself: a stored frame comes back exactly and three runs leave the
file as it was; a move and a resize carried out by the manager are what the close saves; a first
start, with no file, puts the outer frame at (0, 0) with the title bar on the screen.

The frame is what the user sees: the client plus the manager's ``_NET_FRAME_EXTENTS`` where it
publishes them, else (twm) the client's top-level ancestor, the frame window, border included.
"""

from __future__ import annotations

import unittest

from clockbase import DEFAULT_FRAME, TIMEOUT, ClockTestCase, frame_bytes
from Xlib import X, Xatom
from xsession import Placement, Rect, Window, wait_until

# A frame well inside the 1280x1024 screen under every manager.
STORED = Rect(240, 180, 300, 260)
# Where the manager moves it, and the client size it then gives it.
MOVED_TO = (400, 300)
RESIZED_CLIENT = (350, 280)


def assert_first_start_at_the_origin(test: ClockTestCase) -> None:
    """A first start, with no file, puts the outer frame at (0, 0), and the close saves it."""
    exe, ini = test.install(test.tmp)
    test.assertFalse(ini.exists())
    app, window = test.start_exe(exe)
    placement = window.settle(timeout=TIMEOUT)
    test.assertEqual(placement.frame, DEFAULT_FRAME,
                     f"the outer frame at a first start (client {placement.client}, "
                     f"extents {placement.extents})")
    test.close_clock(app, window)
    test.assertEqual(ini.read_bytes(), frame_bytes(DEFAULT_FRAME))


class WindowManagerRows:
    """The checks every manager's row makes; mixed into one ClockTestCase per manager."""

    def test_stored_frame_restored_exactly_three_runs_without_drift(self):
        exe, ini = self.install(self.tmp, frame_bytes(STORED))
        for run in (1, 2, 3):
            app, window = self.start_exe(exe)
            self.assertEqual(window.settle(timeout=TIMEOUT).frame, STORED,
                             f"run {run}: the outer frame at start")
            self.close_clock(app, window)
            self.assertEqual(ini.read_bytes(), frame_bytes(STORED),
                             f"run {run}: the file after the close")

    def test_move_and_resize_by_the_window_manager_saved_at_close(self):
        exe, ini = self.install(self.tmp, frame_bytes(STORED))
        app, window = self.start_exe(exe)
        before = window.settle(timeout=TIMEOUT)
        self.assertEqual(before.frame, STORED)
        after = self.move_and_resize(window, before)
        expected = Rect(*MOVED_TO, RESIZED_CLIENT[0] + after.extents.left + after.extents.right,
                        RESIZED_CLIENT[1] + after.extents.top + after.extents.bottom)
        self.assertEqual(after.frame, expected, "the frame after the manager's move and resize")
        self.close_clock(app, window)
        self.assertEqual(ini.read_bytes(), frame_bytes(expected), "the file after the close")

    def test_first_start_puts_the_frame_at_the_origin(self):
        assert_first_start_at_the_origin(self)

    # -- the manager's own move and resize

    def move_and_resize(self, window: Window, before: Placement) -> Placement:
        if self.x.wm.ewmh:
            return self.move_resize_ewmh(window, before)
        return self.move_resize_by_hand(window, before)

    def move_resize_ewmh(self, window: Window, before: Placement) -> Placement:
        """One _NET_MOVERESIZE_WINDOW, as a pager or a tiling key binding sends: NorthWest
        gravity, so the point is the outer frame's corner and the size the client's."""
        x, y = MOVED_TO
        width, height = RESIZED_CLIENT
        self.x.run(["wmctrl", "-i", "-r", window.hex_id, "-e", f"1,{x},{y},{width},{height}"])
        wait_until(lambda: (p := window.placement()) is not None and p.frame.position == MOVED_TO
                   and p.client.size == RESIZED_CLIENT,
                   f"{window!r} moved to {MOVED_TO} with client {RESIZED_CLIENT}", TIMEOUT)
        return window.settle(timeout=TIMEOUT)

    def move_resize_by_hand(self, window: Window, before: Placement) -> Placement:
        """twm: the frame dragged by its title bar with the mouse, then the client resized by
        a ConfigureRequest, which twm carries out on its frame (its interactive resize grabs
        the server, so no second client could drive it with the mouse)."""
        moved = window.drag_title_bar(MOVED_TO[0] - before.frame.x, MOVED_TO[1] - before.frame.y,
                                      timeout=TIMEOUT)
        self.assertEqual(moved.frame.position, MOVED_TO, "the frame after the title-bar drag")
        window.resize(*RESIZED_CLIENT, timeout=TIMEOUT)
        # The resize keeps the frame's corner where the drag left it.
        return window.settle(timeout=TIMEOUT)


class TwmAfterAnEwmhManagerTest(ClockTestCase):
    """twm started where an EWMH manager died without cleaning up: the root still lists
    _NET_FRAME_EXTENTS and names a check window that is gone. The clock must not wait for
    extents no one will publish, and still finds twm's frame."""

    wm = "twm"

    def test_first_start_puts_the_frame_at_the_origin_despite_stale_properties(self):
        conn = self.x.xconn
        root = conn.root.id
        dead = conn.root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        dead_id = dead.id
        dead.destroy()
        conn.display.sync()
        conn.set_cardinals(root, "_NET_SUPPORTED",
                           [conn.atom("_NET_FRAME_EXTENTS"), conn.atom("_NET_REQUEST_FRAME_EXTENTS"),
                            conn.atom("_NET_SUPPORTING_WM_CHECK")], Xatom.ATOM)
        conn.set_cardinals(root, "_NET_SUPPORTING_WM_CHECK", [dead_id], Xatom.WINDOW)
        self.addCleanup(conn.delete_property, root, "_NET_SUPPORTED")
        self.addCleanup(conn.delete_property, root, "_NET_SUPPORTING_WM_CHECK")
        assert_first_start_at_the_origin(self)


MANAGERS = ("openbox", "xfwm4", "mutter", "kwin_x11", "fluxbox", "twm")

for _wm in MANAGERS:
    _name = f"{_wm.replace('_', '').capitalize()}Test"
    globals()[_name] = type(_name, (WindowManagerRows, ClockTestCase),
                            {"wm": _wm, "__doc__": f"The placement rows under {_wm}."})
del _wm, _name


if __name__ == "__main__":
    unittest.main()
