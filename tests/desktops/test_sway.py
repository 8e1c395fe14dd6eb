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

import unittest

from clockbase import EXE_NAME, INI_NAME, placement_bytes
from clockbase.sessions import SwayClockCase
from xsession import clock_binary, copy_executable, give_to_unprivileged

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
