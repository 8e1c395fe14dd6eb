"""The placement on every screen layout: monitors of different scales, a monitor that is gone,
fractional scales.

Two 1280x1024 monitors side by side are made with ``xrandr --setmonitor`` on one Xvfb screen,
and Qt is given a factor for each (``QT_SCREEN_SCALE_FACTORS``, as KDE sets it on X11). Qt's
logical pixels keep each monitor's top-left corner where the X server has it and divide the
offset from it by that monitor's factor, so a frame on the right-hand monitor at factor 2 that
the X server shows at (1480, 150) is at logical (1380, 75). The file holds logical pixels. Every
frame and file value is checked against literal numbers: the drags go to fixed corners and the
resizes to fixed sizes, so each step of a cycle has one right answer under openbox (a frame of
1, 1, 20, 5).

A row starts the clock on one monitor, drags it by its title bar to the other, resizes it, closes
it and starts it again, for five cycles, each time where the last close left it.
"""

from __future__ import annotations

import dataclasses
import unittest
from pathlib import Path

from clockbase import TIMEOUT, ClockTestCase, frame_bytes
from clockbase.sessions import split_into_two_monitors
from clockbase.userfile import saved_values, view_file
from xsession import Rect, Window, XSession

MONITOR = (1280, 1024)


def saved_frame(ini: Path) -> Rect:
    """X, Y, W and H as the clock wrote them (its own file: one section, four keys)."""
    data = ini.read_bytes()
    values = saved_values(view_file(data))
    if values is None:
        raise AssertionError(f"no four integers X, Y, W and H in the saved file: {data!r}")
    return Rect(*values)


@dataclasses.dataclass(frozen=True)
class LayoutRow:
    name: str
    factors: tuple[float, float]
    # The stored frame the first cycle starts from, in logical pixels.
    stored: Rect
    # Where the X server shows it at the first start, in its pixels, under openbox (a frame of
    # 1, 1, 20, 5: on a scaled monitor the client takes a side Qt can hold that maps back to the
    # stored one).
    shown: Rect
    # The file after a pager's move of the frame's corner to (210, 170) on the other monitor.
    after_pager: Rect
    env: tuple[tuple[str, str], ...] = ()

    @property
    def started_left(self) -> bool:
        return self.shown.x < MONITOR[0]

    @property
    def pager_target(self) -> tuple[int, int]:
        """(210, 170) on the monitor the row does not start on, in the X server's pixels."""
        return (1490, 170) if self.started_left else (210, 170)


def _factors(row: LayoutRow) -> str:
    return ";".join(f"{f:g}" for f in row.factors)


PASS_THROUGH = (("QT_SCALE_FACTOR_ROUNDING_POLICY", "PassThrough"),)

LAYOUT_ROWS = (
    LayoutRow("1;2, started on the left", (1, 2), Rect(300, 250, 320, 280),
              Rect(300, 250, 320, 280), Rect(1385, 85, 160, 140)),
    LayoutRow("1;2, started on the right", (1, 2), Rect(1380, 75, 150, 130),
              Rect(1480, 150, 300, 259), Rect(210, 170, 300, 259)),
    LayoutRow("2;1, started on the left", (2, 1), Rect(100, 80, 160, 140),
              Rect(200, 160, 320, 279), Rect(1490, 170, 320, 279)),
    LayoutRow("2;1, started on the right", (2, 1), Rect(1499, 178, 362, 327),
              Rect(1499, 178, 362, 327), Rect(105, 85, 181, 164)),
    LayoutRow("1;1.5, started on the left", (1, 1.5), Rect(200, 150, 300, 260),
              Rect(200, 150, 300, 260), Rect(1420, 113, 200, 173), PASS_THROUGH),
    LayoutRow("1;1.5, started on the right", (1, 1.5), Rect(1480, 100, 300, 260),
              Rect(1580, 150, 450, 390), Rect(210, 170, 450, 390), PASS_THROUGH),
    LayoutRow("1.5;1, started on the left", (1.5, 1), Rect(150, 100, 300, 260),
              Rect(225, 150, 450, 390), Rect(1490, 170, 450, 390), PASS_THROUGH),
    LayoutRow("1.5;1, started on the right", (1.5, 1), Rect(1600, 200, 333, 262),
              Rect(1600, 200, 333, 262), Rect(140, 113, 222, 175), PASS_THROUGH),
)

# Client sizes the user resizes to, in the X server's pixels, one a cycle.
RESIZES = ((300, 250), (341, 277), (260, 231), (377, 301), (322, 288))


@dataclasses.dataclass(frozen=True)
class Step:
    """One cycle: the frame at start and after the drag and resize, in the X server's pixels,
    where the drag puts the frame's corner, and the file after the close, in logical ones."""
    shown: Rect
    target: tuple[int, int]
    closed: Rect
    saved: Rect


# The drags alternate between the monitors: the corner at (150, 120) on the other one, then 17
# and 11 pixels further each cycle. On a monitor of factor 1 a frame comes back exactly where it
# was closed; on a scaled one, on the nearest logical pixel and a size Qt can hold, which may be
# a device pixel away.
CYCLE_STEPS = {
    "1;2, started on the left": (
        Step(Rect(300, 250, 320, 280), (1430, 120), Rect(1430, 120, 302, 275), Rect(1355, 60, 151, 138)),
        Step(Rect(1430, 120, 302, 275), (167, 131), Rect(167, 131, 343, 302), Rect(167, 131, 343, 302)),
        Step(Rect(167, 131, 343, 302), (1464, 142), Rect(1464, 142, 262, 256), Rect(1372, 71, 131, 128)),
        Step(Rect(1464, 142, 262, 255), (201, 153), Rect(201, 153, 379, 326), Rect(201, 153, 379, 326)),
        Step(Rect(201, 153, 379, 326), (1498, 164), Rect(1498, 164, 324, 313), Rect(1389, 82, 162, 157)),
    ),
    "1;2, started on the right": (
        Step(Rect(1480, 150, 300, 259), (150, 120), Rect(150, 120, 302, 275), Rect(150, 120, 302, 275)),
        Step(Rect(150, 120, 302, 275), (1447, 131), Rect(1447, 131, 343, 302), Rect(1364, 66, 172, 151)),
        Step(Rect(1448, 132, 344, 301), (184, 142), Rect(184, 142, 262, 256), Rect(184, 142, 262, 256)),
        Step(Rect(184, 142, 262, 256), (1481, 153), Rect(1481, 153, 379, 326), Rect(1381, 77, 190, 163)),
        Step(Rect(1482, 154, 380, 325), (218, 164), Rect(218, 164, 324, 313), Rect(218, 164, 324, 313)),
    ),
    "2;1, started on the left": (
        Step(Rect(200, 160, 320, 279), (1430, 120), Rect(1430, 120, 302, 275), Rect(1430, 120, 302, 275)),
        Step(Rect(1430, 120, 302, 275), (167, 131), Rect(167, 131, 343, 302), Rect(84, 66, 172, 151)),
        Step(Rect(168, 132, 344, 301), (1464, 142), Rect(1464, 142, 262, 256), Rect(1464, 142, 262, 256)),
        Step(Rect(1464, 142, 262, 256), (201, 153), Rect(201, 153, 379, 326), Rect(101, 77, 190, 163)),
        Step(Rect(202, 154, 380, 325), (1498, 164), Rect(1498, 164, 324, 313), Rect(1498, 164, 324, 313)),
    ),
    "2;1, started on the right": (
        Step(Rect(1499, 178, 362, 327), (150, 120), Rect(150, 120, 302, 275), Rect(75, 60, 151, 138)),
        Step(Rect(150, 120, 302, 275), (1447, 131), Rect(1447, 131, 343, 302), Rect(1447, 131, 343, 302)),
        Step(Rect(1447, 131, 343, 302), (184, 142), Rect(184, 142, 262, 256), Rect(92, 71, 131, 128)),
        Step(Rect(184, 142, 262, 255), (1481, 153), Rect(1481, 153, 379, 326), Rect(1481, 153, 379, 326)),
        Step(Rect(1481, 153, 379, 326), (218, 164), Rect(218, 164, 324, 313), Rect(109, 82, 162, 157)),
    ),
    "1;1.5, started on the left": (
        Step(Rect(200, 150, 300, 260), (1430, 120), Rect(1430, 120, 302, 275), Rect(1380, 80, 201, 183)),
        Step(Rect(1430, 120, 302, 274), (167, 131), Rect(167, 131, 343, 302), Rect(167, 131, 343, 302)),
        Step(Rect(167, 131, 343, 302), (1464, 142), Rect(1464, 142, 262, 256), Rect(1403, 95, 175, 171)),
        Step(Rect(1465, 143, 263, 256), (201, 153), Rect(201, 153, 379, 326), Rect(201, 153, 379, 326)),
        Step(Rect(201, 153, 379, 326), (1498, 164), Rect(1498, 164, 324, 313), Rect(1425, 109, 216, 209)),
    ),
    "1;1.5, started on the right": (
        Step(Rect(1580, 150, 450, 390), (150, 120), Rect(150, 120, 302, 275), Rect(150, 120, 302, 275)),
        Step(Rect(150, 120, 302, 275), (1447, 131), Rect(1447, 131, 343, 302), Rect(1391, 87, 229, 201)),
        Step(Rect(1447, 131, 344, 301), (184, 142), Rect(184, 142, 262, 256), Rect(184, 142, 262, 256)),
        Step(Rect(184, 142, 262, 256), (1481, 153), Rect(1481, 153, 379, 326), Rect(1414, 102, 253, 217)),
        Step(Rect(1481, 153, 380, 325), (218, 164), Rect(218, 164, 324, 313), Rect(218, 164, 324, 313)),
    ),
    "1.5;1, started on the left": (
        Step(Rect(225, 150, 450, 390), (1430, 120), Rect(1430, 120, 302, 275), Rect(1430, 120, 302, 275)),
        Step(Rect(1430, 120, 302, 275), (167, 131), Rect(167, 131, 343, 302), Rect(111, 87, 229, 201)),
        Step(Rect(167, 131, 344, 301), (1464, 142), Rect(1464, 142, 262, 256), Rect(1464, 142, 262, 256)),
        Step(Rect(1464, 142, 262, 256), (201, 153), Rect(201, 153, 379, 326), Rect(134, 102, 253, 217)),
        Step(Rect(201, 153, 380, 325), (1498, 164), Rect(1498, 164, 324, 313), Rect(1498, 164, 324, 313)),
    ),
    "1.5;1, started on the right": (
        Step(Rect(1600, 200, 333, 262), (150, 120), Rect(150, 120, 302, 275), Rect(100, 80, 201, 183)),
        Step(Rect(150, 120, 302, 274), (1447, 131), Rect(1447, 131, 343, 302), Rect(1447, 131, 343, 302)),
        Step(Rect(1447, 131, 343, 302), (184, 142), Rect(184, 142, 262, 256), Rect(123, 95, 175, 171)),
        Step(Rect(185, 143, 263, 256), (1481, 153), Rect(1481, 153, 379, 326), Rect(1481, 153, 379, 326)),
        Step(Rect(1481, 153, 379, 326), (218, 164), Rect(218, 164, 324, 313), Rect(145, 109, 216, 209)),
    ),
}


class TwoMonitorTest(ClockTestCase):
    """Two monitors of different factors: each cycle the frame comes back on its own monitor,
    where it was and as large, and the file holds it as Qt maps it."""

    screen = (2 * MONITOR[0], MONITOR[1])

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        split_into_two_monitors(cls.x, *MONITOR)

    def test_start_move_to_the_other_monitor_resize_close_five_times(self):
        for number, row in enumerate(LAYOUT_ROWS):
            with self.subTest(row.name):
                folder = self.tmp / f"row-{number}"
                folder.mkdir()
                self.run_cycles(row, folder)

    def test_moved_to_the_other_monitor_by_a_pagers_request(self):
        """A move asked of the window manager by another program (``wmctrl -e``, as pagers and
        scripts move windows) lands where asked and is saved so, at whole and fractional
        factors, onto the monitor of the other factor either way."""
        for number, row in enumerate(LAYOUT_ROWS):
            with self.subTest(row.name):
                folder = self.tmp / f"row-{number}"
                folder.mkdir()
                exe, ini = self.install(folder, frame_bytes(row.stored))
                env = {"QT_SCREEN_SCALE_FACTORS": _factors(row), **dict(row.env)}
                app, window = self.start_exe(exe, env=env)
                before = window.settle(timeout=TIMEOUT)
                target = row.pager_target
                # The gravity is given (north-west: the frame's corner), as pagers give it; the
                # window's own is Qt's static one, which would place the client's corner there.
                self.x.run(["wmctrl", "-i", "-r", window.hex_id, "-e", f"1,{target[0]},{target[1]},-1,-1"])
                self.assertEqual(before.frame, row.shown, "the frame at start")
                moved = window.settle(changed_from=before, timeout=TIMEOUT).frame
                self.assertEqual(moved, Rect(*target, *row.shown.size), "the frame moved by the pager")
                closed = self.close_clock(app, window).frame
                self.assertEqual(closed.position, target, "the frame after the move")
                self.assertEqual(saved_frame(ini), row.after_pager, "the file after the close")

    def run_cycles(self, row: LayoutRow, folder: Path) -> None:
        env = {"QT_SCREEN_SCALE_FACTORS": _factors(row), **dict(row.env)}
        exe, ini = self.install(folder, frame_bytes(row.stored))
        stored = row.stored
        for cycle, step in enumerate(CYCLE_STEPS[row.name]):
            what = f"cycle {cycle + 1}, stored {stored}"
            app, window = self.start_exe(exe, env=env)
            shown = window.settle(timeout=TIMEOUT).frame
            self.assertEqual(shown, step.shown, f"{what}: the frame at start")
            self.move_frame(window, step.target)
            # openbox keeps to the size steps Qt asks for, so the size may end a pixel short.
            before = window.settle(timeout=TIMEOUT)
            window.resize(*RESIZES[cycle], wait=False)
            window.settle(changed_from=before, timeout=TIMEOUT)
            closed = self.close_clock(app, window).frame
            self.assertEqual(closed, step.closed, f"{what}: the frame at the close")
            self.assertEqual(saved_frame(ini), step.saved,
                             f"{what}: the file after a close with the frame at {closed}")
            stored = step.saved
        # A start and a close with nothing between leave the file as it was.
        before = ini.read_bytes()
        app, window = self.start_exe(exe, env=env)
        self.close_clock(app, window)
        self.assertEqual(ini.read_bytes(), before, "a start and a close with nothing between")

    def move_frame(self, window: Window, target: tuple[int, int]) -> None:
        """The frame's top-left corner dragged by its title bar to ``target``, as a user moves
        it to the other monitor."""
        before = window.settle(timeout=TIMEOUT).frame
        after = window.drag_title_bar(target[0] - before.x, target[1] - before.y, timeout=TIMEOUT)
        self.assertEqual(after.frame.position, target, "the frame after the drag")


# Xft.dpi as GNOME and KDE set it: Qt takes factors of 1.25, 1.5, 1.75 and 2 from them.
DPI = (120, 144, 168, 192)


class OneMonitorTest(ClockTestCase):
    """One 1280x1024 monitor: a frame stored for a monitor that is gone opens where it can be
    reached; at the desktop's own fractional scales no pixel is lost."""

    def setUp(self) -> None:
        super().setUp()
        self.addCleanup(self.x.xconn.delete_property, self.x.xconn.root.id, "RESOURCE_MANAGER")

    def test_a_frame_on_a_monitor_that_is_gone_opens_on_the_screen(self):
        stored = Rect(1500, 300, 300, 260)
        # (environment, the frame at start in the X server's pixels, the file after the close).
        # Moved onto the screen as little as it takes, whole, its size kept: at scale 2 the
        # screen is 640x512 logical pixels, so the frame goes to (340, 252), shown at (680, 504)
        # a device pixel short of 520 high, as the size Qt can hold there.
        rows = {"scale 1": ({}, Rect(980, 300, 300, 260), Rect(980, 300, 300, 260)),
                "scale 2": ({"QT_SCALE_FACTOR": "2"}, Rect(680, 504, 600, 519),
                            Rect(340, 252, 300, 260))}
        for name, (env, at_start, saved) in rows.items():
            with self.subTest(name):
                folder = self.tmp / name.replace(" ", "-")
                folder.mkdir()
                exe, ini = self.install(folder, frame_bytes(stored))
                app, window = self.start_exe(exe, env=env)
                shown = window.settle(timeout=TIMEOUT).frame
                self.assertEqual(shown, at_start, "the frame at start")
                self.assertEqual(ini.read_bytes(), frame_bytes(stored), "the file after the start")
                closed = self.close_clock(app, window).frame
                self.assertEqual(closed, at_start, "the frame at the close")
                self.assertEqual(saved_frame(ini), saved, "the file after the close")

    def test_xft_dpi_scales_lose_no_pixel(self):
        # The frame at start in the X server's pixels: the corner exactly where the file says,
        # the size within the one device pixel that a client size Qt can hold may take, and
        # back to the stored one in logical pixels (399.5 / 2 rounds to 200).
        shown_at = {
            (120, "no file"): Rect(0, 0, 250, 200),
            (120, "300x260"): Rect(125, 125, 375, 325),
            (120, "333x262"): Rect(150, 113, 416, 328),
            (144, "no file"): Rect(0, 0, 300, 240),
            (144, "300x260"): Rect(150, 150, 450, 390),
            (144, "333x262"): Rect(180, 135, 500, 393),
            (168, "no file"): Rect(0, 0, 350, 280),
            (168, "300x260"): Rect(175, 175, 525, 455),
            (168, "333x262"): Rect(210, 158, 583, 459),
            (192, "no file"): Rect(0, 0, 400, 319),
            (192, "300x260"): Rect(200, 200, 600, 519),
            (192, "333x262"): Rect(240, 180, 666, 523),
        }
        rows = {"no file": None, "300x260": Rect(100, 100, 300, 260),
                "333x262": Rect(120, 90, 333, 262)}
        for dpi in DPI:
            self.x.xconn.set_text(self.x.xconn.root.id, "RESOURCE_MANAGER", f"Xft.dpi:\t{dpi}\n")
            for name, stored in rows.items():
                with self.subTest(dpi=dpi, stored=name):
                    folder = self.tmp / f"{dpi}-{name}"
                    folder.mkdir()
                    exe, ini = self.install(folder, None if stored is None else frame_bytes(stored))
                    app, window = self.start_exe(exe)
                    expected = Rect(0, 0, 200, 160) if stored is None else stored
                    shown = window.settle(timeout=TIMEOUT).frame
                    self.assertEqual(shown, shown_at[dpi, name], "the frame at start")
                    self.close_clock(app, window)
                    self.assertEqual(ini.read_bytes(), frame_bytes(expected), "the file after the close")


MANAGER_STORED = Rect(300, 250, 320, 280)


class ReplacedManagerTest(ClockTestCase):
    """mutter runs with its check window alive but the root's ``_NET_SUPPORTED`` gone, as when
    openbox, giving way to it, deletes the list after mutter has set it: the clock still asks
    for and trusts mutter's extents, so the frame opens where the file says, and a start and a
    close with nothing between leave the file as it was."""

    @classmethod
    def setUpClass(cls) -> None:
        # Each row has a session of its own.
        unittest.TestCase.setUpClass()

    def test_restore_and_save_agree_without_the_managers_list(self):
        rows = {
            "mutter with its list removed": ("mutter", None),
            "openbox replaced by mutter, its list removed": ("openbox", "mutter"),
        }
        for name, (first, then) in rows.items():
            with self.subTest(name), XSession(*self.screen, wm=first) as session:
                self.x = session
                if then is not None:
                    session.switch_wm(then, ["--replace"])
                session.xconn.delete_property(session.xconn.root.id, "_NET_SUPPORTED")
                session.xconn.display.sync()
                self.assertEqual(session.supported(), set())
                folder = self.tmp / name.replace(" ", "-").replace(",", "")
                folder.mkdir()
                exe, ini = self.install(folder, frame_bytes(MANAGER_STORED))
                for run in (1, 2, 3):
                    app, window = self.start_exe(exe)
                    self.assertEqual(window.settle(timeout=TIMEOUT).frame, MANAGER_STORED,
                                     f"run {run}: the frame at start")
                    self.close_clock(app, window)
                    self.assertEqual(ini.read_bytes(), frame_bytes(MANAGER_STORED),
                                     f"run {run}: the file after the close")


if __name__ == "__main__":
    unittest.main()
