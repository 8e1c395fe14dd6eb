"""The clock natively on Wayland, in a Wayland-only session: sway, headless, without Xwayland.

A tick tells the compositor only what it changed: the damage each commit carries, as the client
sends it, is read from libwayland's own log of requests (WAYLAND_DEBUG).

There the compositor places every window and the program never learns where: the clock must
keep the stored X and Y rather than write a position it cannot know, and its size must not
drift from run to run. The window is closed as a sway user closes it, with ``swaymsg kill``,
which asks the client to close (xdg_toplevel.close). sway, and the clock with it, runs as the
user without privileges (tests/xsession/users.py), since sway refuses to run as root.

The clock's window floats (a ``for_window`` rule on its app id, which Qt takes from the desktop
file's name), as a clock's window does in a tiling session: a tiled window gets the tile's size.
"""

from __future__ import annotations

import re
import unittest

from clockbase import EXE_NAME, INI_NAME, TIMEOUT, placement_bytes
from clockbase.sessions import SwayClockCase
from xsession import clock_binary, copy_executable, give_to_unprivileged, wait_until

# What libwayland prints of each request the client sends (WAYLAND_DEBUG=client).
DAMAGE = re.compile(r"-> wl_surface@\d+\.damage_buffer\((-?\d+), (-?\d+), (\d+), (\d+)\)")
COMMIT = re.compile(r"-> wl_surface@\d+\.commit\(\)")


def commits(text: str) -> list[list[tuple[int, int, int, int]]]:
    """The damage each commit of the window's surface carried, in the order sent."""
    found, damage = [], []
    for line in text.splitlines():
        if match := DAMAGE.search(line):
            damage.append(tuple(int(v) for v in match.groups()))
        elif COMMIT.search(line):
            found.append(damage)
            damage = []
    return found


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

    def test_a_tick_damages_only_the_bands_of_rows_the_hands_cross(self):
        """Once the first frame is up, a tick's commit damages a staircase of thin bands along
        the second hand, not the window or the hand's whole box: what the compositor is told to
        take again is what changed."""
        exe = copy_executable(clock_binary(), self.tmp, EXE_NAME)
        ini = self.tmp / INI_NAME
        ini.write_bytes(placement_bytes(240, 180, 300, 260))
        give_to_unprivileged(ini)
        proc, _ = self.start_in_sway(exe, 1, env={"WAYLAND_DEBUG": "client"})

        def ticks():
            # The commits with damage after the last one that damaged the whole 300 x 260 buffer.
            found = commits(self.run_stderr(1))
            whole = [i for i, d in enumerate(found) if (0, 0, 300, 260) in d]
            later = [d for d in found[whole[-1] + 1:] if d] if whole else []
            return later if len(later) >= 3 else None

        seen = wait_until(ticks, "three commits after the first whole frame", TIMEOUT,
                          seen=lambda: str(commits(self.run_stderr(1))[-6:]))[:3]
        self.kill_in_sway(proc, 1)
        for number, damage in enumerate(seen, 1):
            with self.subTest(commit=number):
                # The second hand's box at 300 x 260 is up to some 80 x 80 pixels; its bands,
                # rows of 16 merged where they line up, a fraction of that.
                self.assertLess(sum(w * h for _, _, w, h in damage), 6000, f"commit {number}: {damage}")
        # Only a hand standing exactly upright or level makes its bands one rectangle.
        self.assertTrue(any(len(damage) >= 2 for damage in seen), f"one rectangle a commit: {seen}")

if __name__ == "__main__":
    unittest.main()
