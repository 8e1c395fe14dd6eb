"""The placement on every screen layout: monitors of different scales, a monitor that is gone,
fractional scales.

Two 1280x1024 monitors side by side are made with ``xrandr --setmonitor`` on one Xvfb screen,
and Qt is given a factor for each (``QT_SCREEN_SCALE_FACTORS``, as KDE sets it on X11). Qt's
logical pixels keep each monitor's top-left corner where the X server has it and divide the
offset from it by that monitor's factor, so a frame on the right-hand monitor at factor 2 that
the X server shows at (1480, 150) is at logical (1380, 75). The file holds logical pixels. Each
row's first start and a pager's move are checked against literal values; the cycles after, whose
frames follow a drag and a resize, read the frame the X server shows (in its pixels) and check
that the clock stores it as Qt maps it, and comes back there.

A row starts the clock on one monitor, drags it by its title bar to the other, resizes it, closes
it and starts it again, for five cycles, each time where the last close left it.
"""

from __future__ import annotations

import dataclasses
import unittest
from pathlib import Path
from typing import Optional

from clockbase import DEFAULT_FRAME, TIMEOUT, ClockTestCase, frame_bytes
from clockbase.sessions import split_into_two_monitors
from clockbase.userfile import saved_values, view_file
from xsession import Rect, Window, XSession

MONITOR = (1280, 1024)
CYCLES = 5


def q_round(value: float) -> int:
    """Qt's qRound: to the nearest integer, halves away from zero."""
    return int(value + 0.5) if value >= 0 else int(value - 0.5)


@dataclasses.dataclass(frozen=True)
class Monitor:
    device: Rect
    factor: float

    @property
    def logical(self) -> Rect:
        d = self.device
        return Rect(d.x, d.y, q_round(d.width / self.factor), q_round(d.height / self.factor))


def _contains(rect: Rect, x: int, y: int) -> bool:
    return rect.x <= x < rect.x + rect.width and rect.y <= y < rect.y + rect.height


def _centre(rect: Rect) -> tuple[int, int]:
    return ((2 * rect.x + rect.width - 1) // 2, (2 * rect.y + rect.height - 1) // 2)


def monitor_of(monitors: list[Monitor], rect: Rect, logical: bool) -> Monitor:
    """The monitor that holds the rectangle's centre (the rows keep each frame on one)."""
    for monitor in monitors:
        if _contains(monitor.logical if logical else monitor.device, *_centre(rect)):
            return monitor
    raise AssertionError(f"{rect} is on no monitor of {monitors}")


def to_device(monitors: list[Monitor], logical: Rect) -> Rect:
    m = monitor_of(monitors, logical, logical=True)
    ox, oy = m.device.x, m.device.y
    return Rect(ox + q_round((logical.x - ox) * m.factor), oy + q_round((logical.y - oy) * m.factor),
                q_round(logical.width * m.factor), q_round(logical.height * m.factor))


def to_logical(monitors: list[Monitor], device: Rect) -> Rect:
    m = monitor_of(monitors, device, logical=False)
    ox, oy = m.device.x, m.device.y
    return Rect(ox + q_round((device.x - ox) / m.factor), oy + q_round((device.y - oy) / m.factor),
                q_round(device.width / m.factor), q_round(device.height / m.factor))


def saved_frame(ini: Path) -> Rect:
    """X, Y, W and H as the clock wrote them (its own file: one section, four keys)."""
    data = ini.read_bytes()
    values = saved_values(view_file(data))
    if values is None:
        raise AssertionError(f"no four integers X, Y, W and H in the saved file: {data!r}")
    return Rect(*values)


def close_enough(a: Rect, b: Rect, slack: int) -> bool:
    return all(abs(p - q) <= slack for p, q in zip(dataclasses.astuple(a), dataclasses.astuple(b)))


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
    def monitors(self) -> list[Monitor]:
        width, height = MONITOR
        return [Monitor(Rect(0, 0, width, height), self.factors[0]),
                Monitor(Rect(width, 0, width, height), self.factors[1])]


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
                monitors = row.monitors
                exe, ini = self.install(folder, frame_bytes(row.stored))
                env = {"QT_SCREEN_SCALE_FACTORS": _factors(row), **dict(row.env)}
                app, window = self.start_exe(exe, env=env)
                before = window.settle(timeout=TIMEOUT)
                there = next(m for m in monitors if m is not monitor_of(monitors, before.frame, logical=False))
                target = (there.device.x + 210, there.device.y + 170)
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
        monitors = row.monitors
        env = {"QT_SCREEN_SCALE_FACTORS": _factors(row), **dict(row.env)}
        exe, ini = self.install(folder, frame_bytes(row.stored))
        closed: Optional[Rect] = None
        for cycle in range(CYCLES):
            stored = saved_frame(ini)
            app, window = self.start_exe(exe, env=env)
            shown = window.settle(timeout=TIMEOUT).frame
            what = f"cycle {cycle + 1}, stored {stored}"
            if cycle == 0:
                self.assertEqual(shown, row.shown, f"{what}: the frame at the first start")
            # Where the file says, in logical pixels; in the X server's, as near as Qt's size
            # steps (one of its factor, asked of the window manager when it changes screen) let.
            self.assertEqual(to_logical(monitors, shown), stored, f"{what}: the frame at start, {shown}")
            self.assertTrue(close_enough(shown, to_device(monitors, stored), 1),
                            f"{what}: the frame at start {shown}, not {to_device(monitors, stored)}")
            if closed is not None:
                # Where the user left it between two logical pixels, it comes back on one of them.
                slack = 0 if monitor_of(monitors, closed, logical=False).factor == 1 else 1
                self.assertTrue(close_enough(shown, closed, slack),
                                f"{what}: the frame at start {shown} is not where it was closed, {closed}")
            here = monitor_of(monitors, shown, logical=False)
            there = next(m for m in monitors if m is not here)
            target = (there.device.x + 150 + 17 * cycle, there.device.y + 120 + 11 * cycle)
            self.move_frame(window, target)
            # openbox keeps to the size steps Qt asks for, so the size may end a pixel short.
            before = window.settle(timeout=TIMEOUT)
            window.resize(*RESIZES[cycle], wait=False)
            window.settle(changed_from=before, timeout=TIMEOUT)
            closed = self.close_clock(app, window).frame
            self.assertEqual(saved_frame(ini), to_logical(monitors, closed),
                             f"{what}: the file after a close with the frame at {closed}")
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


# Xft.dpi as GNOME and KDE set it, and the factor Qt takes from it.
DPI_ROWS = ((120, 1.25), (144, 1.5), (168, 1.75), (192, 2.0))


class OneMonitorTest(ClockTestCase):
    """One 1280x1024 monitor: a frame stored for a monitor that is gone opens where it can be
    reached; at the desktop's own fractional scales no pixel is lost."""

    def setUp(self) -> None:
        super().setUp()
        self.addCleanup(self.x.xconn.delete_property, self.x.xconn.root.id, "RESOURCE_MANAGER")

    def test_a_frame_on_a_monitor_that_is_gone_opens_on_the_screen(self):
        stored = Rect(1500, 300, 300, 260)
        rows = {"scale 1": ({}, 1.0), "scale 2": ({"QT_SCALE_FACTOR": "2"}, 2.0)}
        for name, (env, factor) in rows.items():
            with self.subTest(name):
                folder = self.tmp / name.replace(" ", "-")
                folder.mkdir()
                exe, ini = self.install(folder, frame_bytes(stored))
                app, window = self.start_exe(exe, env=env)
                shown = window.settle(timeout=TIMEOUT).frame
                # Moved onto the screen as little as it takes, whole, its size kept.
                width, height = q_round(MONITOR[0] / factor), q_round(MONITOR[1] / factor)
                reached = Rect(width - stored.width, min(stored.y, height - stored.height),
                               stored.width, stored.height)
                monitors = [Monitor(Rect(0, 0, *MONITOR), factor)]
                device = to_device(monitors, reached)
                self.assertEqual(shown.position, device.position, f"the frame at start, {shown}")
                self.assertTrue(close_enough(shown, device, 1), f"the frame at start {shown}, not {device}")
                self.assertEqual(to_logical(monitors, shown), reached, f"the frame at start, {shown}")
                self.assertEqual(ini.read_bytes(), frame_bytes(stored), "the file after the start")
                closed = self.close_clock(app, window).frame
                self.assertEqual(saved_frame(ini), to_logical(monitors, closed),
                                 "the file after the close")

    def test_xft_dpi_scales_lose_no_pixel(self):
        for dpi, factor in DPI_ROWS:
            self.x.xconn.set_text(self.x.xconn.root.id, "RESOURCE_MANAGER", f"Xft.dpi:\t{dpi}\n")
            monitors = [Monitor(Rect(0, 0, *MONITOR), factor)]
            rows = {"no file": None, "300x260": Rect(100, 100, 300, 260),
                    "333x262": Rect(120, 90, 333, 262)}
            for name, stored in rows.items():
                with self.subTest(dpi=dpi, stored=name):
                    folder = self.tmp / f"{dpi}-{name}"
                    folder.mkdir()
                    exe, ini = self.install(folder, None if stored is None else frame_bytes(stored))
                    app, window = self.start_exe(exe)
                    expected = DEFAULT_FRAME if stored is None else stored
                    shown = window.settle(timeout=TIMEOUT).frame
                    # The corner exactly where the file says; the size within the one device
                    # pixel that a client size Qt can hold may take, the same in logical pixels.
                    device = to_device(monitors, expected)
                    self.assertEqual(shown.position, device.position, f"the frame at start, {shown}")
                    self.assertTrue(close_enough(shown, device, 1), f"the frame at start {shown}, not {device}")
                    self.assertEqual(to_logical(monitors, shown), expected, f"the frame at start, {shown}")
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
