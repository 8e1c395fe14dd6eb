"""The placement beside a scaled monitor's neighbour: a frame comes back where it was closed, as
large, at every start.

A scaled monitor's logical area keeps its top-left corner and shrinks by its factor, so part of
it lies where its neighbour is in the X server's pixels. The bounds are restored one at a time;
were a rectangle on the way taken to device pixels through one monitor and read back through its
neighbour, the frame would come back elsewhere and smaller at each start. Each row starts and
closes the clock five times, with nothing between, and expects the frame the X server shows (its
size to within the device pixel a client Qt can hold may take) and the file the clock writes as
literal values.

Monitors are made with ``xrandr --setmonitor`` on one Xvfb screen, and Qt is given a factor for
each (``QT_SCREEN_SCALE_FACTORS``, as KDE sets it on X11).
"""

from __future__ import annotations

import dataclasses
import unittest

from clockbase import TIMEOUT, ClockTestCase, placement_bytes
from xsession import Rect, XSession

CYCLES = 5


@dataclasses.dataclass(frozen=True)
class NeighbourRow:
    name: str
    screen: tuple[int, int]
    # Each monitor in the X server's pixels, and Qt's factor for each, in the same order.
    monitors: tuple[tuple[int, int, int, int], ...]
    factors: str
    # The frame in the file, in logical pixels, and where the X server shows it.
    stored: Rect
    shown: Rect
    # Whether the file comes to hold the frame as the X server shows it, from the first close
    # on: a frame whose centre lies on an unscaled neighbour is that monitor's, where logical
    # and device pixels are one. Otherwise the file keeps the stored frame.
    saved_as_shown: bool = False


ROWS = (
    # The scaled left monitor's logical area is (0, 0, 640, 512); a frame at its top-right
    # corner reaches over onto the neighbour in the X server's pixels, its centre on the left.
    NeighbourRow("2;1 side by side, the top-right corner of the scaled monitor", (2560, 1024),
                 ((0, 0, 1280, 1024), (1280, 0, 1280, 1024)), "2;1",
                 Rect(540, 150, 150, 130), Rect(1080, 300, 300, 260)),
    # Stacked: the scaled top monitor's logical area is (0, 0, 640, 512); its bottom, reaching
    # down onto the monitor below.
    NeighbourRow("2;1 stacked, the bottom of the top monitor", (1280, 2048),
                 ((0, 0, 1280, 1024), (0, 1024, 1280, 1024)), "2;1",
                 Rect(200, 440, 150, 130), Rect(400, 880, 300, 260)),
    # Stored on the scaled monitor, shown with its centre across the boundary: from then on it
    # is the unscaled neighbour's, and stays where it is.
    NeighbourRow("2;1 side by side, across the boundary", (2560, 1024),
                 ((0, 0, 1280, 1024), (1280, 0, 1280, 1024)), "2;1",
                 Rect(600, 100, 150, 130), Rect(1200, 200, 300, 260), saved_as_shown=True),
    # A scaled 1280x1024 bottom-aligned beside a 1920x1200: logical (0, 176, 640, 512).
    NeighbourRow("scaled 1280x1024 bottom-aligned beside 1920x1200, its right part", (3200, 1200),
                 ((0, 176, 1280, 1024), (1280, 0, 1920, 1200)), "2;1",
                 Rect(450, 500, 150, 130), Rect(900, 824, 300, 260)),
    # Three side by side, the middle scaled: logical (1280, 0, 640, 512); its top-right corner,
    # reaching over onto the right-hand monitor.
    NeighbourRow("1;2;1, the top-right corner of the scaled middle monitor", (3840, 1024),
                 ((0, 0, 1280, 1024), (1280, 0, 1280, 1024), (2560, 0, 1280, 1024)), "1;2;1",
                 Rect(1830, 40, 150, 130), Rect(2380, 80, 300, 260)),
)


class ScaledNeighbourTest(ClockTestCase):
    """Under openbox: each row's frame at every start where the last close left it."""

    @classmethod
    def setUpClass(cls) -> None:
        # Each row has a session of its own, of its own screen size.
        unittest.TestCase.setUpClass()

    def test_five_starts_beside_a_scaled_monitor(self):
        for number, row in enumerate(ROWS):
            with self.subTest(row.name), XSession(*row.screen, wm=self.wm) as session:
                self.x = session
                for index, (x, y, width, height) in enumerate(row.monitors):
                    session.run(["xrandr", "--setmonitor", f"m{index}",
                                 f"{width}/338x{height}/270+{x}+{y}", "screen" if index == 0 else "none"])
                listed = session.run(["xrandr", "--listmonitors"]).stdout
                self.assertIn(f"Monitors: {len(row.monitors)}", listed)
                folder = self.tmp / f"row-{number}"
                folder.mkdir()
                exe, ini = self.install(folder, placement_bytes(*row.stored.position, *row.stored.size))
                for cycle in range(1, CYCLES + 1):
                    app, window = self.start_exe(exe, env={"QT_SCREEN_SCALE_FACTORS": row.factors})
                    frame = window.settle(timeout=TIMEOUT).frame
                    # The corner exactly; the size within the one device pixel that a client Qt
                    # can hold at factor 2 (an even one) takes where the frame's sides are odd.
                    self.assertEqual(frame.position, row.shown.position, f"start {cycle}: the frame {frame}")
                    self.assertLessEqual(abs(frame.width - row.shown.width), 1, f"start {cycle}: the frame {frame}")
                    self.assertLessEqual(abs(frame.height - row.shown.height), 1, f"start {cycle}: the frame {frame}")
                    self.close_clock(app, window)
                    saved = frame if row.saved_as_shown else row.stored
                    self.assertEqual(ini.read_bytes(), placement_bytes(*saved.position, *saved.size),
                                     f"start {cycle}: the file after the close")


class ScaledNeighbourXfwm4Test(ScaledNeighbourTest):
    """The same rows under xfwm4."""

    wm = "xfwm4"


if __name__ == "__main__":
    unittest.main()
