#!/usr/bin/env python3
"""What Tokei costs as a whole process, measured against xclock under one X server.

    python3 bench/whole_process.py [--binary PATH] [--seconds 60] [--rounds 2] [--json PATH]

``--binary`` is the built clock (default ``build/src/tokei-clock`` beside this folder);
the peer is ``xclock -analog -update 1`` from Debian's x11-apps. Only the Python standard
library is used, with libX11 and libXdamage through ctypes, and these programs: Xvfb,
openbox, xclock, valgrind and callgrind_control.

The benchmark starts its own Xvfb on a free display (never :0) with openbox and waits for
the window manager to own the screen. Tokei is copied once into a temporary folder and every
launch gets a fresh placement file beside the copy (outer frame 200 x 160 at 0, 0); xclock is
given the same client size as Tokei's window, beside it. Each program is launched once,
unmeasured, to warm the caches. Then every round runs these phases, each with a steady window
of ``--seconds`` that starts a few seconds after the windows are up:

1. start-up: each program launched STARTUP_LAUNCHES times, in turn, nothing else running;
2. idle: no client at all, for the X server's and the window manager's own baseline;
3. Tokei alone, then xclock alone: the X server's and window manager's CPU over the window
   minus the idle baseline, which is the part the program causes;
4. side by side: own CPU, wake-ups, memory and repaints of both;
5. side by side under ``valgrind --tool=callgrind``: instructions and paint calls.

The figures, per round and as the median of the rounds, each of Tokei's as a ratio to
xclock's from the same round:

- start-up, exec to window mapped, the median of the round's launches: from just before the
  fork of the launch to the MapNotify of the program's top-level window (the first mapped
  window with WM_CLASS whose _NET_WM_PID, when set, is the launched process). Events are read
  as they arrive; about 1 ms.
- start-up, exec to first paint, the same median: from the same start to the first time the
  window's pixels, read back with XGetImage, hold at least DIAL_PIXELS dark pixels (every
  channel below 96), i.e. the dial's outline, numerals and hands are on screen. The screen's root is white and
  neither program's background is dark, so an unpainted window never passes. The pixels are
  read on every Damage event of the window and at least every 5 ms, so the figure is late by
  at most the time of one read-back (under 1 ms at these sizes) after a Damage event.
- resident (VmRSS of /proc/PID/status), proportional (Pss), private (Private_Clean +
  Private_Dirty) and anonymous memory of /proc/PID/smaps_rollup at the end of the side-by-side
  window. Pss and private memory depend on what else on the machine maps the same libraries
  (a library page no other process maps counts as private), so on a shared machine they move
  between rounds; resident and anonymous memory do not.
- own CPU per minute: the run time of all the process's threads from /proc/PID/task/*/schedstat
  (nanoseconds), over the side-by-side window; utime + stime of /proc/PID/stat (10 ms ticks)
  is kept in the JSON as a check.
- X server + WM CPU per minute: Xvfb's and openbox's schedstat run time over the window in
  which the program ran alone, minus the same over the idle window of that round.
- voluntary context switches per second: the sum over the process's threads of
  voluntary_ctxt_switches (/proc/PID/task/*/status) over the side-by-side window; each is a
  sleep the process woke from, so this is the wake-up rate. The main thread's alone is shown
  too.
- repaints per second: XDamage events on the program's window, grouped into one repaint when
  less than REPAINT_GAP_MS of server time apart; the damaged area per second (the sum of the
  reported rectangles) is shown beside it.
- paint calls per second (Tokei only): callgrind's count of calls to ``TForm::PaintWindow``, the
  one place the window is painted, over the callgrind window; xclock is stripped, so for it "n/a".
- instructions per minute: callgrind's total Ir over the callgrind window, which is opened with
  ``callgrind_control --zero`` and closed with ``callgrind_control --dump``. These counts do
  not depend on the machine's load.

Everything the benchmark starts is ended by its pid when it finishes, fails or is interrupted.
It is a measurement, not a test: it asserts nothing and runs outside CTest.
"""

from __future__ import annotations

import argparse
import ctypes
import ctypes.util
import json
import os
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Optional

HERE = Path(__file__).resolve().parent
DEFAULT_BINARY = HERE.parent / "build" / "src" / "tokei-clock"

SCREEN = "1280x1024x24"
# Outer frame of Tokei's window, as in the placement file every launch gets.
TOKEI_OUTER = (0, 0, 200, 160)
XCLOCK_GAP = 40          # logical pixels between Tokei's frame and xclock's
SETTLE_SECONDS = 3.0     # after the windows are up, before a steady window opens
CALLGRIND_SETTLE_SECONDS = 8.0
DIAL_PIXELS = 100        # dark pixels that mean the face is on screen
DARK_LEVEL = 96
REPAINT_GAP_MS = 20
START_TIMEOUT = 30.0
CALLGRIND_START_TIMEOUT = 180.0
POLL_SECONDS = 0.005
STARTUP_LAUNCHES = 5     # per program and round; the median is reported


# ---------------------------------------------------------------------------
# libX11 and libXdamage through ctypes: just what watching windows takes.

Window = ctypes.c_ulong
Atom = ctypes.c_ulong

CreateNotify, DestroyNotify, MapNotify, Expose = 16, 17, 19, 12
StructureNotifyMask = 1 << 17
SubstructureNotifyMask = 1 << 19
ExposureMask = 1 << 15
ZPixmap = 2
AllPlanes = (1 << 64) - 1
XDamageReportRawRectangles = 0


class XAnyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window)]


class XCreateWindowEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("parent", Window), ("window", Window),
                ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                ("override_redirect", ctypes.c_int)]


class XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", Window), ("window", Window),
                ("override_redirect", ctypes.c_int)]


class XRectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]


class XDamageNotifyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("drawable", ctypes.c_ulong),
                ("damage", ctypes.c_ulong), ("level", ctypes.c_int), ("more", ctypes.c_int),
                ("timestamp", ctypes.c_ulong), ("area", XRectangle), ("geometry", XRectangle)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("any", XAnyEvent), ("create", XCreateWindowEvent),
                ("map", XMapEvent), ("damage", XDamageNotifyEvent), ("pad", ctypes.c_long * 24)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", Window), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


def _load(name: str, fallback: str) -> ctypes.CDLL:
    return ctypes.CDLL(ctypes.util.find_library(name) or fallback)


xlib = _load("X11", "libX11.so.6")
xdamage = _load("Xdamage", "libXdamage.so.1")

xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
xlib.XDefaultRootWindow.restype = Window
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XSelectInput.argtypes = [ctypes.c_void_p, Window, ctypes.c_long]
xlib.XPending.argtypes = [ctypes.c_void_p]
xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
xlib.XConnectionNumber.argtypes = [ctypes.c_void_p]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xlib.XFlush.argtypes = [ctypes.c_void_p]
xlib.XInternAtom.restype = Atom
xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
xlib.XFree.argtypes = [ctypes.c_void_p]
xlib.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, Atom,
    ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
xlib.XGetImage.restype = ctypes.POINTER(XImage)
xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                           ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
xlib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XWindowAttributes)]
xdamage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                          ctypes.POINTER(ctypes.c_int)]
xdamage.XDamageCreate.restype = ctypes.c_ulong
xdamage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
xdamage.XDamageDestroy.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

_ErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
# Windows come and go while they are watched: a request about one that is gone, or an image of
# one not yet viewable, fails harmlessly instead of ending the benchmark as Xlib's default does.
_ignore_errors = _ErrorHandler(lambda display, error: 0)
xlib.XSetErrorHandler.argtypes = [_ErrorHandler]
xlib.XSetErrorHandler(_ignore_errors)

_DARK = bytes(1 if b < DARK_LEVEL else 0 for b in range(256))


@dataclass
class WatchedWindow:
    wid: int
    created: float
    mapped: Optional[float] = None
    damage: int = 0
    # (server time in ms, damaged area in pixels) of every Damage event
    damage_events: list = field(default_factory=list)


class XWatch:
    """One X connection that sees every top-level window made, mapped, drawn on or destroyed."""

    def __init__(self, display: str):
        self.dpy = xlib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open X display {display}")
        self.root = xlib.XDefaultRootWindow(self.dpy)
        base, error = ctypes.c_int(), ctypes.c_int()
        if not xdamage.XDamageQueryExtension(self.dpy, ctypes.byref(base), ctypes.byref(error)):
            raise RuntimeError("the X server has no DAMAGE extension")
        self.damage_notify = base.value
        self.windows: dict[int, WatchedWindow] = {}
        self.track_damage = True
        xlib.XSelectInput(self.dpy, self.root, SubstructureNotifyMask)
        xlib.XSync(self.dpy, 0)

    def close(self):
        if self.dpy:
            xlib.XCloseDisplay(self.dpy)
            self.dpy = None

    def atom(self, name: str) -> int:
        return xlib.XInternAtom(self.dpy, name.encode(), 0)

    def property(self, wid: int, name: str) -> Optional[bytes]:
        """The raw data of a window's property, or None when it is not set."""
        actual, fmt = Atom(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = xlib.XGetWindowProperty(self.dpy, wid, self.atom(name), 0, 4096, 0, 0,
                                         ctypes.byref(actual), ctypes.byref(fmt),
                                         ctypes.byref(count), ctypes.byref(after),
                                         ctypes.byref(data))
        if status != 0 or actual.value == 0:
            if data.value:
                xlib.XFree(data)
            return None
        # Xlib hands 32-bit items back as longs.
        unit = {8: 1, 16: 2, 32: ctypes.sizeof(ctypes.c_long)}[fmt.value]
        raw = ctypes.string_at(data, count.value * unit) if data.value else b""
        if data.value:
            xlib.XFree(data)
        return raw

    def cardinal(self, wid: int, name: str) -> Optional[int]:
        raw = self.property(wid, name)
        if not raw:
            return None
        return int.from_bytes(raw[:ctypes.sizeof(ctypes.c_long)], sys.byteorder)

    def attributes(self, wid: int) -> Optional[XWindowAttributes]:
        attrs = XWindowAttributes()
        if not xlib.XGetWindowAttributes(self.dpy, wid, ctypes.byref(attrs)):
            return None
        return attrs

    def pump(self, timeout: float = 0.0):
        """Handle every event that arrives within timeout seconds (none waited for at 0)."""
        fd = xlib.XConnectionNumber(self.dpy)
        deadline = time.monotonic() + timeout
        while True:
            while xlib.XPending(self.dpy):
                event = XEvent()
                xlib.XNextEvent(self.dpy, ctypes.byref(event))
                self._handle(event, time.monotonic())
            left = deadline - time.monotonic()
            if left <= 0:
                return
            select.select([fd], [], [], left)

    def pump_once(self, timeout: float):
        """Waits up to timeout seconds for the server to send something, then handles it all."""
        if not xlib.XPending(self.dpy):
            select.select([xlib.XConnectionNumber(self.dpy)], [], [], timeout)
        self.pump(0)

    def sync(self):
        """Handle every event the server made before this call."""
        xlib.XSync(self.dpy, 0)
        self.pump(0)

    def _handle(self, event: XEvent, now: float):
        if event.type == CreateNotify and event.create.parent == self.root:
            wid = event.create.window
            self.windows[wid] = WatchedWindow(wid, now)
            xlib.XSelectInput(self.dpy, wid, StructureNotifyMask)
            if self.track_damage:
                self.windows[wid].damage = xdamage.XDamageCreate(self.dpy, wid,
                                                                 XDamageReportRawRectangles)
            xlib.XFlush(self.dpy)
        elif event.type == MapNotify and event.map.window in self.windows:
            w = self.windows[event.map.window]
            if w.mapped is None:
                w.mapped = now
        elif event.type == DestroyNotify:
            self.windows.pop(event.map.window, None)
        elif event.type == self.damage_notify + 0:
            w = self.windows.get(event.damage.drawable)
            if w is not None:
                a = event.damage.area
                w.damage_events.append((event.damage.timestamp, a.width * a.height))

    def stop_damage(self, wid: int):
        w = self.windows.get(wid)
        if w and w.damage:
            xdamage.XDamageDestroy(self.dpy, w.damage)
            w.damage = 0
            xlib.XFlush(self.dpy)

    def client_window(self, pid: int, since: float) -> Optional[WatchedWindow]:
        """The first mapped top-level window, made after since, that belongs to pid."""
        for w in sorted(self.windows.values(), key=lambda v: v.created):
            if w.created < since or w.mapped is None:
                continue
            if self.property(w.wid, "WM_CLASS") is None:
                continue  # a window manager's frame
            owner = self.cardinal(w.wid, "_NET_WM_PID")
            if owner is not None and owner != pid:
                continue
            return w
        return None

    def dark_pixels(self, wid: int) -> Optional[int]:
        """How many pixels of the window are dark in every channel; None when unreadable."""
        attrs = self.attributes(wid)
        if attrs is None or attrs.map_state != 2:  # IsViewable
            return None
        image = xlib.XGetImage(self.dpy, wid, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap)
        if not image:
            return None
        try:
            img = image.contents
            if img.bits_per_pixel != 32:
                raise RuntimeError(f"unexpected {img.bits_per_pixel} bits per pixel")
            raw = ctypes.string_at(img.data, img.bytes_per_line * img.height)
        finally:
            if image.contents.data:
                xlib.XFree(image.contents.data)
            xlib.XFree(image)
        dark = raw.translate(_DARK)
        # One byte per channel, 0 or 1: AND-ing the three channel planes as big integers leaves a
        # 1 exactly where all three are dark.
        b = int.from_bytes(dark[0::4], "little")
        g = int.from_bytes(dark[1::4], "little")
        r = int.from_bytes(dark[2::4], "little")
        return (b & g & r).bit_count()


# ---------------------------------------------------------------------------
# What /proc says about a process and its threads.

def _tasks(pid: int) -> list[str]:
    try:
        return os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return []


def cpu_ns(pid: int) -> int:
    """Run time of all of pid's threads so far, in nanoseconds."""
    total = 0
    for tid in _tasks(pid):
        try:
            total += int(Path(f"/proc/{pid}/task/{tid}/schedstat").read_text().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def cpu_ticks(pid: int) -> int:
    """utime + stime of the whole process, in clock ticks."""
    stat = Path(f"/proc/{pid}/stat").read_text()
    fields = stat[stat.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])


def _status_field(path: str, name: str) -> int:
    for line in Path(path).read_text().splitlines():
        if line.startswith(name + ":"):
            return int(line.split()[1])
    raise KeyError(name)


def voluntary_switches(pid: int) -> tuple[int, int]:
    """Voluntary context switches of all of pid's threads, and of its main thread."""
    total = 0
    for tid in _tasks(pid):
        try:
            total += _status_field(f"/proc/{pid}/task/{tid}/status", "voluntary_ctxt_switches")
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total, _status_field(f"/proc/{pid}/status", "voluntary_ctxt_switches")


def memory_kb(pid: int) -> dict:
    rollup = {}
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines()[1:]:
        name, value = line.split(":", 1)
        rollup[name] = int(value.split()[0])
    return {
        "rss_kb": _status_field(f"/proc/{pid}/status", "VmRSS"),
        "pss_kb": rollup["Pss"],
        "private_kb": rollup["Private_Clean"] + rollup["Private_Dirty"],
        "anonymous_kb": rollup["Anonymous"],
    }


def mapped_objects(pid: int) -> list[tuple[str, int]]:
    """The shared objects mapped into pid, in the order first mapped, with the resident kB of
    each (all its mappings)."""
    resident: dict[str, int] = {}
    current = None
    for line in Path(f"/proc/{pid}/smaps").read_text().splitlines():
        head = line.split(None, 5)
        if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
            current = head[5] if len(head) == 6 and ".so" in head[5] else None
            if current is not None:
                resident.setdefault(current, 0)
        elif current is not None and line.startswith("Rss:"):
            resident[current] += int(line.split()[1])
    return list(resident.items())


def linked_objects(binary: Path) -> set[str]:
    """The real paths of the shared objects the dynamic linker loads for binary before main."""
    out = subprocess.run(["ldd", str(binary)], capture_output=True, text=True, check=True).stdout
    found = set()
    for line in out.splitlines():
        match = re.search(r"(/\S+) \(0x", line)
        if match:
            found.add(os.path.realpath(match.group(1)))
    return found


@dataclass
class Sample:
    when: float
    cpu_ns: int
    ticks: int
    switches: int
    main_switches: int
    threads: int


def sample(pid: int) -> Sample:
    total, main = voluntary_switches(pid)
    return Sample(time.monotonic(), cpu_ns(pid), cpu_ticks(pid), total, main, len(_tasks(pid)))


# ---------------------------------------------------------------------------
# The X session and the programs in it.

def free_display(start: int = 60) -> int:
    for n in range(start, 1000):
        if not (Path(f"/tmp/.X11-unix/X{n}").exists() or Path(f"/tmp/.X{n}-lock").exists()):
            return n
    raise RuntimeError("no free X display number")


def wait_for(condition: Callable, what: str, timeout: float, poll: float = 0.02):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(poll)


class Session:
    """An Xvfb with openbox, and every process started in it, ended by pid on close."""

    def __init__(self, workdir: Path):
        self.workdir = workdir
        self.procs: list[subprocess.Popen] = []
        self.watch: Optional[XWatch] = None
        self.xvfb = self._start_xvfb()
        self.env = self._environment()
        self.watch = XWatch(self.display)
        self.openbox = self.spawn(["openbox", "--sm-disable"], "openbox")
        wait_for(self._wm_ready, "openbox to own the screen (_NET_SUPPORTING_WM_CHECK)", 20)

    def _start_xvfb(self) -> subprocess.Popen:
        n = free_display()
        for attempt in range(20):
            display = f":{n}"
            with open(self.workdir / f"Xvfb{n}.log", "wb") as log:
                proc = subprocess.Popen(
                    ["Xvfb", display, "-screen", "0", SCREEN, "-nolisten", "tcp", "-noreset",
                     "-wr", "-s", "0"], stdout=log, stderr=subprocess.STDOUT)
            self.procs.append(proc)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and proc.poll() is None:
                dpy = xlib.XOpenDisplay(display.encode())
                if dpy:
                    xlib.XCloseDisplay(dpy)
                    self.display = display
                    return proc
                time.sleep(0.05)
            self._end(proc)
            n = free_display(n + 1)
        raise RuntimeError("Xvfb did not start on any display tried")

    def _environment(self) -> dict:
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "WAYLAND_", "XAUTHORITY", "DISPLAY", "DESKTOP_SESSION",
                                    "XDG_SESSION", "XDG_CURRENT_DESKTOP"))}
        runtime = self.workdir / "runtime"
        runtime.mkdir(mode=0o700, exist_ok=True)
        config = self.workdir / "config"
        config.mkdir(exist_ok=True)
        env.update(DISPLAY=self.display, XDG_RUNTIME_DIR=str(runtime),
                   XDG_CONFIG_HOME=str(config), LANG="C.UTF-8", LC_ALL="C.UTF-8")
        return env

    def _wm_ready(self) -> bool:
        raw = self.watch.property(self.watch.root, "_NET_SUPPORTING_WM_CHECK")
        if not raw:
            return False
        check = int.from_bytes(raw[:ctypes.sizeof(ctypes.c_long)], sys.byteorder)
        return self.watch.property(check, "_NET_SUPPORTING_WM_CHECK") is not None

    def spawn(self, argv: list[str], name: str, cwd: Optional[Path] = None) -> subprocess.Popen:
        with open(self.workdir / f"{name}.log", "ab") as log:
            proc = subprocess.Popen(argv, env=self.env, cwd=cwd or self.workdir,
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        self.procs.append(proc)
        return proc

    def launch(self, argv: list[str], name: str, cwd: Optional[Path] = None,
               timeout: float = START_TIMEOUT, keep_damage: bool = False) -> "Launched":
        """Starts a program and waits for its window to be mapped and first painted.

        Damage on the window is given up after the first paint unless keep_damage, so that the
        events sent to this watcher do not weigh on what is measured alone.
        """
        self.watch.sync()
        self.watch.track_damage = True
        start = time.monotonic()
        proc = self.spawn(argv, name, cwd)
        window = None
        painted = None
        deadline = start + timeout
        while painted is None:
            if proc.poll() is not None:
                raise RuntimeError(f"{name} ended with status {proc.returncode} during start-up; "
                                   f"see {self.workdir / (name + '.log')}")
            if time.monotonic() > deadline:
                raise TimeoutError(f"{name} showed no painted window within {timeout:g} s")
            # Back at once on any event, a Damage one above all; at the latest after the poll.
            self.watch.pump_once(POLL_SECONDS)
            if window is None:
                window = self.watch.client_window(proc.pid, start)
            if window is not None:
                count = self.watch.dark_pixels(window.wid)
                if count is not None and count >= DIAL_PIXELS:
                    painted = time.monotonic()
        # Frames and the program's other windows made meanwhile are not watched for damage.
        for other in list(self.watch.windows.values()):
            if other.created >= start and (other is not window or not keep_damage):
                self.watch.stop_damage(other.wid)
        self.watch.track_damage = False
        attrs = self.watch.attributes(window.wid)
        return Launched(name, proc, window.wid, (attrs.width, attrs.height),
                        (window.mapped - start) * 1000, (painted - start) * 1000)

    def stop(self, proc: subprocess.Popen):
        self._end(proc)
        self.watch.sync()

    def _end(self, proc: subprocess.Popen, grace: float = 20.0):
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(grace)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if proc in self.procs:
            self.procs.remove(proc)

    def close(self):
        for proc in reversed(list(self.procs)):
            if proc is self.xvfb and self.watch:
                self.watch.close()
            try:
                self._end(proc, grace=5.0)
            except Exception as error:  # keep ending the others
                print(f"could not end pid {proc.pid}: {error}", file=sys.stderr)
        if self.watch:
            self.watch.close()


@dataclass
class Launched:
    name: str
    proc: subprocess.Popen
    wid: int
    client_size: tuple
    mapped_ms: float
    painted_ms: float


# ---------------------------------------------------------------------------
# The two programs.

class Programs:
    def __init__(self, binary: Path, workdir: Path):
        self.dir = workdir / "tokei"
        self.dir.mkdir()
        self.tokei = self.dir / binary.name
        shutil.copy2(binary, self.tokei)
        self.xclock = shutil.which("xclock") or "/usr/bin/xclock"
        self.client_size = None

    def fresh_placement(self):
        x, y, w, h = TOKEI_OUTER
        text = f"[Form]\nX={x}\nY={y}\nW={w}\nH={h}\n\n"
        self.tokei.with_suffix(".ini").write_bytes(b"\xEF\xBB\xBF" + text.encode())

    def tokei_argv(self, wrapper: list[str] = ()) -> list[str]:
        self.fresh_placement()
        return [*wrapper, str(self.tokei)]

    def xclock_argv(self, wrapper: list[str] = ()) -> list[str]:
        w, h = self.client_size
        x = TOKEI_OUTER[0] + TOKEI_OUTER[2] + XCLOCK_GAP
        return [*wrapper, self.xclock, "-analog", "-update", "1", "-geometry", f"{w}x{h}+{x}+0"]


def callgrind_wrapper(outdir: Path, name: str) -> list[str]:
    return ["valgrind", "--tool=callgrind", "--compress-strings=no", "--compress-pos=no",
            f"--callgrind-out-file={outdir / (name + '.%p')}"]


def callgrind_control(action: str, pids: dict) -> dict:
    """Sends action to every callgrind run of pids (name -> pid) at once.

    Each run takes the command when its process next runs, and callgrind_control waits for the
    answer, so the command took effect between its start and its return: the middle of that
    span (a few tenths of a second) is returned for each name.
    """
    started = time.monotonic()
    running = {name: subprocess.Popen(["callgrind_control", action, str(pid)],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
               for name, pid in pids.items()}
    when = {}
    deadline = started + 120
    try:
        while len(when) < len(running):
            for name, proc in running.items():
                if name not in when and proc.poll() is not None:
                    if proc.returncode != 0:
                        raise RuntimeError(f"callgrind_control {action} {pids[name]} failed")
                    when[name] = (started + time.monotonic()) / 2
            if time.monotonic() > deadline:
                raise TimeoutError(f"callgrind_control {action} did not return")
            time.sleep(0.01)
    finally:
        for proc in running.values():
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    return when


def read_callgrind(path: Path) -> tuple[int, int]:
    """The total Ir of a callgrind dump and its calls to the program's window paint."""
    total = None
    paints = 0
    paint_target = False
    own_paint = re.compile(r"^TForm::PaintWindow\(")
    with open(path, errors="replace") as dump:
        for line in dump:
            if line.startswith("cfn="):
                paint_target = bool(own_paint.match(line[4:]))
            elif line.startswith("calls=") and paint_target:
                paints += int(line.split()[0][6:])
            elif line.startswith(("totals:", "summary:")):
                total = int(line.split()[1])
    if total is None:
        raise RuntimeError(f"no totals in {path}")
    return total, paints


# ---------------------------------------------------------------------------
# The phases of a round.

def per_minute(value: float, seconds: float) -> float:
    return value * 60.0 / seconds


def steady_window(session: Session, seconds: float, pids: dict) -> dict:
    """Samples pids (name -> pid) around a window of the given length, pumping X meanwhile."""
    session.watch.sync()
    for w in session.watch.windows.values():
        w.damage_events.clear()
    before = {name: sample(pid) for name, pid in pids.items()}
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        session.watch.pump(min(0.1, max(0.0, end - time.monotonic())))
    after = {name: sample(pid) for name, pid in pids.items()}
    session.watch.sync()
    out = {}
    for name in pids:
        a, b = before[name], after[name]
        span = b.when - a.when
        out[name] = {
            "seconds": span,
            "cpu_ms_per_min": per_minute((b.cpu_ns - a.cpu_ns) / 1e6, span),
            "ticks_cpu_ms_per_min": per_minute((b.ticks - a.ticks) * 1000 / os.sysconf("SC_CLK_TCK"), span),
            "switches_per_s": (b.switches - a.switches) / span,
            "main_switches_per_s": (b.main_switches - a.main_switches) / span,
            "threads": [a.threads, b.threads],
        }
    return out


def repaints(events: list, seconds: float) -> tuple[float, float]:
    """Repaints per second and damaged kilopixels per second from a window's Damage events."""
    bursts = 0
    last = None
    area = 0
    for stamp, pixels in sorted(events):
        if last is None or stamp - last >= REPAINT_GAP_MS:
            bursts += 1
        last = stamp
        area += pixels
    return bursts / seconds, area / 1000 / seconds


def run_round(session: Session, programs: Programs, seconds: float, workdir: Path,
              index: int, log: Callable) -> dict:
    result = {"tokei": {}, "xclock": {}}
    server = {"Xvfb": session.xvfb.pid, "openbox": session.openbox.pid}

    log(f"round {index}: start-up, {STARTUP_LAUNCHES} launches of each in turn")
    launches = {"tokei": [], "xclock": []}
    for _ in range(STARTUP_LAUNCHES):
        for name, argv in (("tokei", programs.tokei_argv), ("xclock", programs.xclock_argv)):
            app = session.launch(argv(), f"{name}-startup-{index}")
            launches[name].append((app.mapped_ms, app.painted_ms))
            session.stop(app.proc)
    for name, times in launches.items():
        result[name]["mapped_ms"] = statistics.median(t[0] for t in times)
        result[name]["first_paint_ms"] = statistics.median(t[1] for t in times)
        result[name]["startup_launches_ms"] = times

    time.sleep(SETTLE_SECONDS)  # whatever the last launch left for openbox to do is done
    log(f"round {index}: idle baseline, {seconds:g} s")
    idle = steady_window(session, seconds, server)

    for name, argv in (("tokei", programs.tokei_argv), ("xclock", programs.xclock_argv)):
        app = session.launch(argv(), f"{name}-alone-{index}")
        log(f"round {index}: {name} alone, {seconds:g} s")
        time.sleep(SETTLE_SECONDS)
        alone = steady_window(session, seconds, {**server, name: app.proc.pid})
        session.stop(app.proc)
        xvfb = alone["Xvfb"]["cpu_ms_per_min"] - idle["Xvfb"]["cpu_ms_per_min"]
        wm = alone["openbox"]["cpu_ms_per_min"] - idle["openbox"]["cpu_ms_per_min"]
        result[name].update(xvfb_ms_per_min=xvfb, wm_ms_per_min=wm, server_ms_per_min=xvfb + wm,
                            alone_cpu_ms_per_min=alone[name]["cpu_ms_per_min"])

    log(f"round {index}: side by side, {seconds:g} s")
    tokei = session.launch(programs.tokei_argv(), f"tokei-side-{index}", keep_damage=True)
    xclock = session.launch(programs.xclock_argv(), f"xclock-side-{index}", keep_damage=True)
    time.sleep(SETTLE_SECONDS)
    side = steady_window(session, seconds, {"tokei": tokei.proc.pid, "xclock": xclock.proc.pid})
    for name, app in (("tokei", tokei), ("xclock", xclock)):
        figures = side[name]
        rate, area = repaints(session.watch.windows[app.wid].damage_events, figures["seconds"])
        result[name].update(cpu_ms_per_min=figures["cpu_ms_per_min"],
                            ticks_cpu_ms_per_min=figures["ticks_cpu_ms_per_min"],
                            switches_per_s=figures["switches_per_s"],
                            main_switches_per_s=figures["main_switches_per_s"],
                            threads=figures["threads"], repaints_per_s=rate,
                            damaged_kpx_per_s=area, **memory_kb(app.proc.pid))
    result["tokei_objects"] = mapped_objects(tokei.proc.pid)
    session.stop(xclock.proc)
    session.stop(tokei.proc)

    log(f"round {index}: side by side under callgrind, {seconds:g} s")
    outdir = workdir / f"callgrind-{index}"
    outdir.mkdir()
    tokei = session.launch(programs.tokei_argv(callgrind_wrapper(outdir, "tokei")),
                           f"tokei-callgrind-{index}", timeout=CALLGRIND_START_TIMEOUT)
    xclock = session.launch(programs.xclock_argv(callgrind_wrapper(outdir, "xclock")),
                            f"xclock-callgrind-{index}", timeout=CALLGRIND_START_TIMEOUT)
    time.sleep(CALLGRIND_SETTLE_SECONDS)
    pids = {"tokei": tokei.proc.pid, "xclock": xclock.proc.pid}
    opened = callgrind_control("--zero", pids)
    time.sleep(seconds)
    closed = callgrind_control("--dump", pids)
    for name, pid in pids.items():
        span = closed[name] - opened[name]
        dumps = sorted(outdir.glob(f"{name}.{pid}.*"))
        if not dumps:
            raise RuntimeError(f"callgrind wrote no dump for {name} in {outdir}")
        instructions, paints = read_callgrind(dumps[0])
        result[name]["instructions_per_min"] = per_minute(instructions, span)
        result[name]["paint_calls_per_s"] = paints / span if name == "tokei" else None
        result[name]["callgrind_seconds"] = span
    session.stop(xclock.proc)
    session.stop(tokei.proc)
    return result


# ---------------------------------------------------------------------------
# The report.

ROWS = [
    ("mapped_ms", "start-up: exec to window mapped", "ms", 1),
    ("first_paint_ms", "start-up: exec to first paint", "ms", 1),
    ("rss_kb", "resident memory (VmRSS)", "MB", 1 / 1024),
    ("pss_kb", "proportional memory (Pss)", "MB", 1 / 1024),
    ("private_kb", "private memory (USS)", "MB", 1 / 1024),
    ("anonymous_kb", "anonymous memory (heap, stacks)", "MB", 1 / 1024),
    ("cpu_ms_per_min", "own CPU", "ms/min", 1),
    ("xvfb_ms_per_min", "X server CPU caused", "ms/min", 1),
    ("wm_ms_per_min", "window manager CPU caused", "ms/min", 1),
    ("total_cpu_ms_per_min", "own + X server + WM CPU", "ms/min", 1),
    ("switches_per_s", "voluntary ctx switches, all threads", "1/s", 1),
    ("main_switches_per_s", "voluntary ctx switches, main thread", "1/s", 1),
    ("repaints_per_s", "repaints (X damage bursts)", "1/s", 1),
    ("damaged_kpx_per_s", "damaged area", "kpx/s", 1),
    ("paint_calls_per_s", "paint calls (callgrind)", "1/s", 1),
    ("instructions_per_min", "instructions (callgrind)", "M/min", 1e-6),
]


def _fmt(value) -> str:
    if value is None:
        return "n/a"
    if abs(value) >= 100:
        return f"{value:.0f}"
    if abs(value) >= 10:
        return f"{value:.1f}"
    return f"{value:.2f}"


def _ratio(a, b):
    if a is None or b is None or b == 0:
        return None
    return a / b


def report(rounds: list[dict]) -> str:
    for r in rounds:
        for name in ("tokei", "xclock"):
            f = r[name]
            f["total_cpu_ms_per_min"] = f["cpu_ms_per_min"] + f["server_ms_per_min"]
    header = ["figure", "unit"]
    for i in range(len(rounds)):
        header += [f"R{i + 1} Tokei", f"R{i + 1} xclock", f"R{i + 1} ratio"]
    header += ["median Tokei", "median xclock", "median ratio"]
    table = [header]
    for key, label, unit, scale in ROWS:
        row = [label, unit]
        ratios, tokeis, xclocks = [], [], []
        for r in rounds:
            t = r["tokei"].get(key)
            x = r["xclock"].get(key)
            t = None if t is None else t * scale
            x = None if x is None else x * scale
            q = _ratio(t, x)
            row += [_fmt(t), _fmt(x), _fmt(q)]
            if t is not None:
                tokeis.append(t)
            if x is not None:
                xclocks.append(x)
            if q is not None:
                ratios.append(q)
        for values in (tokeis, xclocks, ratios):
            row.append(_fmt(statistics.median(values)) if values else "n/a")
        table.append(row)
    widths = [max(len(row[i]) for row in table) for i in range(len(header))]
    lines = []
    for n, row in enumerate(table):
        cells = [row[0].ljust(widths[0]), row[1].ljust(widths[1])]
        cells += [c.rjust(w) for c, w in zip(row[2:], widths[2:])]
        lines.append("  ".join(cells))
        if n == 0:
            lines.append("-" * len(lines[0]))
    return "\n".join(lines)


SUSPECT = [
    ("imageformats/", "image format plugin"),
    ("platforminputcontexts/", "input-method plugin"),
    ("iconengines/", "icon engine"),
    ("wayland", "Wayland"),
    ("xcbglintegrations/", "GL integration plugin"),
    ("libGL", "OpenGL"), ("libEGL", "EGL"), ("libGLX", "GLX"), ("libOpenGL", "OpenGL"),
    ("libQt6OpenGL", "Qt OpenGL"), ("libQt6DBus", "Qt D-Bus"), ("libdbus", "D-Bus"),
    ("atspi", "accessibility"), ("accessib", "accessibility"),
    ("libQt6Network", "Qt Network"), ("libQt6Svg", "SVG"), ("libxkbcommon", "keyboard maps"),
    ("libicu", "ICU"), ("libglib", "GLib event loop"), ("libgthread", "GLib"),
]


def describe_objects(objects: list, linked: set[str]) -> str:
    loaded = [(path, kb) for path, kb in objects if os.path.realpath(path) not in linked]
    lines = [f"  {len(objects)} objects, {sum(kb for _, kb in objects) / 1024:.1f} MB of them "
             f"resident; {len(loaded)} loaded at run time (plugins and what they need), "
             f"{sum(kb for _, kb in loaded) / 1024:.1f} MB resident"]
    for heading, group in (("loaded at run time", loaded),
                           ("linked", [o for o in objects if o not in loaded])):
        lines.append(f"  {heading}:")
        for path, kb in group:
            notes = sorted({why for needle, why in SUSPECT if needle in path})
            lines.append(f"    {kb:6d} kB  {path}" + (f"   <- {', '.join(notes)}" if notes else ""))
    return "\n".join(lines)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", type=Path, default=DEFAULT_BINARY,
                        help=f"the built clock (default {DEFAULT_BINARY})")
    parser.add_argument("--seconds", type=float, default=60,
                        help="length of every steady window (default 60, at least 60 for "
                             "figures worth quoting)")
    parser.add_argument("--rounds", type=int, default=2, help="rounds to run (default 2)")
    parser.add_argument("--json", type=Path, help="also write every figure to this file")
    args = parser.parse_args()
    if not (args.binary.is_file() and os.access(args.binary, os.X_OK)):
        parser.error(f"{args.binary} is not an executable file")
    for tool in ("Xvfb", "openbox", "xclock", "valgrind", "callgrind_control"):
        if not shutil.which(tool):
            parser.error(f"{tool} is not installed (scripts/setup.sh installs it)")

    def log(message: str):
        print(f"[{time.strftime('%H:%M:%S')}] {message}", file=sys.stderr, flush=True)

    # A termination signal unwinds like an error, so that everything started is ended.
    def interrupted(signum, frame):
        raise SystemExit(128 + signum)
    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGHUP, interrupted)

    rounds = []
    with tempfile.TemporaryDirectory(prefix="tokei-bench-") as tmp:
        workdir = Path(tmp)
        session = None
        try:
            session = Session(workdir)
            log(f"Xvfb {session.display} (pid {session.xvfb.pid}), openbox (pid "
                f"{session.openbox.pid}); logs in {workdir}")
            programs = Programs(args.binary.resolve(), workdir)
            # One unmeasured launch of each fills the font and file caches.
            app = session.launch(programs.tokei_argv(), "tokei-warmup")
            programs.client_size = app.client_size
            session.stop(app.proc)
            app = session.launch(programs.xclock_argv(), "xclock-warmup")
            session.stop(app.proc)
            log(f"Tokei's client area is {app.client_size[0]} x {app.client_size[1]}; "
                f"xclock gets the same")
            for index in range(1, args.rounds + 1):
                rounds.append(run_round(session, programs, args.seconds, workdir, index, log))
        finally:
            if session:
                session.close()

    print(f"Tokei {args.binary} against xclock -analog -update 1, {args.rounds} round(s) of "
          f"{args.seconds:g} s windows; ratio = Tokei / xclock\n")
    print(report(rounds))
    print("\nShared objects Tokei maps at steady state (round 1), resident kB of each:")
    print(describe_objects(rounds[0]["tokei_objects"], linked_objects(args.binary)))
    if args.json:
        args.json.write_text(json.dumps({"binary": str(args.binary), "seconds": args.seconds,
                                         "rounds": rounds}, indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
