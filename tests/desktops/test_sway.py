"""The clock natively on Wayland, in a Wayland-only session: sway, headless, without Xwayland.

There the compositor places every window and the program never learns where: the clock must
keep the stored X and Y rather than write a position it cannot know, and its size must not
drift from run to run. The window is closed as a sway user closes it, with ``swaymsg kill``,
which asks the client to close (xdg_toplevel.close). sway, and the clock with it, runs as the
user without privileges (tests/xsession/users.py), since sway refuses to run as root.

The clock's window floats (a ``for_window`` rule on its app id, which Qt takes from the desktop
file's name), as a clock's window does in a tiling session: a tiled window gets the tile's size.
"""

from __future__ import annotations

import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path
from typing import Optional

from clockface import CAPTION, EXE_NAME, INI_NAME, TIMEOUT, placement_bytes
from xsession import clock_binary, copy_executable, give_to_unprivileged, stop_group, wait_until
from xsession.sway import SwaySession

APP_ID = "org.tokei.Tokei"


class SwayClockCase(unittest.TestCase):
    """One sway session per test class; the clock run in it, in a folder of each test's own."""

    # The clock's window floats: natively it is known by its app id. A class that runs it
    # through sway's Xwayland names its rules for X11 windows and asks for Xwayland.
    SWAY_RULES = (f'for_window [app_id="{APP_ID}"] floating enable',)
    XWAYLAND = False

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        session = SwaySession(rules=list(cls.SWAY_RULES), timeout=TIMEOUT, xwayland=cls.XWAYLAND)
        cls.addClassCleanup(session.stop)
        session.start()
        cls.sway = session

    def setUp(self) -> None:
        self.tmp = Path(tempfile.mkdtemp(prefix=f"{self._testMethodName}-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)
        # The clock writes its file beside its executable, as sway's user.
        give_to_unprivileged(self.tmp)

    def run_clock_once(self, exe: Path, run: int) -> dict:
        """Start the clock, wait for its window, close it with swaymsg kill; its view."""
        err = open(self.tmp / f"run{run}.err", "wb")
        self.addCleanup(err.close)
        proc = self.sway.launch([str(exe)], cwd=exe.parent, stderr=err)
        self.addCleanup(stop_group, proc)

        def stderr() -> str:
            return (self.tmp / f"run{run}.err").read_text(errors="replace")

        def shown() -> Optional[dict]:
            if proc.poll() is not None:
                raise AssertionError(f"run {run}: the clock exited with {proc.returncode} "
                                     f"before showing a window: {stderr()}")
            view = self.sway.view_of(proc.pid)
            return view if view and view.get("visible") else None

        view = wait_until(shown, f"run {run}: the clock's window in sway's tree", TIMEOUT)
        self.assertEqual(view["shell"], "xdg_shell", f"run {run}: a native Wayland window")
        self.assertEqual(view["name"], CAPTION)
        self.sway.msg(f'[title="{CAPTION}"] kill')
        try:
            status = proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail(f"run {run}: the clock did not end within {TIMEOUT:g} s of swaymsg kill")
        self.assertEqual(status, 0, f"run {run}: exit status after swaymsg kill: {stderr()}")
        return view


class SwayTest(SwayClockCase):
    """The clock on sway's native Wayland: stored position kept, size stable, clean exit."""

    def test_stored_position_kept_and_size_stable_over_three_runs(self):
        stored = placement_bytes(240, 180, 300, 260)
        exe = copy_executable(clock_binary(), self.tmp, EXE_NAME)
        ini = self.tmp / INI_NAME
        ini.write_bytes(stored)
        give_to_unprivileged(ini)
        for run in (1, 2, 3):
            view = self.run_clock_once(exe, run)
            # sway draws the title bar; the client gets the stored size, frame margins none.
            geometry = view["window_rect"]
            self.assertEqual((geometry["width"], geometry["height"]), (300, 260),
                             f"run {run}: the window's size")
            self.assertEqual(ini.read_bytes(), stored, f"run {run}: the file after the close")


if __name__ == "__main__":
    unittest.main()
