"""The clock at the edges of a desktop session, each fault a row run against the real program.

A session's edges are where the frame the clock reads can stop being true: the window manager
killed, or ending and leaving its screen to another one; ``_NET_FRAME_EXTENTS`` set by some
other client; fluxbox with Qt scaling the window; the executable renamed under a running clock;
a position Wayland never applies. Every row drives the built clock as a user's desktop does
and reads the placement file it saves at the close.

The frame a row expects is the one on the screen: the extents of the manager that runs, where
it publishes them; the top-level ancestor where it does not (twm); the client itself once no
manager holds the window and it is back on the root.
"""

from __future__ import annotations

import dataclasses
import os
import signal
import time
import unittest
from pathlib import Path
from typing import Callable

from clockbase import EXE_NAME, INI_NAME, TIMEOUT, ClockTestCase, frame_bytes, placement_bytes
from clockbase.sessions import SwayClockCase
from xsession import (Rect, Window, XSession, clock_binary, copy_executable, give_to_unprivileged,
                      wait_until)
from xsession.process import cpu_seconds

STORED = Rect(200, 150, 320, 280)
# Where a row moves the frame after the change.
MOVED_TO = (400, 300)


def shown_frame(window: Window) -> Rect:
    """The frame the user sees now: the client alone when no manager holds the window."""
    if not window.reparented():
        return window.client_rect()
    return window.settle(timeout=TIMEOUT).frame


# -- how the manager goes, one function per row; each returns once the window shows the change

def kill_manager(test: "ManagerChangeTest", window: Window) -> None:
    """SIGKILL: the X server puts the window back on the root, the old extents still on it."""
    os.killpg(test.x.wm_proc.pid, signal.SIGKILL)
    test.x.wm_proc.wait(timeout=TIMEOUT)
    wait_until(lambda: not window.reparented() and window.viewable(),
               f"{window!r} back on the root, shown", TIMEOUT)


def end_manager_and_start_twm(test: "ManagerChangeTest", window: Window) -> None:
    """openbox asked to end (SIGTERM) leaves extents of 0 on the window; twm then frames it
    and publishes none."""
    os.killpg(test.x.wm_proc.pid, signal.SIGTERM)
    test.x.wm_proc.wait(timeout=TIMEOUT)
    test.x.switch_wm("twm")
    wait_until(window.reparented, f"{window!r} framed by twm", TIMEOUT)


def replace_by_xfwm4(test: "ManagerChangeTest", window: Window) -> None:
    """``xfwm4 --replace`` takes the screen over and frames the window anew."""
    before = window.frame_window()
    test.x.switch_wm("xfwm4", ["--replace"])
    wait_until(lambda: window.reparented() and window.frame_window() != before,
               f"{window!r} framed by xfwm4", TIMEOUT)


@dataclasses.dataclass(frozen=True)
class ManagerRow:
    name: str
    change: Callable[["ManagerChangeTest", Window], None]
    # Whether the window is moved by the manager that is left before the close.
    moved: bool


MANAGER_ROWS = (
    ManagerRow("openbox killed, then WM_DELETE_WINDOW", kill_manager, moved=False),
    ManagerRow("openbox ends, twm takes over, then moved", end_manager_and_start_twm, moved=True),
    ManagerRow("xfwm4 --replace over openbox, then moved", replace_by_xfwm4, moved=True),
)


class ManagerChangeTest(ClockTestCase):
    """The window manager goes while the clock runs: the close saves the frame on the screen,
    not the one the manager that went last described."""

    @classmethod
    def setUpClass(cls) -> None:
        # Every row ends its manager, so each runs in a session of its own.
        unittest.TestCase.setUpClass()

    def test_the_manager_goes_then_the_close_saves_the_frame_shown(self):
        for row in MANAGER_ROWS:
            with self.subTest(row.name), XSession(*self.screen, wm="openbox") as session:
                self.x = session
                exe, ini = self.install(self.folder(row.name), frame_bytes(STORED))
                app, window = self.start_exe(exe)
                self.assertEqual(window.settle(timeout=TIMEOUT).frame, STORED)
                row.change(self, window)
                if row.moved:
                    self.move(window)
                expected = shown_frame(window)
                if session.wm_proc.poll() is None:
                    window.close()
                else:
                    session.xconn.send_delete_window(window.id)
                self.assertEqual(app.wait(timeout=TIMEOUT), 0, app.stderr())
                self.assertEqual(ini.read_bytes(), frame_bytes(expected),
                                 f"the file after the close; the frame shown was {expected}")

    def folder(self, name: str) -> Path:
        folder = self.tmp / name.replace(" ", "-").replace(",", "")
        folder.mkdir()
        return folder

    def move(self, window: Window) -> None:
        """The frame moved to MOVED_TO by the manager that runs now, as its user moves it."""
        before = window.settle(timeout=TIMEOUT)
        if self.x.wm.ewmh:
            self.x.run(["wmctrl", "-i", "-r", window.hex_id, "-e", f"1,{MOVED_TO[0]},{MOVED_TO[1]},-1,-1"])
            wait_until(lambda: (p := window.placement()) is not None and p.frame.position == MOVED_TO,
                       f"{window!r} moved to {MOVED_TO}", TIMEOUT)
        else:
            window.drag_title_bar(MOVED_TO[0] - before.frame.x, MOVED_TO[1] - before.frame.y,
                                  timeout=TIMEOUT)
        self.assertEqual(shown_frame(window).position, MOVED_TO, "the frame after the move")


class BogusExtentsTest(ClockTestCase):
    """Another client sets frame extents no manager could have drawn on the clock's window: the
    close still saves the frame openbox shows."""

    wm = "openbox"

    def test_implausible_extents_are_ignored(self):
        rows = {
            "a side of 2**31, negative as a signed value": [2**31, 0, 2**31, 0],
            "100000 on every side, wider than the screen": [100000] * 4,
        }
        for number, (name, extents) in enumerate(rows.items()):
            with self.subTest(name):
                folder = self.tmp / f"row-{number}"
                folder.mkdir()
                exe, ini = self.install(folder, frame_bytes(STORED))
                app, window = self.start_exe(exe)
                self.assertEqual(window.settle(timeout=TIMEOUT).frame, STORED)
                # openbox's frame window is exactly the outer frame.
                self.assertEqual(window.frame_window_rect(), STORED)
                self.x.xconn.set_cardinals(window.id, "_NET_FRAME_EXTENTS", extents)
                wait_until(lambda: window.net_frame_extents() is not None
                           and list(dataclasses.astuple(window.net_frame_extents())) == extents,
                           "the extents set", TIMEOUT)
                window.close()
                self.assertEqual(app.wait(timeout=TIMEOUT), 0, app.stderr())
                self.assertEqual(ini.read_bytes(), frame_bytes(STORED))


class ScaledFluxboxTest(ClockTestCase):
    """fluxbox with Qt scaling the clock's window and a stored placement: the clock is idle
    between its ticks, and a polite close ends it."""

    wm = "fluxbox"
    # An idle clock uses about 1 % of a core; this leaves room for a machine whose cores are
    # all busy, and still catches a clock that spins.
    MOST_CPU = 0.75
    OVER = 3.0

    def test_idle_and_closes_at_fractional_and_whole_scales(self):
        stored = Rect(100, 100, 300, 250)
        for scale in ("1.5", "2"):
            with self.subTest(scale=scale):
                folder = self.tmp / f"scale-{scale}"
                folder.mkdir()
                exe, ini = self.install(folder, frame_bytes(stored))
                app, window = self.start_exe(exe, env={"QT_SCALE_FACTOR": scale})
                before = cpu_seconds(app.pid)
                time.sleep(self.OVER)
                after = cpu_seconds(app.pid)
                self.assertIsNotNone(after, f"the clock ended while idle: {app.stderr()}")
                used = after - before
                self.assertLess(used, self.MOST_CPU,
                                f"{used:.2f} s of CPU in {self.OVER:g} s after the window showed")
                self.close_clock(app, window)
                self.assertEqual(ini.read_bytes(), frame_bytes(stored))


class RenamedExecutableTest(ClockTestCase):
    """The executable renamed under a running clock: the close saves beside it, under its new
    name; the file under the old name keeps what the start-up wrote."""

    wm = "openbox"

    def test_saved_beside_the_executable_as_it_is_named_at_the_close(self):
        exe, ini = self.install(self.tmp, frame_bytes(STORED))
        app, window = self.start_exe(exe)
        self.assertEqual(window.settle(timeout=TIMEOUT).frame, STORED)
        renamed = exe.with_name("tokei-renamed")
        exe.rename(renamed)
        self.x.run(["wmctrl", "-i", "-r", window.hex_id, "-e", f"1,{MOVED_TO[0]},{MOVED_TO[1]},-1,-1"])
        wait_until(lambda: (p := window.placement()) is not None and p.frame.position == MOVED_TO,
                   f"{window!r} moved to {MOVED_TO}", TIMEOUT)
        at_close = self.close_clock(app, window)
        self.assertEqual(sorted(os.listdir(self.tmp)), [INI_NAME, "tokei-renamed", "tokei-renamed.ini"])
        self.assertEqual((self.tmp / "tokei-renamed.ini").read_bytes(), frame_bytes(at_close.frame))
        self.assertEqual(ini.read_bytes(), frame_bytes(STORED))


class WaylandPositionTest(SwayClockCase):
    """Natively on Wayland the position is never applied: X and Y are saved as they were read,
    however far outside X11's 16-bit range."""

    def test_x_and_y_written_back_exactly(self):
        rows = {"beyond X11's range": (100000, -50000),
                "the 32-bit limits": (2147483647, -2147483648)}
        for name, (x, y) in rows.items():
            with self.subTest(name):
                folder = self.tmp / f"{x}_{y}"
                folder.mkdir()
                give_to_unprivileged(folder)
                exe = copy_executable(clock_binary(), folder, EXE_NAME)
                ini = folder / INI_NAME
                stored = placement_bytes(x, y, 300, 260)
                ini.write_bytes(stored)
                give_to_unprivileged(ini)
                self.run_clock_once(exe, 1)
                self.assertEqual(ini.read_bytes(), stored)


if __name__ == "__main__":
    unittest.main()
