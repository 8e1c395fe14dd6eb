"""The desktop a seeded random session runs on: its settings, the X session and its window
managers, the frame as the user sees it, and what the run knows of the clock.

The events are in random_events.py and the checks, with the test, in test_random_session.py.
"""

from __future__ import annotations

import contextlib
import dataclasses
import os
import random
import signal
import subprocess
from pathlib import Path
from typing import Callable, Optional

from clockbase import DEFAULT_FRAME, EXE_NAME, INI_NAME, TIMEOUT, placement_text
from xsession import Rect, Window, WindowGone, XSession, clock_binary, copy_executable, wait_until
from xsession.process import group_members, stop_group

SEED_ENV = "TOKEI_RANDOM_SEED"
EVENTS_ENV = "TOKEI_RANDOM_EVENTS"
MAX_FAULTS_ENV = "TOKEI_RANDOM_MAX_FAULTS"

# The short run of the test command.
DEFAULT_SEED = 11
DEFAULT_EVENTS = 100
DEFAULT_MAX_FAULTS = 10

SCREEN = (1280, 1024)
# kwin_x11 is left out: it composites through llvmpipe here, and on a loaded machine its start
# and its taking over from another manager outlast the session's waits (its own test class
# covers it).
MANAGERS = ("openbox", "fluxbox", "xfwm4", "mutter", "twm")
# Managers that hand the screen over to one started with --replace, and take it that way.
REPLACEABLE = ("openbox", "xfwm4", "mutter")
# The command line asks for --replace already (see xsession.wm).
REPLACES_BY_DEFAULT = ("mutter",)
# Managers that keep a new window wholly on the screen: a frame stored partly off it opens moved
# onto it by the least distance (measured: (-5, -29) opens at (0, 0), (1100, 900) at (1070, 867)
# for a 210x157 frame). The others (openbox, fluxbox, twm, none) put it where it is asked.
KEEP_ON_SCREEN = ("xfwm4", "mutter")
SCALES = ("1", "1.5", "2")
TERMINATION_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)

DEFAULT_VALUES = (DEFAULT_FRAME.x, DEFAULT_FRAME.y, DEFAULT_FRAME.width, DEFAULT_FRAME.height)

# The spin check: CPU time consumed over an idle interval. An idle clock uses about 1 % of a
# core, and a busy machine does not make it use more; a spinning one uses all the scheduler
# gives it, a whole core on a quiet machine and still a large share of one on a loaded machine.
SPIN_INTERVAL = 1.0
SPIN_LIMIT = 0.4

# How long a request of the manager's may take to show on the screen.
REQUEST_TIMEOUT = 10.0
# How near a screen's edge a dragged frame may be caught by it: a manager snaps a frame dragged
# that close onto the edge (xfwm4's snap width and openbox's resistance are 10 px).
EDGE_SNAP = 20
# The frames the draws ask for, in the clock's logical pixels.
SIZES = ((150, 130), (520, 460))


def drag_ends(target: tuple[int, int], size: tuple[int, int]) -> set[tuple[int, int]]:
    """Where a frame of ``size`` dragged to ``target`` may come to rest: there, or on a screen
    edge within EDGE_SNAP of it, in either direction."""
    def on_axis(value: int, extent: int, screen: int) -> set[int]:
        ends = {value}
        if value <= EDGE_SNAP:
            ends.add(0)
        if screen - extent - value <= EDGE_SNAP:
            ends.add(screen - extent)
        return ends

    return {(x, y) for x in on_axis(target[0], size[0], SCREEN[0])
            for y in on_axis(target[1], size[1], SCREEN[1])}


def process_name(pid: int) -> Optional[str]:
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return None


def run_settings() -> tuple[int, int, int]:
    """The seed, the number of events and the most faults to record, from the environment."""
    return (int(os.environ.get(SEED_ENV, DEFAULT_SEED)),
            int(os.environ.get(EVENTS_ENV, DEFAULT_EVENTS)),
            int(os.environ.get(MAX_FAULTS_ENV, DEFAULT_MAX_FAULTS)))


# How people edit the file: each style writes the four values its way; the clock must read
# them all. ``extra`` are lines of other sections the clock must keep, as the file holds them.
EDIT_STYLES: dict[str, Callable[[tuple[int, int, int, int]], tuple[str, str, tuple[str, ...]]]] = {
    "as the clock writes it":
        lambda v: ("utf-8-sig", placement_text(*v), ()),
    "no byte-order mark, CR LF line ends":
        lambda v: ("utf-8", placement_text(*v).replace("\n", "\r\n"), ()),
    "lower case, spaces around names and values":
        lambda v: ("utf-8-sig", "[form]\n  x = {}\n y= {}\nw ={}  \n\th={}\n".format(*v), ()),
    "hexadecimal X and Y":
        lambda v: ("utf-8-sig", "[Form]\nX=0x{:X}\nY=${:x}\nW={}\nH={}\n".format(*v), ()),
    "comments, text before the section, keys in another order, another section after":
        lambda v: ("utf-8-sig", "written by hand\n; the clock's place\n\n[Form]\nH={3}\nW={2}\n"
                   "; x next\nY={1}\nX={0}\n\n[Notes]\nkept=yes\n".format(*v),
                   ("[Notes]", "kept=yes")),
    "another section first":
        lambda v: ("utf-8-sig", "[Other]\nname=value\n\n" + placement_text(*v),
                   ("[Other]", "name=value")),
    "UTF-16 little-endian":
        lambda v: ("utf-16-le", placement_text(*v), ()),
    "UTF-16 big-endian":
        lambda v: ("utf-16-be", placement_text(*v), ()),
}


# ---------------------------------------------------------------------------
# The run


class Fault(AssertionError):
    """A check that failed; the run records it and goes on."""


class Broken(Exception):
    """The clock must be ended and started afresh: it hung, died or lost its window."""


@dataclasses.dataclass
class Clock:
    app: object
    window: Window
    scale: float
    # The values the start restored, and the file's bytes and stamp once started.
    started: tuple[int, int, int, int]
    file_after_start: Optional[bytes]
    stamp: Optional[tuple[int, int]]
    # Whether anything has moved or resized the window since the start.
    changed: bool = False
    # The frame as the last event left it, to see that nothing moves it behind the user's back.
    frame: Optional[Rect] = None


class RandomDesktop:
    """One seeded run's state: the session, the manager, the clock, the file it must hold."""

    def __init__(self, seed: int, events: int, max_faults: int, folder: Path,
                 log: Callable[[str], None]):
        self.seed = seed
        self.count = events
        self.max_faults = max_faults
        # Each event draws from a generator of its own, seeded by the seed and its index, so
        # that what one event happened to see (a frame a pixel off, a race a manager won) does
        # not change what the later ones draw.
        self.rng = random.Random(f"{seed}/start")
        self.folder = folder / "clock"
        self.folder.mkdir()
        self.exe = copy_executable(clock_binary(), self.folder, EXE_NAME)
        self.ini = self.folder / INI_NAME
        self.log = log
        self.index = -1
        self.faults: list[str] = []
        self.session: Optional[XSession] = None
        self.wm: Optional[str] = None
        self.clock: Optional[Clock] = None
        self.scale = "1"
        # What the next start must restore, and the other sections' lines the file must keep.
        self.expected = DEFAULT_VALUES
        self.kept: tuple[str, ...] = ()
        self.encoding = "utf-8-sig"
        # No file yet: the first start is a first one.
        self.absent = True
        self.ended_groups: list[int] = []

    def check(self, condition: bool, what: str) -> None:
        if not condition:
            raise Fault(what)

    # -- sessions and managers

    def new_session(self, wm: str) -> None:
        if self.clock is not None:
            stop_group(self.clock.app.proc)
            self.clock = None
        if self.session is not None:
            self.session.stop()
            self.session = None
        self.wm = None
        session = XSession(*SCREEN, wm=wm, timeout=TIMEOUT)
        session.start()
        self.session, self.wm = session, wm
        self.log(f"a session on :{session.display} under {wm}")

    def start_manager(self) -> str:
        name = self.rng.choice(MANAGERS)
        before = self.frame_window()
        self.session.switch_wm(name)
        self.wm = name
        self.wait_reframed(before)
        return name

    def end_manager(self) -> str:
        sig = self.rng.choice((signal.SIGKILL, signal.SIGTERM))
        proc = self.session.wm_proc
        self.log(f"#{self.index} ending {self.wm} by {signal.Signals(sig).name}")
        # The manager alone, as a user ends it: one that runs on a bus of its own
        # (dbus-run-session) then takes its bus down with it, leaving nothing in /tmp.
        managers = [pid for pid in group_members(proc.pid) if process_name(pid) == self.wm]
        for pid in managers or [proc.pid]:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, sig)
        try:
            proc.wait(timeout=TIMEOUT)
            # The manager itself may still be ending when the program that started it
            # (dbus-run-session) has gone; a window mapped meanwhile would wait for it forever.
            wait_until(lambda: not group_members(proc.pid), "the manager's processes to end",
                       TIMEOUT)
        except (subprocess.TimeoutExpired, TimeoutError):
            stop_group(proc)
        self.wm = None
        if self.clock is not None:
            window = self.clock.window
            self.wait_for(lambda: not window.reparented() and window.viewable(),
                          "the window back on the root, shown, once the manager ended")
            self.clock.changed = True
            self.clock.frame = self.settled_frame(window)
        return f"{self.session.wm.name} by {signal.Signals(sig).name}"

    def replace_manager(self) -> str:
        name = self.rng.choice([wm for wm in REPLACEABLE if wm != self.wm])
        old, proc = self.wm, self.session.wm_proc
        before = self.frame_window()
        self.session.switch_wm(name, [] if name in REPLACES_BY_DEFAULT else ["--replace"])
        self.wm = name
        self.wait_reframed(before)
        # The one before hands the screen over and ends; one that outlives it would fight.
        wait_until(lambda: proc.poll() is not None, f"{old} to end once replaced", TIMEOUT)
        listed = len(self.session.supported())
        return f"{old} by {name} (the root lists {listed} supported atoms)"

    def frame_window(self) -> Optional[int]:
        return self.clock.window.frame_window() if self.clock is not None else None

    def wait_reframed(self, before: Optional[int]) -> None:
        """Until the new manager holds the clock's window in a frame of its own."""
        if self.clock is None:
            return
        window = self.clock.window
        self.wait_for(lambda: window.reparented() and window.frame_window() != before
                      and window.viewable(), f"the window framed by {self.wm}")
        self.clock.changed = True
        self.clock.frame = self.settled_frame(window)

    # -- the frame on the screen

    def frame_now(self, window: Window) -> Optional[Rect]:
        """The outer frame as the user sees it, or None while the manager has not framed it."""
        if self.wm is None:
            return None if window.reparented() else window.client_rect()
        if self.wm == "twm":
            return window.frame_window_rect() if window.reparented() else None
        extents = window.net_frame_extents()
        if extents is None or not window.reparented():
            return None
        c = window.client_rect()
        return Rect(c.x - extents.left, c.y - extents.top,
                    c.width + extents.left + extents.right, c.height + extents.top + extents.bottom)

    def settled_frame(self, window: Window) -> Rect:
        def stable() -> Optional[Rect]:
            return window.read_at_rest(lambda: self.frame_now(window), REQUEST_TIMEOUT)

        return self.wait_for(stable, f"{window!r} to settle under {self.wm or 'no manager'}")

    def wait_for(self, condition, what: str, timeout: float = TIMEOUT,
                 seen: Optional[Callable[[], str]] = None):
        """A wait on the clock's window; a window that went or a clock that died breaks it."""
        clock = self.clock

        def polled():
            if clock is not None and not clock.app.running:
                raise Broken(f"the clock ended with status {clock.app.poll()} while waiting "
                             f"for {what}; stderr: {clock.app.stderr()!r}")
            try:
                return condition()
            except WindowGone:
                # A frame the manager destroys while the tree above the client is read.
                if clock is not None and clock.window.id and clock.window.exists():
                    return None
                alive = clock is not None and clock.app.running
                raise Broken(f"the clock's window went while waiting for {what}; the clock "
                             + (f"runs: {self.session.describe_windows(clock.app.pid)}"
                                if alive else "has ended"))

        try:
            return wait_until(polled, what, timeout)
        except TimeoutError as error:
            raise Broken(str(error) + (f"; {seen()}" if seen else "")) from None

    def logical(self, frame: Rect, scale: float) -> tuple[float, float, float, float]:
        return (frame.x / scale, frame.y / scale, frame.width / scale, frame.height / scale)

    def matches(self, frame: Rect, values: tuple[int, int, int, int], scale: float) -> bool:
        """Whether the frame on the screen is the one the values describe: exactly at scale 1,
        within one logical pixel at other scales (device pixels are whole)."""
        if scale == 1:
            return (frame.x, frame.y, frame.width, frame.height) == values
        return all(abs(shown - value) <= 1.0
                   for shown, value in zip(self.logical(frame, scale), values))

    def logical_screen(self, scale: float) -> tuple[int, int]:
        return (int(SCREEN[0] / scale), int(SCREEN[1] / scale))

    def random_values(self, scale: float) -> tuple[int, int, int, int]:
        """A frame well inside the screen at that scale, in logical pixels."""
        width_s, height_s = self.logical_screen(scale)
        (min_w, min_h), (max_w, max_h) = SIZES
        w = self.rng.randint(min_w, min(max_w, width_s - 40))
        h = self.rng.randint(min_h, min(max_h, height_s - 40))
        return (self.rng.randint(0, width_s - w - 20), self.rng.randint(0, height_s - h - 20), w, h)

    def fits(self, values: tuple[int, int, int, int], scale: float) -> bool:
        width_s, height_s = self.logical_screen(scale)
        x, y, w, h = values
        return 0 <= x and 0 <= y and x + w <= width_s and y + h <= height_s

    @staticmethod
    def fmt(values) -> str:
        return "(" + ", ".join(f"{v:g}" for v in values) + ")"
