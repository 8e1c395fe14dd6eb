"""A private X session for driving real windows the way a user does.

Each session runs its own Xvfb and openbox on a free display (never :0),
launches programs under them (optionally with libfaketime), and reaches their
windows only through the same command-line tools a desktop user's requests go
through: xdotool, wmctrl, xprop, xwininfo and ImageMagick's import/convert.
Only the Python standard library is used.

Running the clock's suite
-------------------------
The suites run as ``python3 -m unittest discover -s tests/window -p 'test_*.py'``.
The built clock is found through the environment variable ``TOKEI_CLOCK``
(CTest passes the binary's path there); see ``clock_binary()``. The clock keeps
its placement file beside its executable as ``<exe>.ini``, so a test copies the
binary into its own temporary folder (``copy_executable``) and runs it there.

What openbox does (openbox 3.6.1 as on Debian 12, Clearlooks theme and the
small rc.xml written by ``XSession``; measured on Xvfb)
------------------------------------------------------------------------------
- The root window's ``_NET_SUPPORTED`` lists ``_NET_FRAME_EXTENTS`` and
  ``_NET_REQUEST_FRAME_EXTENTS``. A ``_NET_REQUEST_FRAME_EXTENTS`` message for
  a window that was never mapped is answered at once (within a few ms) by
  setting the property on that unmapped window.
- Frame extents (left, right, top, bottom) of a normal, decorated window:
  1, 1, 20, 5, both before mapping and once managed. A maximised window has
  0, 0, 19, 0 (no borders, no bottom handle). Tests must read the extents
  rather than assume them: the title bar's height follows the fonts.
  The client is reparented into a frame window, a direct child of the
  root, whose geometry is exactly that outer frame (border width 0).
- The position in ``WM_NORMAL_HINTS`` is kept exactly when flagged
  USPosition, even partly off the screen (frames at (-50, -30) and
  (1200, 1000) on a 1280x1024 screen stayed there). When flagged only
  PPosition, openbox pulls the window fully onto the screen ((-50, -30)
  became (0, 0)). Qt's xcb backend flags USPosition whenever the program
  has set the position.
- Which corner lands on that position follows the window's win_gravity:
  NorthWest (the X default, and xclock's ``-geometry``) puts the outer
  frame's top-left corner there; Static puts the client's top-left corner
  there. Qt's xcb backend asks for Static unless the position was set
  including the frame (then NorthWest).
- A move request from the client side (``xdotool windowmove``, i.e. a
  ConfigureRequest) is read with the same gravity rule. A
  ``_NET_MOVERESIZE_WINDOW`` with explicit NorthWest gravity
  (``wmctrl -e 1,x,y,-1,-1``) always places the outer frame.
- ``wmctrl -c`` asks openbox through ``_NET_CLOSE_WINDOW`` and openbox sends
  the client WM_DELETE_WINDOW (xclock then exits with status 0);
  ``xdotool windowminimize`` iconifies (WM_STATE Iconic, the window unmapped,
  ``_NET_WM_STATE_HIDDEN``); ``wmctrl -a`` brings it back.
- ``_NET_SUPPORTING_WM_CHECK`` appears on the root window as soon as openbox
  owns the screen, before it has loaded its theme and entered its event loop.
  A window mapped in that gap was seen (about 1 start in 8) to stay unmapped
  and unmanaged until some later X event woke openbox. ``XSession`` therefore
  also waits until openbox has framed a probe window, nudging it with a root
  property change while it waits; tests start after that.

Times and time zones
--------------------
``FAKETIME`` times are local times of the launched program, so a test that
needs a known zone passes ``env={"TZ": ...}`` to ``launch``. Tests never
assert how long anything took; every wait here polls a condition until a
timeout and then raises ``TimeoutError`` naming what it waited for.
"""

from __future__ import annotations

import contextlib
import ctypes
import dataclasses
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path
from typing import Callable, Iterable, Mapping, Optional, Sequence, TypeVar

CLOCK_ENV = "TOKEI_CLOCK"

DEFAULT_TIMEOUT = 15.0
POLL_INTERVAL = 0.05

# Where a stable geometry must hold for two reads this far apart.
_SETTLE_GAP = 0.1

_T = TypeVar("_T")


# ---------------------------------------------------------------------------
# Small helpers


def wait_until(condition: Callable[[], _T], what: str,
               timeout: float = DEFAULT_TIMEOUT) -> _T:
    """Poll ``condition`` until it returns something truthy and return that.

    Raises ``TimeoutError`` mentioning ``what`` when ``timeout`` seconds pass.
    """
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(POLL_INTERVAL)


def pid_alive(pid: int) -> bool:
    """Whether ``pid`` is a live process; a zombie counts as ended."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except (FileNotFoundError, ProcessLookupError):
        return False
    # The state follows the parenthesised command name, which may hold spaces.
    return stat[stat.rindex(")") + 2] not in "ZX"


def clock_binary() -> Path:
    """The clock executable named by ``TOKEI_CLOCK``.

    Raises ``LookupError`` when the variable is unset or names no executable
    file, so a misconfigured run fails loudly instead of testing nothing.
    """
    value = os.environ.get(CLOCK_ENV)
    if not value:
        raise LookupError(f"{CLOCK_ENV} is not set; it must name the built clock binary")
    path = Path(value)
    if not (path.is_file() and os.access(path, os.X_OK)):
        raise LookupError(f"{CLOCK_ENV}={value} is not an executable file")
    return path.resolve()


def copy_executable(source: os.PathLike | str, folder: os.PathLike | str,
                    name: Optional[str] = None) -> Path:
    """Copy an executable into ``folder`` (keeping its mode) and return the copy's path."""
    target = Path(folder) / (name or Path(source).name)
    shutil.copy2(source, target)
    return target


def faketime_library() -> Path:
    """The real path of libfaketime's multi-threaded preload library."""
    found = sorted(glob.glob("/usr/lib/*/faketime/libfaketimeMT.so.1"))
    if not found:
        raise FileNotFoundError("libfaketimeMT.so.1 not found under /usr/lib/*/faketime/")
    return Path(os.path.realpath(found[0]))


def free_display(start: int = 10, stop: int = 1000, skip: Iterable[int] = (),
                 tmp: os.PathLike | str = "/tmp") -> int:
    """The lowest display number >= ``start`` with neither a socket nor a lock file.

    Never 0. ``tmp`` is where the X server keeps ``.X11-unix/X<n>`` and
    ``.X<n>-lock``. A number found free may still be taken by another server
    before ours binds it; ``XSession`` then moves on to the next one.
    """
    tmp = Path(tmp)
    skipped = set(skip)
    for n in range(max(start, 1), stop):
        if n in skipped:
            continue
        if (tmp / ".X11-unix" / f"X{n}").exists() or (tmp / f".X{n}-lock").exists():
            continue
        return n
    raise RuntimeError(f"no free X display number in {start}..{stop - 1}")


_PR_SET_PDEATHSIG = 1
try:
    _prctl = ctypes.CDLL(None, use_errno=True).prctl
except (OSError, AttributeError):
    _prctl = None


def _die_with_parent() -> None:
    # Runs in the child before exec. If the test runner is killed outright (a
    # CTest timeout), the servers and programs it started go with it instead
    # of lingering on the machine.
    if _prctl is not None:
        _prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def group_members(pgid: int) -> list[int]:
    """Live processes (zombies excluded) in process group ``pgid``."""
    members = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        state, _ppid, pgrp = stat[stat.rindex(")") + 2:].split()[:3]
        if state not in "ZX" and int(pgrp) == pgid:
            members.append(int(entry.name))
    return members


def _signal_group(pgid: int, sig: int) -> None:
    with contextlib.suppress(ProcessLookupError, PermissionError):
        os.killpg(pgid, sig)


def _stop_group(proc: subprocess.Popen, grace: float = 5.0) -> None:
    """End ``proc`` and whatever is left in its process group, by id.

    Every child is started as the leader of a new session, so its process
    group id is its pid and holds exactly what it spawned.
    """
    pgid = proc.pid
    if proc.poll() is None or group_members(pgid):
        _signal_group(pgid, signal.SIGTERM)
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline:
        if proc.poll() is not None and not group_members(pgid):
            return
        time.sleep(POLL_INTERVAL)
    _signal_group(pgid, signal.SIGKILL)
    proc.wait()


# ---------------------------------------------------------------------------
# Geometry and pictures


@dataclasses.dataclass(frozen=True)
class Rect:
    x: int
    y: int
    width: int
    height: int

    @property
    def position(self) -> tuple[int, int]:
        return (self.x, self.y)

    @property
    def size(self) -> tuple[int, int]:
        return (self.width, self.height)


@dataclasses.dataclass(frozen=True)
class Extents:
    """A window frame's ``_NET_FRAME_EXTENTS``, in the property's order."""
    left: int
    right: int
    top: int
    bottom: int


@dataclasses.dataclass(frozen=True)
class Placement:
    """Where a managed window is: its client area and the frame around it."""
    client: Rect
    extents: Extents

    @property
    def frame(self) -> Rect:
        """The outer frame: the client less the extents on each side."""
        c, e = self.client, self.extents
        return Rect(c.x - e.left, c.y - e.top,
                    c.width + e.left + e.right, c.height + e.top + e.bottom)


class Image:
    """An RGB picture read from a binary PPM (P6) with 8-bit samples."""

    def __init__(self, width: int, height: int, data: bytes):
        if len(data) != width * height * 3:
            raise ValueError(f"{len(data)} bytes of pixels for {width}x{height}")
        self.width = width
        self.height = height
        self.data = data

    @classmethod
    def from_ppm(cls, blob: bytes) -> "Image":
        fields: list[bytes] = []
        at = 0
        # The header is four whitespace-separated fields, with '#' comments.
        while len(fields) < 4:
            while at < len(blob) and blob[at:at + 1].isspace():
                at += 1
            if blob[at:at + 1] == b"#":
                at = blob.index(b"\n", at) + 1
                continue
            end = at
            while end < len(blob) and not blob[end:end + 1].isspace():
                end += 1
            if end == at:
                raise ValueError("PPM header is cut short")
            fields.append(blob[at:end])
            at = end
        magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
        if magic != b"P6" or maxval != 255:
            raise ValueError(f"not an 8-bit P6 PPM: {magic!r}, maxval {maxval}")
        at += 1  # the single whitespace byte that ends the header
        return cls(width, height, blob[at:at + width * height * 3])

    @classmethod
    def load(cls, path: os.PathLike | str) -> "Image":
        """Read any picture ImageMagick knows, via ``convert PATH -depth 8 ppm:-``."""
        out = subprocess.run(["convert", str(path), "-depth", "8", "ppm:-"],
                             capture_output=True, check=True, timeout=DEFAULT_TIMEOUT)
        return cls.from_ppm(out.stdout)

    def pixel(self, x: int, y: int) -> tuple[int, int, int]:
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"({x}, {y}) outside {self.width}x{self.height}")
        at = (y * self.width + x) * 3
        return (self.data[at], self.data[at + 1], self.data[at + 2])

    def colours(self) -> dict[tuple[int, int, int], int]:
        """How many pixels there are of each colour."""
        counts: dict[tuple[int, int, int], int] = {}
        d = self.data
        for at in range(0, len(d), 3):
            key = (d[at], d[at + 1], d[at + 2])
            counts[key] = counts.get(key, 0) + 1
        return counts


# ---------------------------------------------------------------------------
# Launched programs


class App:
    """A program started under an ``XSession``, leader of its own process group."""

    def __init__(self, proc: subprocess.Popen, argv: Sequence[str],
                 stdout_path: Path, stderr_path: Path):
        self.proc = proc
        self.argv = list(argv)
        self.stdout_path = stdout_path
        self.stderr_path = stderr_path

    @property
    def pid(self) -> int:
        return self.proc.pid

    def poll(self) -> Optional[int]:
        return self.proc.poll()

    @property
    def running(self) -> bool:
        return self.proc.poll() is None

    def wait(self, timeout: float = DEFAULT_TIMEOUT) -> int:
        """The exit status; raises ``subprocess.TimeoutExpired`` if it does not end in time."""
        return self.proc.wait(timeout=timeout)

    def terminate(self, grace: float = 5.0) -> Optional[int]:
        """SIGTERM the process group, SIGKILL it after ``grace`` seconds; the exit status."""
        _stop_group(self.proc, grace)
        return self.proc.returncode

    def stdout(self) -> str:
        return self.stdout_path.read_text(errors="replace")

    def stderr(self) -> str:
        return self.stderr_path.read_text(errors="replace")


# ---------------------------------------------------------------------------
# Windows


class WindowGone(RuntimeError):
    """The window no longer exists (for example after the program closed it)."""


class Window:
    """A client window on a session's display, driven through the X tools."""

    def __init__(self, session: "XSession", wid: int):
        self.session = session
        self.id = wid

    def __repr__(self) -> str:
        return f"Window(0x{self.id:x})"

    @property
    def hex_id(self) -> str:
        return f"0x{self.id:x}"

    def _tool(self, *argv: str, check: bool = True) -> subprocess.CompletedProcess:
        result = self.session.run(list(argv), check=False)
        if check and result.returncode != 0:
            if not self.exists():
                raise WindowGone(f"{self!r} is gone")
            raise subprocess.CalledProcessError(result.returncode, argv,
                                                result.stdout, result.stderr)
        return result

    # -- reading

    def exists(self) -> bool:
        return self.session.run(["xwininfo", "-id", self.hex_id], check=False).returncode == 0

    def _property(self, name: str, fmt: str) -> Optional[tuple[str, list[str]]]:
        """A property's type and values printed in the xprop format ``fmt``; None if unset."""
        out = self._tool("xprop", "-id", self.hex_id, "-f", name, fmt, " $0+\\n", name).stdout
        match = re.match(rf"{re.escape(name)}\((\w+)\) ?(.*)$", out.strip(), re.S)
        if not match:
            return None  # "not found." or "no such atom on any window."
        values = match.group(2).strip()
        return match.group(1), [v.strip() for v in values.split(",")] if values else []

    def _property_fields(self, name: str, fmt: str) -> Optional[list[str]]:
        found = self._property(name, fmt)
        return None if found is None else found[1]

    def _text_property(self, name: str) -> Optional[str]:
        # Read raw bytes as hex so that neither xprop nor the locale re-encodes them.
        found = self._property(name, "8x")
        if found is None:
            return None
        kind, fields = found
        raw = bytes(int(v, 16) for v in fields)
        # ICCCM's STRING is Latin-1; UTF8_STRING is what toolkits set today.
        return raw.decode("latin-1" if kind == "STRING" else "utf-8", errors="replace")

    def title(self) -> Optional[str]:
        """``_NET_WM_NAME`` decoded as UTF-8, else ``WM_NAME``; None when neither is set."""
        name = self._text_property("_NET_WM_NAME")
        return name if name is not None else self._text_property("WM_NAME")

    def has_name(self) -> bool:
        return self.title() is not None

    def extents(self) -> Optional[Extents]:
        """``_NET_FRAME_EXTENTS`` (left, right, top, bottom), None until the WM sets it."""
        fields = self._property_fields("_NET_FRAME_EXTENTS", "32c")
        if not fields or len(fields) != 4:
            return None
        return Extents(*(int(v) for v in fields))

    def _wininfo(self) -> dict[str, str]:
        out = self._tool("xwininfo", "-id", self.hex_id).stdout
        info = {}
        for line in out.splitlines():
            key, sep, value = line.strip().partition(":")
            if sep:
                info[key] = value.strip()
        return info

    def client_rect(self) -> Rect:
        """The client area in root coordinates."""
        info = self._wininfo()
        return Rect(int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]),
                    int(info["Width"]), int(info["Height"]))

    def viewable(self) -> bool:
        return self._wininfo().get("Map State") == "IsViewable"

    def placement(self) -> Optional[Placement]:
        """Client and extents read now, or None while the WM has not framed the window."""
        extents = self.extents()
        if extents is None:
            return None
        return Placement(self.client_rect(), extents)

    def settle(self, changed_from: Optional[Placement] = None,
               timeout: float = DEFAULT_TIMEOUT) -> Placement:
        """Wait until the frame extents exist and two reads of the placement agree.

        With ``changed_from``, first wait until the placement differs from it,
        so that a request just sent has been carried out.
        """
        if changed_from is not None:
            wait_until(lambda: self.placement() not in (None, changed_from),
                       f"{self!r} to change from {changed_from}", timeout)

        def stable() -> Optional[Placement]:
            first = self.placement()
            if first is None:
                return None
            time.sleep(_SETTLE_GAP)
            return first if self.placement() == first else None

        return wait_until(stable, f"{self!r} to settle", timeout)

    def wm_state(self) -> Optional[str]:
        """ICCCM WM_STATE: 'Withdrawn', 'Normal' or 'Iconic'; None when unset."""
        fields = self._property_fields("WM_STATE", "32c")
        if not fields:
            return None
        return {0: "Withdrawn", 1: "Normal", 3: "Iconic"}.get(int(fields[0]), fields[0])

    def net_wm_state(self) -> set[str]:
        """The atoms in ``_NET_WM_STATE``."""
        out = self._tool("xprop", "-id", self.hex_id, "-notype", "_NET_WM_STATE").stdout
        _, sep, values = out.partition("=")
        return {v.strip() for v in values.split(",") if v.strip()} if sep else set()

    # -- a user's actions

    def close(self) -> None:
        """Ask politely, as the title bar's close button does: WM_DELETE_WINDOW via the WM."""
        self._tool("wmctrl", "-i", "-c", self.hex_id)

    def resize(self, width: int, height: int, wait: bool = True,
               timeout: float = DEFAULT_TIMEOUT) -> Optional[Placement]:
        """Resize the client area (not the frame) with ``xdotool windowsize``.

        With ``wait``, poll until the client has that size and is stable and
        return the placement; a program that refuses the size then times out,
        so a test of size limits passes ``wait=False`` and calls ``settle``.
        """
        self._tool("xdotool", "windowsize", str(self.id), str(width), str(height))
        if not wait:
            return None
        wait_until(lambda: self.client_rect().size == (width, height),
                   f"{self!r} client size {width}x{height}", timeout)
        return self.settle(timeout=timeout)

    def move(self, x: int, y: int) -> None:
        """``xdotool windowmove``: a ConfigureRequest for the client, sent as is.

        Under openbox the point is read by the window's win_gravity: with
        NorthWest (the X default, xclock) the outer frame's top-left corner
        goes to (x, y); with Static (what Qt asks for) the client's top-left
        corner does. Returns at once; use ``move_frame_to`` to place the frame.
        """
        self._tool("xdotool", "windowmove", str(self.id), str(x), str(y))

    def win_gravity(self) -> str:
        """The win_gravity in WM_NORMAL_HINTS, 'NorthWest' when none is given."""
        out = self._tool("xprop", "-id", self.hex_id, "WM_NORMAL_HINTS").stdout
        match = re.search(r"window gravity:\s*(\w+)", out)
        return match.group(1) if match else "NorthWest"

    def move_frame_to(self, x: int, y: int, timeout: float = DEFAULT_TIMEOUT) -> Placement:
        """Put the outer frame's top-left corner at (x, y) and wait until it is there.

        Uses ``xdotool windowmove`` and, for a window with Static gravity,
        adds the left and top extents so that the frame rather than the
        client lands on the point.
        """
        gravity = self.win_gravity()
        if gravity not in ("NorthWest", "Static"):
            raise NotImplementedError(f"moving a window with {gravity} gravity")
        extents = self.settle(timeout=timeout).extents
        dx, dy = (extents.left, extents.top) if gravity == "Static" else (0, 0)
        self.move(x + dx, y + dy)
        wait_until(lambda: (p := self.placement()) is not None and p.frame.position == (x, y),
                   f"{self!r} frame at ({x}, {y})", timeout)
        return self.settle(timeout=timeout)

    def maximize(self, timeout: float = DEFAULT_TIMEOUT) -> Placement:
        self._tool("wmctrl", "-i", "-r", self.hex_id, "-b", "add,maximized_vert,maximized_horz")
        wanted = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
        wait_until(lambda: wanted <= self.net_wm_state(), f"{self!r} maximised", timeout)
        return self.settle(timeout=timeout)

    def unmaximize(self, timeout: float = DEFAULT_TIMEOUT) -> Placement:
        self._tool("wmctrl", "-i", "-r", self.hex_id, "-b", "remove,maximized_vert,maximized_horz")
        wait_until(lambda: not {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
                   & self.net_wm_state(), f"{self!r} not maximised", timeout)
        return self.settle(timeout=timeout)

    def minimize(self, timeout: float = DEFAULT_TIMEOUT) -> None:
        self._tool("xdotool", "windowminimize", str(self.id))
        wait_until(lambda: self.wm_state() == "Iconic", f"{self!r} minimised", timeout)

    def activate(self, timeout: float = DEFAULT_TIMEOUT) -> Placement:
        """Raise and focus the window, restoring it when minimised."""
        self._tool("wmctrl", "-i", "-a", self.hex_id)
        wait_until(lambda: self.wm_state() == "Normal" and self.viewable(),
                   f"{self!r} shown", timeout)
        return self.settle(timeout=timeout)

    # -- pictures

    def screenshot(self, path: os.PathLike | str, frame: bool = False,
                   timeout: float = DEFAULT_TIMEOUT) -> Path:
        """Save a PNG of the window once two consecutive grabs are identical.

        The client area only, or with ``frame`` the decorations too. Parts
        outside the screen are cut off, and another window on top would show
        in the grab, so keep the window on screen and uncovered.
        """
        path = Path(path)
        scratch = path.with_name(path.name + ".grab.png")
        argv = ["import", "-window", self.hex_id, *(["-frame"] if frame else []),
                "png:" + str(scratch)]
        previous: list[Optional[bytes]] = [None]

        # Compare pixels, not files: each PNG carries its own time stamps.
        def grab_twice_alike() -> bool:
            self._tool(*argv)
            shot = Image.load(scratch).data
            same = shot == previous[0]
            previous[0] = shot
            return same

        wait_until(grab_twice_alike, f"two identical screenshots of {self!r}", timeout)
        os.replace(scratch, path)
        return path

    def image(self, frame: bool = False, timeout: float = DEFAULT_TIMEOUT) -> Image:
        """A stable screenshot's pixels, kept in the session's folder."""
        shot = self.session.folder / f"shot-{self.id:x}-{time.monotonic_ns()}.png"
        return Image.load(self.screenshot(shot, frame=frame, timeout=timeout))


# ---------------------------------------------------------------------------
# A window without a toolkit


# A top-level window made straight through Xlib (via ctypes), with a chosen
# win_gravity, that sets _NET_WM_PID so it can be found by pid, and otherwise
# just sits there. argv: x y width height gravity title.
_BARE_WINDOW = r"""
import ctypes, os, sys
x11 = ctypes.CDLL("libX11.so.6")
P, W = ctypes.c_void_p, ctypes.c_ulong
x11.XOpenDisplay.restype = P
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = W
x11.XDefaultRootWindow.argtypes = [P]
x11.XCreateSimpleWindow.restype = W
x11.XCreateSimpleWindow.argtypes = [P, W, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                    ctypes.c_uint, ctypes.c_uint, W, W]
x11.XInternAtom.restype = W
x11.XInternAtom.argtypes = [P, ctypes.c_char_p, ctypes.c_int]
x11.XChangeProperty.argtypes = [P, W, W, W, ctypes.c_int, ctypes.c_int, P, ctypes.c_int]
x11.XStoreName.argtypes = [P, W, ctypes.c_char_p]
x11.XMapWindow.argtypes = [P, W]
x11.XFlush.argtypes = [P]
x11.XNextEvent.argtypes = [P, P]

class SizeHints(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_long)] + [(n, ctypes.c_int) for n in (
        "x", "y", "width", "height", "min_width", "min_height", "max_width", "max_height",
        "width_inc", "height_inc", "min_aspect_x", "min_aspect_y", "max_aspect_x",
        "max_aspect_y", "base_width", "base_height", "win_gravity")]
x11.XSetWMNormalHints.argtypes = [P, W, ctypes.POINTER(SizeHints)]

x, y, width, height, gravity = (int(a) for a in sys.argv[1:6])
d = x11.XOpenDisplay(None)
if not d:
    sys.exit("cannot open the display")
w = x11.XCreateSimpleWindow(d, x11.XDefaultRootWindow(d), x, y, width, height, 0, 0, 0xffffff)
US_POSITION, US_SIZE, P_WIN_GRAVITY = 1, 2, 512
hints = SizeHints(flags=US_POSITION | US_SIZE | P_WIN_GRAVITY, x=x, y=y,
                  width=width, height=height, win_gravity=gravity)
x11.XSetWMNormalHints(d, w, ctypes.byref(hints))
x11.XStoreName(d, w, sys.argv[6].encode("latin-1"))
pid = ctypes.c_long(os.getpid())
XA_CARDINAL, PROP_MODE_REPLACE = 6, 0
x11.XChangeProperty(d, w, x11.XInternAtom(d, b"_NET_WM_PID", 0), XA_CARDINAL, 32,
                    PROP_MODE_REPLACE, ctypes.cast(ctypes.byref(pid), P), 1)
x11.XMapWindow(d, w)
x11.XFlush(d)
event = ctypes.create_string_buffer(192)  # larger than any XEvent
while True:
    x11.XNextEvent(d, event)
"""

GRAVITIES = {"NorthWest": 1, "Static": 10}


def bare_window_argv(x: int, y: int, width: int = 120, height: int = 90,
                     gravity: str = "NorthWest", title: str = "bare") -> list[str]:
    """A command that maps a plain Xlib window asking for (x, y) with USPosition.

    ``gravity`` is its win_gravity, by name (see ``GRAVITIES``); the title is
    ASCII or Latin-1. It ignores WM_DELETE_WINDOW, so end it with ``terminate``.
    """
    return [sys.executable, "-c", _BARE_WINDOW, str(x), str(y), str(width), str(height),
            str(GRAVITIES[gravity]), title]


# ---------------------------------------------------------------------------
# The session


_OPENBOX_RC = """\
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <resistance><strength>0</strength><screen_edge_strength>0</screen_edge_strength></resistance>
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy><center>yes</center><monitor>Primary</monitor></placement>
  <theme>
    <name>Clearlooks</name>
    <titleLayout>NLIMC</titleLayout>
    <keepBorder>yes</keepBorder>
    <animateIconify>no</animateIconify>
    <font place="ActiveWindow"><name>sans</name><size>8</size><weight>bold</weight><slant>normal</slant></font>
    <font place="InactiveWindow"><name>sans</name><size>8</size><weight>bold</weight><slant>normal</slant></font>
  </theme>
  <desktops><number>1</number></desktops>
  <margins><top>0</top><bottom>0</bottom><left>0</left><right>0</right></margins>
  <applications/>
</openbox_config>
"""


_WAKE_PROPERTY = "_XSESSION_WAKE"


class XSession:
    """Xvfb plus openbox on a free display, and the programs launched under them.

    Use as a context manager; on exit, whether or not the body raised, every
    launched program's process group is ended, then openbox, then Xvfb, each
    by its process id. Works as root with no terminal and no display.
    """

    def __init__(self, width: int = 1280, height: int = 1024, depth: int = 24,
                 first_display: int = 10, timeout: float = DEFAULT_TIMEOUT):
        self.screen = (width, height)
        self.depth = depth
        self.first_display = first_display
        self.timeout = timeout
        self.display: Optional[int] = None
        self.folder: Optional[Path] = None
        self.xvfb: Optional[subprocess.Popen] = None
        self.wm: Optional[subprocess.Popen] = None
        self.apps: list[App] = []
        self._logs: list = []

    # -- lifetime

    def __enter__(self) -> "XSession":
        self.start()
        return self

    def __exit__(self, *exc) -> None:
        self.stop()

    def start(self) -> None:
        self.folder = Path(tempfile.mkdtemp(prefix="xsession-"))
        try:
            self._start_xvfb()
            self._start_wm()
        except BaseException:
            self.stop()
            raise

    def stop(self) -> None:
        """End everything this session started; safe to call more than once."""
        for app in reversed(self.apps):
            _stop_group(app.proc)
        self.apps.clear()
        for proc in (self.wm, self.xvfb):
            if proc is not None:
                _stop_group(proc)
        for log in self._logs:
            log.close()
        self._logs.clear()
        if self.folder is not None:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None

    @property
    def pids(self) -> list[int]:
        """Ids of the server and window manager this session started."""
        return [p.pid for p in (self.xvfb, self.wm) if p is not None]

    @property
    def env(self) -> dict[str, str]:
        """The environment for a program on this display.

        No XAUTHORITY: the server runs without authorisation, local only.
        Qt is pointed at X11 in case the caller's environment chose another
        platform (the unit tests use offscreen).
        """
        env = dict(os.environ)
        for name in ("XAUTHORITY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        env["DISPLAY"] = f":{self.display}"
        env["QT_QPA_PLATFORM"] = "xcb"
        return env

    def _log(self, name: str):
        log = open(self.folder / name, "wb")
        self._logs.append(log)
        return log

    def _spawn(self, argv: Sequence[str], log_name: str, env=None) -> subprocess.Popen:
        log = self._log(log_name)
        return subprocess.Popen(list(argv), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                env=env, start_new_session=True, preexec_fn=_die_with_parent)

    def _start_xvfb(self) -> None:
        tried: list[int] = []
        width, height = self.screen
        while True:
            n = free_display(self.first_display, skip=tried)
            tried.append(n)
            if len(tried) > 50:
                raise RuntimeError(f"Xvfb did not start on any of displays {tried}")
            log_name = f"xvfb-{n}.log"
            proc = self._spawn(["Xvfb", f":{n}", "-screen", "0", f"{width}x{height}x{self.depth}",
                                "-nolisten", "tcp", "-noreset"], log_name)
            self.xvfb, self.display = proc, n
            try:
                wait_until(lambda: proc.poll() is not None or self._xvfb_answers(n, proc),
                           f"Xvfb on :{n}", self.timeout)
            except TimeoutError:
                raise TimeoutError(f"Xvfb on :{n} did not answer: {self._read_log(log_name)}")
            if proc.poll() is None:
                return
            # It exited: another server won the race for this number, or Xvfb cannot run.
            self.xvfb = None
            log = self._read_log(log_name)
            if not self._display_taken(n) and "already active" not in log:
                raise RuntimeError(f"Xvfb :{n} exited with {proc.returncode}: {log}")

    def _xvfb_answers(self, n: int, proc: subprocess.Popen) -> bool:
        # Another server that won the race would answer too; only ours holds the lock.
        try:
            owner = int(Path(f"/tmp/.X{n}-lock").read_text().strip())
        except (OSError, ValueError):
            return False
        if owner != proc.pid:
            return False
        return subprocess.run(["xdpyinfo", "-display", f":{n}"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=self.timeout).returncode == 0

    @staticmethod
    def _display_taken(n: int) -> bool:
        return Path(f"/tmp/.X11-unix/X{n}").exists() or Path(f"/tmp/.X{n}-lock").exists()

    def _read_log(self, name: str) -> str:
        return (self.folder / name).read_text(errors="replace").strip()

    def _start_wm(self) -> None:
        rc = self.folder / "openbox-rc.xml"
        rc.write_text(_OPENBOX_RC)
        env = self.env
        # Keep openbox away from the user's own configuration and caches.
        for var, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache"),
                         ("XDG_DATA_HOME", "data")):
            env[var] = str(self.folder / sub)
        self.wm = self._spawn(["openbox", "--sm-disable", "--config-file", str(rc)],
                              "openbox.log", env)
        wm = self.wm
        try:
            wait_until(lambda: wm.poll() is not None or self.wm_check_window() is not None,
                       "openbox to manage the screen", self.timeout)
        except TimeoutError:
            raise TimeoutError(f"openbox did not come up: {self._read_log('openbox.log')}")
        if wm.poll() is not None:
            raise RuntimeError(f"openbox exited with {wm.returncode}: "
                               f"{self._read_log('openbox.log')}")
        self._probe_wm()

    def _probe_wm(self) -> None:
        # openbox sets _NET_SUPPORTING_WM_CHECK before it has loaded its theme
        # and entered its event loop, and a MapRequest that arrives in between
        # can sit unhandled until some later event wakes openbox. So map a
        # probe window and keep changing a root property (which openbox
        # watches) until the probe is framed: from then on openbox is running
        # its loop. The probe is gone before this returns.
        probe = self.launch(bare_window_argv(0, 0, 10, 10, title="xsession-probe"),
                            name="wm-probe")
        try:
            def framed() -> bool:
                self.run(["xprop", "-root", "-f", _WAKE_PROPERTY, "32c",
                          "-set", _WAKE_PROPERTY, "1"])
                return any(w.extents() is not None for w in self.windows_of(probe.pid))

            try:
                wait_until(framed, "openbox to frame a probe window", self.timeout)
            except TimeoutError as error:
                raise TimeoutError(f"{error}; {self.describe_windows(probe.pid)}") from None
        finally:
            _stop_group(probe.proc)
            self.apps.remove(probe)
        self.run(["xprop", "-root", "-remove", _WAKE_PROPERTY])
        wait_until(lambda: not self.run(["xdotool", "search", "--pid", str(probe.pid)],
                                        check=False).stdout.strip(),
                   "the probe window to go", self.timeout)

    def wm_check_window(self) -> Optional[int]:
        """The root's ``_NET_SUPPORTING_WM_CHECK`` window, if a WM has set it."""
        out = self.run(["xprop", "-root", "-notype", "-f", "_NET_SUPPORTING_WM_CHECK", "32x",
                        " $0\\n", "_NET_SUPPORTING_WM_CHECK"], check=False).stdout
        match = re.match(r"_NET_SUPPORTING_WM_CHECK\s+(0x[0-9a-fA-F]+)\s*$", out)
        return int(match.group(1), 16) if match else None

    def supported(self) -> set[str]:
        """The atoms the window manager lists in the root's ``_NET_SUPPORTED``."""
        out = self.run(["xprop", "-root", "-notype", "_NET_SUPPORTED"]).stdout
        _, _, values = out.partition("=")
        return {v.strip() for v in values.split(",") if v.strip()}

    # -- tools and programs

    def run(self, argv: Sequence[str], check: bool = True,
            timeout: Optional[float] = None) -> subprocess.CompletedProcess:
        """Run a short-lived X tool on this display and return its text output."""
        env = self.env
        env["LC_ALL"] = "C"
        return subprocess.run(list(argv), env=env, capture_output=True, text=True,
                              errors="replace", check=check, timeout=timeout or self.timeout)

    def launch(self, argv: Sequence[str], *, faketime: Optional[str] = None,
               cwd: Optional[os.PathLike | str] = None,
               env: Optional[Mapping[str, str]] = None,
               as_nobody: bool = False, name: Optional[str] = None) -> App:
        """Start a program on this display in its own process group.

        ``faketime`` is a libfaketime ``FAKETIME`` value: "2026-03-01 13:30:15"
        stands still, "@2026-03-01 13:30:15" starts there and runs on; the
        monotonic clock is left real so the program's timers still fire.
        ``as_nobody`` runs it as uid/gid 65534 with no supplementary groups
        (for the permission cases when the suite runs as root). stdout and
        stderr go to files in the session folder (``App.stdout()``).
        """
        child_env = self.env
        if faketime is not None:
            preload = str(faketime_library())
            if child_env.get("LD_PRELOAD"):
                preload += ":" + child_env["LD_PRELOAD"]
            child_env.update(LD_PRELOAD=preload, FAKETIME=faketime,
                             FAKETIME_DONT_FAKE_MONOTONIC="1")
        if env:
            child_env.update(env)
        command = list(argv)
        if as_nobody:
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
        stem = f"{name or Path(argv[0]).name}-{len(self.apps)}"
        out, err = self.folder / f"{stem}.out", self.folder / f"{stem}.err"
        with open(out, "wb") as out_file, open(err, "wb") as err_file:
            proc = subprocess.Popen(command, cwd=cwd, env=child_env, stdin=subprocess.DEVNULL,
                                    stdout=out_file, stderr=err_file, start_new_session=True,
                                    preexec_fn=_die_with_parent)
        app = App(proc, command, out, err)
        self.apps.append(app)
        return app

    def windows_of(self, pid: int) -> list[Window]:
        """Visible windows whose ``_NET_WM_PID`` is ``pid``."""
        result = self.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], check=False)
        return [Window(self, int(line)) for line in result.stdout.split() if line.isdigit()]

    def find_window(self, app_or_pid: App | int, timeout: Optional[float] = None) -> Window:
        """The program's visible top-level window that has a name, once framed and stable."""
        pid = app_or_pid.pid if isinstance(app_or_pid, App) else app_or_pid
        timeout = timeout or self.timeout

        def named_window() -> Optional[Window]:
            if isinstance(app_or_pid, App) and not app_or_pid.running:
                raise RuntimeError(f"{app_or_pid.argv} exited with {app_or_pid.poll()} "
                                   f"before showing a window: {app_or_pid.stderr()}")
            for window in self.windows_of(pid):
                with contextlib.suppress(WindowGone, subprocess.CalledProcessError):
                    if window.has_name():
                        return window
            return None

        try:
            window = wait_until(named_window, f"a window of pid {pid}", timeout)
        except TimeoutError as error:
            raise TimeoutError(f"{error}; {self.describe_windows(pid)}") from None
        window.settle(timeout=timeout)
        return window

    def describe_windows(self, pid: int) -> str:
        """What the display holds for ``pid``, visible or not: for failure messages."""
        found = self.run(["xdotool", "search", "--pid", str(pid)], check=False).stdout.split()
        if not found:
            return f"no window at all has _NET_WM_PID {pid}"
        lines = []
        for wid in found:
            window = Window(self, int(wid))
            try:
                lines.append(f"{window!r}: title {window.title()!r}, WM_STATE {window.wm_state()}, "
                             f"viewable {window.viewable()}, extents {window.extents()}")
            except (WindowGone, subprocess.CalledProcessError) as error:
                lines.append(f"{window!r}: {error}")
        return "windows of the pid: " + "; ".join(lines)


# ---------------------------------------------------------------------------
# unittest support


class XSessionTestCase(unittest.TestCase):
    """One X session per test class, a fresh temporary folder per test.

    ``self.x`` is the session; ``self.tmp`` the test's folder, mode 0755 so
    that a program run ``as_nobody`` can read it but not write to it.
    Programs started with ``self.launch`` are ended when the test ends.
    """

    screen = (1280, 1024)
    x: XSession

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        session = XSession(*cls.screen)
        # A class cleanup runs even when setUpClass itself fails part way.
        cls.addClassCleanup(session.stop)
        session.start()
        cls.x = session

    def setUp(self) -> None:
        super().setUp()
        self.tmp = Path(tempfile.mkdtemp(prefix=f"{self._testMethodName}-"))
        self.tmp.chmod(0o755)
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def launch(self, argv: Sequence[str], **options) -> App:
        app = self.x.launch(argv, **options)
        self.addCleanup(app.terminate)
        return app
