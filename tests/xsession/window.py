"""A client window on a session's display: read through python3-xlib, driven as a user would.

What a user does (move, resize, maximise, minimise, raise, close) goes through
xdotool and wmctrl, the same requests a desktop's own tools send; what the
test reads (properties, the window tree, geometry) goes through the X
protocol directly.
"""

from __future__ import annotations

import os
import subprocess
import time
from pathlib import Path
from typing import TYPE_CHECKING, Callable, Optional, TypeVar

from .geometry import Extents, Placement, Rect
from .image import Image
from .process import DEFAULT_TIMEOUT, wait_until
from .xproto import WM_STATES, WindowGone

if TYPE_CHECKING:
    from .session import XSession

_T = TypeVar("_T")

# The program may still answer the last ConfigureNotify with a request of its own, which no
# round trip of another connection waits for: a rest also holds this long. It was the whole
# rule before the watch counted the window's ConfigureNotify events.
_SETTLE_GAP = 0.1

_MAXIMISED = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}


class Window:
    """A client window on a session's display."""

    def __init__(self, session: "XSession", wid: int):
        self.session = session
        self.id = wid

    def __repr__(self) -> str:
        return f"Window(0x{self.id:x})"

    def __eq__(self, other) -> bool:
        return isinstance(other, Window) and (other.session, other.id) == (self.session, self.id)

    def __hash__(self) -> int:
        return hash(self.id)

    @property
    def hex_id(self) -> str:
        return f"0x{self.id:x}"

    @property
    def _x(self):
        return self.session.xconn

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
        return self._x.exists(self.id)

    def title(self) -> Optional[str]:
        """``_NET_WM_NAME`` decoded as UTF-8, else ``WM_NAME``; None when neither is set."""
        name = self._x.text(self.id, "_NET_WM_NAME")
        return name if name is not None else self._x.text(self.id, "WM_NAME")

    def has_name(self) -> bool:
        return self.title() is not None

    def net_frame_extents(self) -> Optional[Extents]:
        """``_NET_FRAME_EXTENTS`` (left, right, top, bottom), None until the manager sets it."""
        values = self._x.cardinals(self.id, "_NET_FRAME_EXTENTS")
        return Extents(*values) if values and len(values) == 4 else None

    def frame_window(self) -> int:
        """The root's child that holds the client: the manager's frame, or the client itself."""
        return self._x.toplevel(self.id)

    def reparented(self) -> bool:
        return self.frame_window() != self.id

    def frame_window_rect(self) -> Rect:
        """The outer rectangle of the top-level ancestor, its border included."""
        return Rect(*self._x.outer_rect(self.frame_window()))

    def extents(self) -> Optional[Extents]:
        """The frame's margins around the client; None while the window is not framed.

        From ``_NET_FRAME_EXTENTS`` where the manager follows the EWMH; else
        from the frame window, the client's top-level ancestor, once the
        manager has reparented the client.
        """
        if self.session.wm.ewmh:
            return self.net_frame_extents()
        if not self.reparented():
            return None
        return Extents.between(self.frame_window_rect(), self.client_rect())

    def client_rect(self) -> Rect:
        """The client area in root coordinates."""
        return Rect(*self._x.client_rect(self.id))

    def viewable(self) -> bool:
        return self._x.viewable(self.id)

    def placement(self) -> Optional[Placement]:
        """Client and extents read now, or None while the manager has not framed the window."""
        extents = self.extents()
        if extents is None:
            return None
        return Placement(self.client_rect(), extents)

    def settle(self, changed_from: Optional[Placement] = None,
               timeout: float = DEFAULT_TIMEOUT) -> Placement:
        """Wait until the window is framed and at rest: a read of its placement that no
        ConfigureNotify of the client or its frame followed up to a round trip of the session's
        watch, and that a read after that round trip repeats.

        With ``changed_from``, first wait until the placement differs from it,
        so that a request just sent has been carried out. A timeout says what was last read.
        """
        last: list[Optional[Placement]] = [None]
        if changed_from is not None:
            def changed() -> bool:
                last[0] = self.placement()
                return last[0] not in (None, changed_from)

            wait_until(changed, f"{self!r} to change from {changed_from}", timeout,
                       seen=lambda: f"the placement still {last[0]}")

        def read() -> Optional[Placement]:
            last[0] = self.placement()
            return last[0]

        return wait_until(lambda: self.read_at_rest(read, timeout), f"{self!r} to settle",
                          timeout, seen=lambda: f"last read {last[0]}")

    def read_at_rest(self, read: Callable[[], Optional[_T]],
                     timeout: float = DEFAULT_TIMEOUT) -> Optional[_T]:
        """What ``read`` returns now, if the window is at rest: no ConfigureNotify of the client
        or its frame came between that read and a round trip of the session's watch, nor in the
        program's moment to answer after it, and a second read then repeats it. None otherwise,
        or while ``read`` is."""
        watch = self._watch()
        ids = (self.id, self.frame_window())
        before = watch.configures(*ids)
        first = read()
        if first is None:
            return None
        if not watch.fence(timeout):
            raise TimeoutError(f"the session's watch made no round trip within {timeout:g} s")
        if watch.configures(*ids) != before:
            return None
        time.sleep(_SETTLE_GAP)
        if not watch.fence(timeout):
            raise TimeoutError(f"the session's watch made no round trip within {timeout:g} s")
        if watch.configures(*ids) != before:
            return None
        return first if read() == first else None

    def wm_state(self) -> Optional[str]:
        """ICCCM WM_STATE: 'Withdrawn', 'Normal' or 'Iconic'; None when unset."""
        values = self._x.cardinals(self.id, "WM_STATE")
        if not values:
            return None
        return WM_STATES.get(values[0], str(values[0]))

    def net_wm_state(self) -> set[str]:
        """The atoms in ``_NET_WM_STATE``."""
        return self._x.atoms(self.id, "_NET_WM_STATE")

    def win_gravity(self) -> str:
        """The win_gravity in WM_NORMAL_HINTS, 'NorthWest' when none is given."""
        return self._x.win_gravity(self.id)

    def _watch(self):
        if self.session.watch is None:
            raise RuntimeError("this session does not watch for paints (watch_paints=False)")
        return self.session.watch

    def painted(self) -> bool:
        """Whether anything has been drawn into the window since it was made."""
        return self._watch().first_damage(self.id) is not None

    def wait_painted(self, timeout: float = DEFAULT_TIMEOUT) -> None:
        """Wait for the window's first paint.

        That is its first XDamage report and, since the server also reports
        the copy of a window's undefined contents when a manager moves it
        inside its frame, its contents no longer all black: what Xvfb shows in
        a window without a background that nobody has drawn into yet. A
        window drawn all black therefore never counts as painted.
        """
        if not self._watch().wait_painted(self.id, timeout):
            raise TimeoutError(f"timed out after {timeout:g} s waiting for the first paint "
                               f"of {self!r}")
        if self.id in self.session.painted_windows:
            return
        wait_until(lambda: self._x.has_content(self.id),
                   f"{self!r} to show more than black after its first XDamage report", timeout)
        self.session.painted_windows.add(self.id)

    # -- a user's actions

    def close(self) -> None:
        """Ask politely, as the title bar's close button does.

        Through the manager (``wmctrl -c``, ``_NET_CLOSE_WINDOW``) where it
        follows the EWMH; else WM_DELETE_WINDOW sent to the client directly.
        """
        if self.session.wm.ewmh:
            self._tool("wmctrl", "-i", "-c", self.hex_id)
        else:
            self._x.send_delete_window(self.id)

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

    def drag_title_bar(self, dx: int, dy: int, steps: int = 8,
                       timeout: float = DEFAULT_TIMEOUT) -> Placement:
        """Drag the frame by the middle of its title bar with the mouse, as a user moves it,
        and wait until it has moved; the placement after.

        The pointer goes down in the frame's top margin, at mid-width, and moves there
        in ``steps`` steps. Only for a manager that moves a window while it is dragged (all
        of the session's do; twm with its OpaqueMove) and a frame with a title bar on top.
        """
        before = self.settle(timeout=timeout)
        if before.extents.top <= 0:
            raise ValueError(f"{self!r} has no title bar to drag ({before.extents})")
        x = before.frame.x + before.frame.width // 2
        y = before.frame.y + before.extents.top // 2
        argv = ["xdotool", "mousemove", str(x), str(y), "mousedown", "1", "sleep", "0.1"]
        for k in range(1, steps + 1):
            argv += ["mousemove", str(x + dx * k // steps), str(y + dy * k // steps),
                     "sleep", "0.03"]
        argv += ["mouseup", "1"]
        self._tool(*argv)
        return self.settle(changed_from=before, timeout=timeout)

    def maximize(self, timeout: float = DEFAULT_TIMEOUT) -> Placement:
        self._tool("wmctrl", "-i", "-r", self.hex_id, "-b", "add,maximized_vert,maximized_horz")
        wait_until(lambda: _MAXIMISED <= self.net_wm_state(), f"{self!r} maximised", timeout)
        return self.settle(timeout=timeout)

    def unmaximize(self, timeout: float = DEFAULT_TIMEOUT) -> Placement:
        self._tool("wmctrl", "-i", "-r", self.hex_id, "-b", "remove,maximized_vert,maximized_horz")
        wait_until(lambda: not _MAXIMISED & self.net_wm_state(),
                   f"{self!r} not maximised", timeout)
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
        """Save a PNG of the window, grabbed once it has been painted and is at rest.

        The grab waits for the window's first paint (its Damage report), then for rest as
        ``settle`` sees it, then a round trip of the session's watch; it is taken again if a
        ConfigureNotify of the client or its frame came between the start of that wait and a
        round trip after the grab. A window whose program stands still (the clock under a
        frozen time) paints nothing new after that; one that ticks is grabbed as it is, so a
        caller that reads a moving hand polls on what it sees.

        The client area only, or with ``frame`` the decorations too. Parts
        outside the screen are cut off, and another window on top would show
        in the grab, so keep the window on screen and uncovered.
        """
        self.wait_painted(timeout)
        watch = self._watch()
        path = Path(path)
        argv = ["import", "-window", self.hex_id, *(["-frame"] if frame else []),
                "png:" + str(path)]
        last = ["no grab yet"]

        def fence() -> None:
            if not watch.fence(timeout):
                raise TimeoutError(f"the session's watch made no round trip within {timeout:g} s")

        def grab_at_rest() -> bool:
            ids = (self.id, self.frame_window())
            before = watch.configures(*ids)
            self.settle(timeout=timeout)
            fence()
            self._tool(*argv)
            fence()
            after = watch.configures(*ids)
            if after != before:
                last[0] = f"ConfigureNotify counts {before} became {after} across the grab"
                return False
            return True

        wait_until(grab_at_rest, f"a screenshot of {self!r} with no ConfigureNotify across it",
                   timeout, seen=lambda: last[0])
        return path

    def image(self, frame: bool = False, timeout: float = DEFAULT_TIMEOUT) -> Image:
        """The pixels of a screenshot grabbed at rest, kept in the session's folder."""
        shot = self.session.folder / f"shot-{self.id:x}-{time.monotonic_ns()}.png"
        return Image.load(self.screenshot(shot, frame=frame, timeout=timeout))
