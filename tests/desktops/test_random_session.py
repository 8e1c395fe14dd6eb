"""A seeded random session: the real clock through a long run of a desktop's events.

Events are drawn at random from a seed, each from those that make sense in the state the
session is in: the window moved and resized through the window manager (its own requests, or a
drag of the title bar), closed and started again, stopped (SIGSTOP) and continued, ended by a
termination signal; the manager killed, ended, or replaced by another (openbox, fluxbox, xfwm4,
mutter --x11, twm; ``--replace`` where the manager offers it), or none at all; the X
server lost, and a new session begun; between runs, ``QT_SCALE_FACTOR`` changed, the placement
file edited in the ways people edit it (other encodings and line ends, case, spaces, comments,
hexadecimal values, a value that is not a number, other sections) or removed.

After every event the test checks what a user would check:

- the clock is alive, or ended with the right status: 0 after a close or a termination signal,
  1 with one line naming the display after the X server was lost;
- it does not spin: the CPU time it consumes over a short idle interval, read from /proc,
  stays far below a core's worth (a threshold on CPU consumed, not on time taken, so a
  machine whose cores are all busy does not change it);
- the window goes where the user moved it, a move changes nothing but the position, and it stays
  there (nothing moves it back behind the user's back);
- each start restores the frame the file holds, and a start and a close with nothing between
  leave the values as they were;
- each close saves the frame on the screen, read as the user sees it (``_NET_FRAME_EXTENTS``
  around the client where the manager publishes them, the frame window under twm, the client
  itself when no manager runs); at scale s within one logical pixel;
- the file is whole: it parses, keeps its encoding and the other sections it held, holds
  ``[Form]`` with four integers after a close, and is not written at all when the clock ends
  by a signal or a lost display;
- nothing is left running (the clock's process group is empty once it ends) and nothing is
  left beside the executable but the file.

A check that fails does not end the run: it is recorded with the seed, the event's index and
what was seen, the session goes on from what is really on the screen and in the file (a clock
that hung or died is ended and started afresh), and the test fails at the end with every fault.
Each event's draws come from the seed and the event's index, and which events can be drawn
from the session's state (the clock running or not, the manager, the scale), so a failure is
replayed by running the same seed for at least as many events.

The CTest test runs a short session: ``DEFAULT_SEED``, 100 events. Any seed and length can be run by hand,
from tests/desktops, with the built clock::

    TOKEI_CLOCK=../../build/src/tokei-clock PYTHONPATH=.. \\
        /usr/bin/python3 test_random_session.py --seed 12345 --events 2000

or through unittest with ``TOKEI_RANDOM_SEED`` and ``TOKEI_RANDOM_EVENTS`` set. The run stops
early once ``TOKEI_RANDOM_MAX_FAULTS`` faults (``--max-faults``, 10 by default) are recorded.
Every event is logged on stderr as it runs, with its index.

kwin_x11 is not among the managers (see ``MANAGERS``); a move asked of the manager is sent with
the client's size (fluxbox grows a window by its title bar when the size is left out), and as a
client's ConfigureRequest where the root does not list ``_NET_MOVERESIZE_WINDOW``.
"""

from __future__ import annotations

import argparse
import contextlib
import dataclasses
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import unittest
from pathlib import Path
from typing import Callable, Optional

from clockbase import BOM_UTF8, DEFAULT_FRAME, EXE_NAME, INI_NAME, TIMEOUT, placement_text
from clockbase.userfile import FileView, encode, saved_values, view_file
from xsession import Rect, Window, WindowGone, XSession, clock_binary, copy_executable, wait_until
from xsession.process import cpu_seconds, group_members, process_state, stop_group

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


class RandomSession:
    """One seeded run: the session's state, the draws, the events and the checks."""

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

    # -- the loop

    def run(self) -> list[str]:
        try:
            self.new_session(self.rng.choice(MANAGERS))
            for self.index in range(self.count):
                if len(self.faults) >= self.max_faults:
                    self.log(f"stopping after {len(self.faults)} faults")
                    break
                self.rng = random.Random(f"{self.seed}/{self.index}")
                name, event = self.draw()
                self.step(name, event)
            self.index = self.count
            if self.clock is not None:
                self.step("the last close", self.close)
        finally:
            if self.session is not None:
                self.session.stop()
        self.check_nothing_left()
        return self.faults

    def step(self, name: str, event: Callable[[], Optional[str]]) -> None:
        try:
            detail = event()
            self.log(f"#{self.index} {name}{': ' + detail if detail else ''}")
            self.after_event()
        except Fault as fault:
            self.record(name, str(fault))
            if self.clock is None:
                self.resync_file()
        except Broken as broken:
            self.record(name, str(broken) + self.clock_outcome())
            self.restart_clock_afresh()
        except Exception:  # a harness step that failed: start the whole session again
            self.record(name, "error: " + traceback.format_exc())
            self.new_session("openbox")
            self.restart_clock_afresh()

    def clock_outcome(self) -> str:
        """For a fault's line: whether the clock ends by itself soon after, and how."""
        if self.clock is None:
            return ""
        try:
            status = self.clock.app.wait(1.0)
        except subprocess.TimeoutExpired:
            return "; the clock still runs"
        return f"; the clock ended with status {status}, stderr {self.clock.app.stderr()!r}"

    def record(self, name: str, what: str) -> None:
        line = (f"seed {self.seed}, event {self.index} ({name}; manager {self.wm or 'none'}, "
                f"scale {self.scale}): {what}")
        self.log("FAULT " + line)
        self.faults.append(line)

    def check(self, condition: bool, what: str) -> None:
        if not condition:
            raise Fault(what)

    # -- drawing the next event

    def draw(self) -> tuple[str, Callable[[], Optional[str]]]:
        running = self.clock is not None
        choices: list[tuple[float, str, Callable[[], Optional[str]]]] = []
        if running:
            choices += [(3, "move", self.move), (3, "resize", self.resize),
                        (3, "close", self.close), (1.5, "signal", self.terminate),
                        (1.5, "stop and continue", self.stop_and_continue),
                        (0.5, "X server lost", self.lose_display)]
        else:
            choices += [(4, "start", self.start), (2, "edit the file", self.edit),
                        (0.3, "remove the file", self.remove), (1, "scale", self.rescale),
                        (0.3, "new login", self.lose_display)]
        if self.wm is None:
            choices.append((2.5 if running else 1.5, "start a manager", self.start_manager))
        else:
            choices.append((1 if running else 0.5, "manager ends", self.end_manager))
            if self.wm in REPLACEABLE:
                choices.append((1.5 if running else 0.5, "manager replaced", self.replace_manager))
        total = sum(weight for weight, _, _ in choices)
        point = self.rng.uniform(0, total)
        for weight, name, event in choices:
            point -= weight
            if point <= 0:
                return name, event
        return choices[-1][1], choices[-1][2]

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

    # -- events while the clock runs

    def start(self) -> str:
        scale = float(self.scale)
        env = {} if self.scale == "1" else {"QT_SCALE_FACTOR": self.scale}
        app = self.session.launch([str(self.exe)], cwd=self.folder, name=EXE_NAME, env=env)
        self.clock = Clock(app, Window(self.session, 0), scale, self.expected, None, None)

        def named() -> Optional[Window]:
            for window in self.session.windows_of(app.pid):
                try:
                    if window.has_name():
                        return window
                except WindowGone:
                    pass
            return None

        window = self.wait_for(named, "the clock's window",
                               seen=lambda: self.session.describe_windows(app.pid))
        self.clock.window = window
        frame = self.settled_frame(window)
        self.wait_for(lambda: window.painted() and self.session.xconn.has_content(window.id),
                      "the clock's first paint")
        data = self.ini.read_bytes()
        self.clock.file_after_start = data
        self.clock.stamp = (self.ini.stat().st_mtime_ns, self.ini.stat().st_ino)
        self.clock.frame = frame
        self.check_file_after_start(data)
        where = self.expected
        if self.wm in KEEP_ON_SCREEN and not self.fits(where, scale):
            width_s, height_s = SCREEN[0] / scale, SCREEN[1] / scale
            x, y, w, h = where
            where = (min(max(x, 0), width_s - w), min(max(y, 0), height_s - h), w, h)
            # The manager moved it: the close saves where it is, not what the file held.
            self.clock.changed = True
        self.check(self.matches(frame, where, scale),
                   f"restored {frame} (logical {self.fmt(self.logical(frame, scale))}), "
                   f"the file says {self.expected}"
                   + (f", which {self.wm} keeps on the screen at {self.fmt(where)}"
                      if where != self.expected else ""))
        return f"{self.fmt(self.expected)} at scale {self.scale}, shown {frame}"

    def check_file_after_start(self, data: bytes) -> None:
        if self.absent:
            self.absent = False
            self.check(data == BOM_UTF8, f"a first start wrote {data!r}, not the byte-order mark")
            return
        view = view_file(data)
        self.check(view.encoding == self.encoding or (self.encoding == "utf-8" and
                                                       view.encoding == "utf-8-sig"),
                   f"the start-up rewrite is in {view.encoding}, the file was in {self.encoding}")
        for line in self.kept:
            self.check(line in view.text.splitlines(),
                       f"the start-up rewrite lost {line!r}: {data!r}")

    def move(self) -> str:
        clock = self.clock
        window = clock.window
        before = self.settled_frame(window)
        width_s, height_s = self.logical_screen(clock.scale)
        lw, lh = self.logical(before, clock.scale)[2:]
        target = (round(self.rng.randint(0, max(0, int(width_s - lw) - 10)) * clock.scale),
                  round(self.rng.randint(0, max(0, int(height_s - lh) - 10)) * clock.scale))
        if target == before.position:
            target = (target[0] + 10, target[1] + 10)
        client = window.client_rect()
        if self.wm is None:
            how = "configure"
        elif self.wm == "twm":
            how = "drag"
        else:
            how = self.rng.choice(("moveresize", "configure", "drag"))
        if how == "drag":
            top = client.y - before.y
            if top <= 0:
                how = "moveresize" if self.wm != "twm" else "configure"
            else:
                self.drag(window, before, target, top)
        if how != "drag":
            how = self.request_move(window, before, target, how)
            self.wait_for(lambda: (f := self.frame_now(window)) is not None
                          and f.position == target,
                          f"the frame moved to {target} by {how}", REQUEST_TIMEOUT,
                          seen=lambda: f"the frame is at {self.frame_now(window)}")
        clock.changed = True
        clock.frame = self.settled_frame(window)
        self.check(clock.frame.size == before.size,
                   f"the move by {how} to {target} changed the frame from {before} to "
                   f"{clock.frame}")
        return f"{how} to {target}: {clock.frame}"

    def request_move(self, window: Window, before: Rect, target: tuple[int, int],
                     how: str) -> str:
        """Ask for the outer frame at ``target``: "moveresize" as a pager does, or
        "configure" from the client's side. Returns how it was asked."""
        client = window.client_rect()
        if how == "moveresize" and "_NET_MOVERESIZE_WINDOW" not in self.session.supported():
            # wmctrl would send a plain ConfigureRequest instead, read by the gravity. (openbox
            # deletes the root's list as it hands the screen over, also after the next manager
            # has set it.)
            how = "configure"
        if how == "configure":
            # A ConfigureRequest from the client's side, read by the window's gravity: with
            # Static (what Qt asks for) the client's corner lands on the point.
            static = window.win_gravity() == "Static"
            point = (target[0] + client.x - before.x, target[1] + client.y - before.y) \
                if static else target
            self.session.run(["xdotool", "windowmove", str(window.id), *map(str, point)])
        else:
            # _NET_MOVERESIZE_WINDOW with NorthWest gravity puts the outer frame on the point;
            # the client's size is given as it is (fluxbox mistakes an absent size).
            self.session.run(["wmctrl", "-i", "-r", window.hex_id, "-e",
                              f"1,{target[0]},{target[1]},{client.width},{client.height}"])
        return how

    def drag(self, window: Window, before: Rect, target: tuple[int, int], top: int) -> None:
        """The title bar dragged with the mouse, as a user moves the window."""
        x, y = before.x + before.width // 2, before.y + top // 2
        dx, dy = target[0] - before.x, target[1] - before.y
        argv = ["xdotool", "mousemove", str(x), str(y), "mousedown", "1", "sleep", "0.1"]
        for k in range(1, 9):
            argv += ["mousemove", str(x + dx * k // 8), str(y + dy * k // 8), "sleep", "0.03"]
        argv += ["mouseup", "1"]
        self.session.run(argv)
        self.wait_for(lambda: (f := self.frame_now(window)) is not None and f != before,
                      "the frame to move with the drag", REQUEST_TIMEOUT,
                      seen=lambda: f"the frame is at {self.frame_now(window)}")
        # A busy manager may still be catching up with the pointer, and a pause in its moves
        # would pass for a frame at rest: the wait is for the drag's end, the target, or the
        # screen's edge where the target is near enough for the manager to snap the frame to it.
        ends = drag_ends(target, before.size)
        self.wait_for(lambda: (f := self.frame_now(window)) is not None and f.position in ends,
                      f"the frame at the drag's end, one of {sorted(ends)}", REQUEST_TIMEOUT,
                      seen=lambda: f"the frame is at {self.frame_now(window)}")

    def resize(self) -> str:
        clock = self.clock
        window = clock.window
        before = self.settled_frame(window)
        client = window.client_rect()
        margins = (before.width - client.width, before.height - client.height)
        (min_w, min_h), (max_w, max_h) = SIZES
        room = ((SCREEN[0] - before.x) - margins[0] - 10, (SCREEN[1] - before.y) - margins[1] - 10)
        size = (self.rng.randint(round(min_w * clock.scale), max(round(min_w * clock.scale),
                                                                 min(round(max_w * clock.scale), room[0]))),
                self.rng.randint(round(min_h * clock.scale), max(round(min_h * clock.scale),
                                                                 min(round(max_h * clock.scale), room[1]))))
        if size == client.size:
            size = (size[0] + 10, size[1] + 10)
        how = "wmctrl" if self.wm not in (None, "twm") and self.rng.random() < 0.5 else "xdotool"
        if how == "wmctrl" and "_NET_MOVERESIZE_WINDOW" not in self.session.supported():
            how = "xdotool"
        if how == "wmctrl":
            self.session.run(["wmctrl", "-i", "-r", window.hex_id, "-e", f"1,-1,-1,{size[0]},{size[1]}"])
        else:
            self.session.run(["xdotool", "windowsize", str(window.id), *map(str, size)])
        if clock.scale == 1:
            self.wait_for(lambda: window.client_rect().size == size,
                          f"the client resized to {size} by {how}", REQUEST_TIMEOUT,
                          seen=lambda: f"the client is {window.client_rect()}")
        else:
            self.wait_for(lambda: window.client_rect().size != client.size,
                          f"the client resized from {client.size}", REQUEST_TIMEOUT)
        clock.changed = True
        clock.frame = self.settled_frame(window)
        return f"{how} client {size}: {clock.frame}"

    def stop_and_continue(self) -> str:
        clock = self.clock
        pid = clock.app.pid
        os.kill(pid, signal.SIGSTOP)
        self.wait_for(lambda: process_state(pid) == "T", "the clock stopped")
        moved = ""
        if self.wm not in (None, "twm") and self.rng.random() < 0.5:
            # The manager moves the frame of a client that cannot answer.
            before = self.settled_frame(clock.window)
            target = (before.x + self.rng.choice((-30, 30)), before.y + self.rng.choice((-20, 20)))
            # Kept wholly on the screen, where every manager leaves a frame as it is asked.
            target = (min(max(0, target[0]), SCREEN[0] - before.width),
                      min(max(0, target[1]), SCREEN[1] - before.height))
            self.request_move(clock.window, before, target, "moveresize")
            self.wait_for(lambda: (f := self.frame_now(clock.window)) is not None
                          and f.position == target, f"the stopped clock's frame at {target}",
                          REQUEST_TIMEOUT,
                          seen=lambda: f"the frame is at {self.frame_now(clock.window)}")
            clock.changed = True
            moved = f", moved to {target} meanwhile"
        time.sleep(self.rng.uniform(0.1, 0.8))
        os.kill(pid, signal.SIGCONT)
        self.wait_for(lambda: process_state(pid) not in ("T", None), "the clock going on")
        clock.frame = self.settled_frame(clock.window)
        return f"stopped{moved}, continued: {clock.frame}"

    def close(self) -> str:
        clock = self.clock
        window = clock.window
        frame = self.settled_frame(window)
        if self.wm is None or self.wm == "twm":
            self.session.xconn.send_delete_window(window.id)
        else:
            self.session.run(["wmctrl", "-i", "-c", window.hex_id])
        status = self.wait_end(clock, "a close")
        self.check(status == 0, f"status {status} after a close; stderr: {clock.app.stderr()!r}")
        data = self.ini.read_bytes()
        view = view_file(data)
        values = saved_values(view)
        self.check(values is not None, f"no [Form] with four integers after a close: {data!r}")
        self.adopt(view, values)
        self.check(self.matches(frame, values, clock.scale),
                   f"saved {values}, the frame shown was {frame} (logical "
                   f"{self.fmt(self.logical(frame, clock.scale))})")
        if not clock.changed:
            self.check(values == clock.started,
                       f"a start and a close with nothing between saved {values} over "
                       f"{clock.started}")
        self.check(view.text.endswith("\n\n") and "\r" not in view.text,
                   f"the file after a close is not as the clock writes it: {data!r}")
        self.check(view.encoding == self.encoding or self.encoding == "utf-8",
                   f"the close wrote {view.encoding} over {self.encoding}")
        for line in self.kept:
            self.check(line in view.text.splitlines(), f"the close lost {line!r}: {data!r}")
        return f"saved {values} for {frame}"

    def adopt(self, view: FileView, values: tuple[int, int, int, int]) -> None:
        """The file as it now is is what the next start restores."""
        self.expected = values
        self.encoding = view.encoding

    def terminate(self) -> str:
        clock = self.clock
        sig = self.rng.choice(TERMINATION_SIGNALS)
        clock.app.proc.send_signal(sig)
        status = self.wait_end(clock, signal.Signals(sig).name)
        self.check(status == 0, f"status {status} after {signal.Signals(sig).name}; stderr: "
                                f"{clock.app.stderr()!r}")
        self.check_untouched(clock)
        return signal.Signals(sig).name

    def lose_display(self) -> str:
        clock = self.clock
        display = self.session.display
        wm = self.rng.choice(MANAGERS)
        if clock is None:
            self.new_session(wm)
            return f"a new session under {wm}"
        stop_group(self.session.xvfb)
        status = self.wait_end(clock, "the X server's end")
        stderr = clock.app.stderr()
        self.check(status == 1, f"status {status} after the X server was lost; "
                                f"stderr: {stderr!r}")
        lines = stderr.splitlines()
        self.check(len(lines) == 1 and f'":{display}"' in lines[0],
                   f"not one line naming :{display} after the X server was lost: {stderr!r}")
        self.check_untouched(clock)
        self.new_session(wm)
        return f":{display} lost; a new session under {wm}"

    def wait_end(self, clock: Clock, after: str) -> int:
        """The clock's status once it ends; its process group must end with it."""
        self.clock = None
        try:
            status = clock.app.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            stop_group(clock.app.proc)
            raise Fault(f"the clock did not end within {TIMEOUT:g} s of {after}")
        try:
            wait_until(lambda: not group_members(clock.app.pid),
                       "the clock's process group to end", TIMEOUT)
        except TimeoutError:
            left = group_members(clock.app.pid)
            stop_group(clock.app.proc)
            raise Fault(f"processes {left} of the clock's group outlived it after {after}")
        self.ended_groups.append(clock.app.pid)
        return status

    def check_untouched(self, clock: Clock) -> None:
        """Nothing written since the start-up rewrite: neither the bytes nor the file itself."""
        data = self.ini.read_bytes()
        stamp = (self.ini.stat().st_mtime_ns, self.ini.stat().st_ino)
        self.check(data == clock.file_after_start and stamp == clock.stamp,
                   f"the file was written though the clock was not closed: {data!r}, "
                   f"after the start {clock.file_after_start!r}")
        view = view_file(data)
        self.encoding = view.encoding
        # The next start restores what the start before read, unless a close saved since.
        values = saved_values(view)
        self.expected = values if values is not None else self.expected

    # -- events between runs

    def edit(self) -> str:
        style = self.rng.choice(sorted(EDIT_STYLES))
        values = self.random_values(float(self.scale))
        encoding, text, kept = EDIT_STYLES[style](values)
        expected = values
        if self.rng.random() < 0.15:
            # A width that is not a number gives the default width.
            encoding, text, kept = EDIT_STYLES[style]((values[0], values[1], "abc", values[3]))
            expected = (values[0], values[1], DEFAULT_VALUES[2], values[3])
            style += ", W not a number"
        self.ini.write_bytes(encode(text, encoding))
        self.expected, self.kept, self.encoding = expected, kept, encoding
        self.absent = False
        return f"{style}: {values}"

    def remove(self) -> str:
        self.ini.unlink(missing_ok=True)
        self.expected, self.kept, self.encoding = DEFAULT_VALUES, (), "utf-8-sig"
        self.absent = True
        return "the next start is a first one"

    def rescale(self) -> str:
        self.scale = self.rng.choice([s for s in SCALES if s != self.scale])
        if not self.fits(self.expected, float(self.scale)):
            values = self.random_values(float(self.scale))
            self.ini.write_bytes(encode(placement_text(*values), "utf-8-sig"))
            self.expected, self.kept, self.encoding = values, (), "utf-8-sig"
            return f"QT_SCALE_FACTOR={self.scale}; the file edited to fit: {values}"
        return f"QT_SCALE_FACTOR={self.scale}"

    # -- after every event

    def after_event(self) -> None:
        listing = sorted(os.listdir(self.folder))
        allowed = ([EXE_NAME], [EXE_NAME, INI_NAME])
        self.check(listing in allowed, f"the clock's folder holds {listing}")
        clock = self.clock
        if clock is None:
            # Checked once, after the event that ended it: a process id is given out again
            # in a long run, so an old group's id may later lead another one.
            ended, self.ended_groups = self.ended_groups, []
            for pgid in ended:
                self.check(not group_members(pgid), f"the clock's group {pgid} still runs")
            return
        if not clock.app.running:
            raise Broken(f"the clock ended with status {clock.app.poll()}; stderr: "
                         f"{clock.app.stderr()!r}")
        before = cpu_seconds(clock.app.pid)
        time.sleep(SPIN_INTERVAL)
        after = cpu_seconds(clock.app.pid)
        if after is None:
            raise Broken(f"the clock ended with status {clock.app.poll()} while idle")
        self.check(after - before < SPIN_LIMIT,
                   f"the clock used {after - before:.2f} s of CPU in {SPIN_INTERVAL:g} s idle")
        frame = self.settled_frame(clock.window)
        self.check(frame == clock.frame,
                   f"the window moved by itself from {clock.frame} to {frame}")

    def resync_file(self) -> None:
        """After a fault between runs: the next start restores what the file holds, if whole."""
        data = self.ini.read_bytes() if self.ini.exists() else None
        values = saved_values(view_file(data)) if data else None
        if values is None:
            self.restart_clock_afresh()
        else:
            self.expected, self.encoding = values, view_file(data).encoding

    def restart_clock_afresh(self) -> None:
        """After a clock that hung or died: end what is left, rewrite the file whole."""
        if self.clock is not None:
            # A stopped clock takes its SIGTERM only once it goes on.
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.clock.app.pid, signal.SIGCONT)
            stop_group(self.clock.app.proc)
            self.clock = None
        values = self.random_values(float(self.scale))
        self.ini.write_bytes(encode(placement_text(*values), "utf-8-sig"))
        self.expected, self.kept, self.encoding = values, (), "utf-8-sig"
        self.absent = False

    def check_nothing_left(self) -> None:
        for pgid in self.ended_groups[-1:]:
            if group_members(pgid):
                self.faults.append(f"seed {self.seed}: the clock's group {pgid} outlived the run")

    @staticmethod
    def fmt(values) -> str:
        return "(" + ", ".join(f"{v:g}" for v in values) + ")"


class RandomSessionTest(unittest.TestCase):
    """A seeded run of a desktop's events against the real clock; every fault with its seed and
    event index."""

    def test_seeded_random_session(self):
        seed, events, max_faults = run_settings()
        folder = Path(self.tmp_folder())
        print(f"random session: seed {seed}, {events} events (replay: {SEED_ENV}={seed} "
              f"{EVENTS_ENV}={events})", file=sys.stderr, flush=True)
        run = RandomSession(seed, events, max_faults, folder,
                            lambda line: print(f"  [seed {seed}] {line}", file=sys.stderr,
                                               flush=True))
        faults = run.run()
        self.assertEqual(faults, [], f"{len(faults)} faults in the random session of seed "
                                     f"{seed}:\n" + "\n".join(faults))

    def tmp_folder(self) -> str:
        path = tempfile.mkdtemp(prefix="random-session-")
        os.chmod(path, 0o755)
        self.addCleanup(shutil.rmtree, path, True)
        return path


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, help=f"the seed (default {DEFAULT_SEED})")
    parser.add_argument("--events", type=int, help=f"how many events (default {DEFAULT_EVENTS})")
    parser.add_argument("--max-faults", type=int,
                        help=f"stop after this many faults (default {DEFAULT_MAX_FAULTS})")
    options, rest = parser.parse_known_args()
    for value, name in ((options.seed, SEED_ENV), (options.events, EVENTS_ENV),
                        (options.max_faults, MAX_FAULTS_ENV)):
        if value is not None:
            os.environ[name] = str(value)
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
