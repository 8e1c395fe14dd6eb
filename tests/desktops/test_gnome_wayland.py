"""The clock in a GNOME Wayland session: GNOME's compositor, headless, with Xwayland.

The clock gets the whole environment of such a session, WAYLAND_DISPLAY and DISPLAY both, and
Qt is left to choose its platform: the clock must come up on X11, through Xwayland, where its
stored place is honoured. A user's own ``QT_QPA_PLATFORM=wayland`` still wins.
"""

from __future__ import annotations

import re
import unittest
from pathlib import Path

from clockbase import TIMEOUT, placement_bytes
from clockbase.sessions import GnomeWaylandTestCase
from xsession import Rect, wait_until

STORED = Rect(240, 180, 300, 260)
# A buffer attached to a surface, as WAYLAND_DEBUG=client logs the request.
_DRAWN = re.compile(r"wl_surface@\d+\.attach\(wl_buffer@\d+")


def qt_platforms(pid: int) -> list[str]:
    """The Qt platform plugins a running process has loaded, from its memory map."""
    try:
        maps = Path(f"/proc/{pid}/maps").read_text()
    except OSError:
        return []
    return sorted(set(re.findall(r"/platforms/libq(\w[\w-]*)\.so", maps)))


class GnomeWaylandTest(GnomeWaylandTestCase):
    """Qt left to choose in a GNOME Wayland session: the clock runs through Xwayland."""

    def test_runs_through_xwayland_and_keeps_the_stored_frame(self):
        self.assertNotIn("QT_QPA_PLATFORM", self.x.env)
        stored = placement_bytes(STORED.x, STORED.y, STORED.width, STORED.height)
        exe, ini = self.install(self.tmp, stored)
        for run in (1, 2, 3):
            # find_window looks on Xwayland: a window the clock opened on Wayland is not there.
            app = self.launch([str(exe)], cwd=exe.parent)
            try:
                window = self.x.find_window(app, timeout=TIMEOUT)
            except TimeoutError as error:
                self.fail(f"run {run}: no window on Xwayland (Qt platform plugins mapped: "
                          f"{qt_platforms(app.pid)}): {error}")
            self.assertEqual(window.settle(timeout=TIMEOUT).frame, STORED,
                             f"run {run}: the outer frame at start")
            self.close_clock(app, window)
            self.assertEqual(ini.read_bytes(), stored, f"run {run}: the file after the close")

    def test_the_users_own_platform_choice_wins(self):
        stored = placement_bytes(STORED.x, STORED.y, STORED.width, STORED.height)
        exe, ini = self.install(self.tmp, stored)
        app = self.launch([str(exe)], cwd=exe.parent,
                          env={"QT_QPA_PLATFORM": "wayland", "WAYLAND_DEBUG": "client"})
        # Up and on Wayland: its window has drawn into a buffer, which Qt does from the event
        # loop once the compositor has configured it, and nothing shows on Xwayland.
        wait_until(lambda: not app.running or _DRAWN.search(app.stderr()),
                   "the clock to draw its window on Wayland", TIMEOUT)
        self.assertTrue(app.running, app.stderr()[-2000:])
        self.assertEqual(qt_platforms(app.pid), ["wayland-generic"])
        self.assertEqual(self.x.windows_of(app.pid), [])
        # SIGTERM once it runs ends it as a session's end does: status 0, nothing saved. (One
        # during start-up ends it at once, by the signal.)
        self.assertEqual(app.terminate(), 0, app.stderr()[-2000:])
        self.assertEqual(ini.read_bytes(), stored)


if __name__ == "__main__":
    unittest.main()
