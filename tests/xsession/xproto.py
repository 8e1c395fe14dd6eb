"""The X protocol through python3-xlib: properties, the window tree, messages and XDamage.

``XConnection`` is one connection for reading and changing windows from one
thread. ``WindowWatch`` is a second connection that sees every top-level
window as it is created, mapped, drawn on and destroyed; the session runs
one in a thread of its own so that a window's first paint is never missed,
and the whole-process benchmark pumps one itself to time start-up.
"""

from __future__ import annotations

import dataclasses
import os
import select
import threading
import time
from typing import Callable, Optional

from Xlib import X, Xatom
from Xlib import error as xerror
from Xlib.display import Display
from Xlib.ext import damage as xdamage
from Xlib.protocol import event as xevent

# ICCCM WM_STATE values.
WM_STATES = {0: "Withdrawn", 1: "Normal", 3: "Iconic"}
# win_gravity values of WM_NORMAL_HINTS, by name.
GRAVITIES = {"NorthWest": 1, "North": 2, "NorthEast": 3, "West": 4, "Center": 5, "East": 6,
             "SouthWest": 7, "South": 8, "SouthEast": 9, "Static": 10}
_GRAVITY_NAMES = {v: k for k, v in GRAVITIES.items()}
_P_WIN_GRAVITY = 1 << 9


class WindowGone(RuntimeError):
    """The window no longer exists (for example after the program closed it)."""


def _quiet(error, request) -> None:
    # Requests without a reply about a window that has just gone fail harmlessly;
    # those with a reply raise where they are made.
    pass


def _gone(wid: int) -> Callable:
    def wrap(call: Callable, *args, **kwargs):
        try:
            return call(*args, **kwargs)
        except (xerror.BadWindow, xerror.BadDrawable, xerror.BadMatch) as error:
            raise WindowGone(f"window 0x{wid:x} is gone ({type(error).__name__})") from None
    return wrap


class XConnection:
    """A connection to one display, used from one thread."""

    def __init__(self, display_name: str):
        self.display = Display(display_name)
        self.display.set_error_handler(_quiet)
        self.root = self.display.screen().root
        self._atoms: dict[str, int] = {}

    def close(self) -> None:
        self.display.close()

    def atom(self, name: str) -> int:
        if name not in self._atoms:
            self._atoms[name] = self.display.intern_atom(name)
        return self._atoms[name]

    def atom_name(self, atom: int) -> str:
        return self.display.get_atom_name(atom)

    def window(self, wid: int):
        return self.display.create_resource_object("window", wid)

    # -- properties

    def property(self, wid: int, name: str):
        """A property's reply (``property_type``, ``format``, ``value``); None when unset."""
        return _gone(wid)(self.window(wid).get_full_property, self.atom(name),
                          X.AnyPropertyType)

    def cardinals(self, wid: int, name: str) -> Optional[list[int]]:
        """A 32-bit property's values; None when unset or empty."""
        prop = self.property(wid, name)
        if prop is None or prop.format != 32 or not len(prop.value):
            return None
        return list(prop.value)

    def text(self, wid: int, name: str) -> Optional[str]:
        """A text property decoded: ICCCM's STRING as Latin-1, everything else as UTF-8."""
        prop = self.property(wid, name)
        if prop is None or prop.format != 8:
            return None
        raw = prop.value if isinstance(prop.value, bytes) else bytes(prop.value)
        encoding = "latin-1" if prop.property_type == Xatom.STRING else "utf-8"
        return raw.decode(encoding, errors="replace")

    def atoms(self, wid: int, name: str) -> set[str]:
        """The names of the atoms an ATOM property lists; empty when unset."""
        values = self.cardinals(wid, name) or []
        return {self.atom_name(a) for a in values}

    def set_cardinals(self, wid: int, name: str, values: list[int],
                      kind: int = Xatom.CARDINAL) -> None:
        """A 32-bit property of type ``kind`` (CARDINAL, ATOM, WINDOW, ...) set to values."""
        self.window(wid).change_property(self.atom(name), kind, 32, values)
        self.display.flush()

    def set_text(self, wid: int, name: str, text: str) -> None:
        """An ICCCM STRING property (Latin-1) set to ``text``, with a round trip."""
        self.window(wid).change_property(self.atom(name), Xatom.STRING, 8, text.encode("latin-1"))
        self.display.sync()

    def delete_property(self, wid: int, name: str) -> None:
        self.window(wid).delete_property(self.atom(name))
        self.display.flush()

    def win_gravity(self, wid: int) -> str:
        """The win_gravity in WM_NORMAL_HINTS, 'NorthWest' when none is given."""
        hints = _gone(wid)(self.window(wid).get_wm_normal_hints)
        if hints is None or not hints.flags & _P_WIN_GRAVITY:
            return "NorthWest"
        return _GRAVITY_NAMES.get(hints.win_gravity, str(hints.win_gravity))

    # -- the window tree

    def exists(self, wid: int) -> bool:
        try:
            self.window(wid).get_geometry()
        except (xerror.BadWindow, xerror.BadDrawable):
            return False
        return True

    def parent(self, wid: int) -> int:
        return _gone(wid)(self.window(wid).query_tree).parent.id

    def toplevel(self, wid: int) -> int:
        """The root's child that holds ``wid``: a reparenting manager's frame, or ``wid``."""
        while True:
            parent = self.parent(wid)
            if parent == self.root.id:
                return wid
            wid = parent

    def client_rect(self, wid: int) -> "tuple[int, int, int, int]":
        """The window's inside (x, y, width, height), in root coordinates."""
        window = self.window(wid)
        geometry = _gone(wid)(window.get_geometry)
        origin = _gone(wid)(self.root.translate_coords, window, 0, 0)
        return (origin.x, origin.y, geometry.width, geometry.height)

    def outer_rect(self, wid: int) -> "tuple[int, int, int, int]":
        """The window with its border, in root coordinates: what a frame window covers."""
        geometry = _gone(wid)(self.window(wid).get_geometry)
        x, y, width, height = self.client_rect(wid)
        border = geometry.border_width
        return (x - border, y - border, width + 2 * border, height + 2 * border)

    def viewable(self, wid: int) -> bool:
        return _gone(wid)(self.window(wid).get_attributes).map_state == X.IsViewable

    def has_content(self, wid: int) -> bool:
        """Whether any pixel of the viewable window's part on the screen is other than black.

        The server gives back only what lies on the screen, so a window partly off it is read
        where it shows; one wholly off the screen has nothing to show and counts as painted.
        """
        window = self.window(wid)
        root = self.display.screen().root
        try:
            geometry = window.get_geometry()
            screen = root.get_geometry()
            origin = root.translate_coords(window, 0, 0)
            left, top = max(0, -origin.x), max(0, -origin.y)
            right = min(geometry.width, screen.width - origin.x)
            bottom = min(geometry.height, screen.height - origin.y)
            if right <= left or bottom <= top:
                return True
            image = window.get_image(left, top, right - left, bottom - top, X.ZPixmap,
                                     0xFFFFFFFF)
        except (xerror.BadWindow, xerror.BadDrawable, xerror.BadMatch):
            return False  # gone, or not viewable (yet)
        return image.data.count(0) != len(image.data)

    # -- messages

    def send_delete_window(self, wid: int) -> None:
        """A WM_DELETE_WINDOW client message sent straight to the client (ICCCM 4.2.8.1)."""
        message = xevent.ClientMessage(
            window=self.window(wid), client_type=self.atom("WM_PROTOCOLS"),
            data=(32, [self.atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        self.window(wid).send_event(message, event_mask=X.NoEventMask)
        self.display.sync()


@dataclasses.dataclass
class WatchedWindow:
    wid: int
    created: float
    mapped: Optional[float] = None
    first_damage: Optional[float] = None
    damage: int = 0
    # ConfigureNotify events seen for the window: a move, a resize or a restacking
    configures: int = 0
    # (server time in ms, damaged area in pixels) of every Damage event, when recorded
    damage_events: list = dataclasses.field(default_factory=list)


class WindowWatch:
    """Sees every top-level window made, mapped, drawn on or destroyed on a display.

    Each window made as a child of the root gets a Damage object at once, so
    the first drawing into it is reported: a program cannot draw into a window
    before it is mapped, nor map it before the window manager has handled it,
    and the Damage object is in place long before that. With ``record`` every
    Damage event is kept (for counting repaints); otherwise only the first
    one matters and the server reports no more for that window.

    Every ConfigureNotify of a watched window is counted, so that a reader can tell whether a
    window was moved or resized between two moments; ``fence`` makes those moments exact.

    Either pump it from one thread (``pump``, ``sync``) or let it run in a
    thread of its own (``start``); then read it only through ``first_damage``,
    ``wait_painted``, ``configures`` and ``fence``.
    """

    def __init__(self, display_name: str, record: bool = False):
        self.display = Display(display_name)
        self.display.set_error_handler(_quiet)
        if not self.display.has_extension("DAMAGE"):
            raise RuntimeError("the X server has no DAMAGE extension")
        self.display.damage_query_version()
        self.damage_notify = self.display.query_extension("DAMAGE").first_event + \
            xdamage.DamageNotifyCode
        self.root = self.display.screen().root
        self.record = record
        self.level = (xdamage.DamageReportRawRectangles if record
                      else xdamage.DamageReportNonEmpty)
        self.track_damage = True
        self.windows: dict[int, WatchedWindow] = {}
        self._changed = threading.Condition()
        self._thread: Optional[threading.Thread] = None
        self._stopping = False
        # Fences asked for and carried out by the pumping thread; a byte on the pipe wakes it.
        self._fences_asked = 0
        self._fences_done = 0
        self._wake_read, self._wake_write = os.pipe()
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.display.sync()

    # -- pumping

    def pump(self, timeout: float = 0.0) -> None:
        """Handle every event that arrives within ``timeout`` seconds (none waited for at 0)."""
        deadline = time.monotonic() + timeout
        while True:
            while self.display.pending_events():
                self._handle(self.display.next_event(), time.monotonic())
            left = deadline - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.display.fileno(), self._wake_read], [], [], left)
            if self._wake_read in ready:
                os.read(self._wake_read, 64)
                return

    def pump_once(self, timeout: float) -> None:
        """Wait up to ``timeout`` seconds for the server to send something, then handle it all."""
        if not self.display.pending_events():
            select.select([self.display.fileno()], [], [], timeout)
        self.pump(0)

    def sync(self) -> None:
        """Handle every event the server made before this call."""
        self.display.sync()
        self.pump(0)

    def start(self) -> None:
        """Pump in a daemon thread of its own until ``close``."""
        def run() -> None:
            while not self._stopping:
                try:
                    self.pump(0.1)
                    with self._changed:
                        asked = self._fences_asked
                    if asked > self._fences_done:
                        self.sync()
                        with self._changed:
                            self._fences_done = asked
                            self._changed.notify_all()
                except Exception:  # the server went away: nothing more to see
                    return
        self._thread = threading.Thread(target=run, name="window-watch", daemon=True)
        self._thread.start()

    def close(self) -> None:
        self._stopping = True
        os.write(self._wake_write, b"x")
        if self._thread is not None:
            self._thread.join(5)
            self._thread = None
        for fd in (self._wake_read, self._wake_write):
            os.close(fd)
        try:
            self.display.close()
        except Exception:
            pass

    def _handle(self, event, now: float) -> None:
        with self._changed:
            if event.type == X.CreateNotify and event.parent.id == self.root.id:
                wid = event.window.id
                watched = self.windows[wid] = WatchedWindow(wid, now)
                event.window.change_attributes(event_mask=X.StructureNotifyMask)
                if self.track_damage:
                    watched.damage = event.window.damage_create(self.level)
                self.display.flush()
            elif event.type == X.MapNotify and event.window.id in self.windows:
                watched = self.windows[event.window.id]
                if watched.mapped is None:
                    watched.mapped = now
            elif event.type == X.ConfigureNotify and event.window.id in self.windows:
                self.windows[event.window.id].configures += 1
            elif event.type == X.DestroyNotify:
                self.windows.pop(event.window.id, None)
            elif event.type == self.damage_notify:
                watched = self.windows.get(event.drawable.id)
                if watched is not None:
                    if watched.first_damage is None:
                        watched.first_damage = now
                    if self.record:
                        area = event.area
                        watched.damage_events.append((event.timestamp, area.width * area.height))
            else:
                return
            self._changed.notify_all()

    # -- reading

    def stop_damage(self, wid: int) -> None:
        """Stop watching ``wid`` for damage (from the pumping thread)."""
        watched = self.windows.get(wid)
        if watched and watched.damage:
            self.display.damage_destroy(watched.damage)
            watched.damage = 0
            self.display.flush()

    def configures(self, *wids: int) -> tuple[int, ...]:
        """How many ConfigureNotify events each of ``wids`` has had (0 for one not watched)."""
        with self._changed:
            return tuple(self.windows[wid].configures if wid in self.windows else 0
                         for wid in wids)

    def fence(self, timeout: float) -> bool:
        """Wait until every event the server sent before this call has been handled: a round
        trip on the watch's own connection. Whether that happened within ``timeout``."""
        if self._thread is None:
            self.sync()
            return True
        with self._changed:
            self._fences_asked += 1
            asked = self._fences_asked
        os.write(self._wake_write, b"f")
        deadline = time.monotonic() + timeout
        with self._changed:
            while self._fences_done < asked:
                left = deadline - time.monotonic()
                if left <= 0 or not self._thread.is_alive():
                    return False
                self._changed.wait(min(left, 0.1))
        return True

    def first_damage(self, wid: int) -> Optional[float]:
        """When something was first drawn into ``wid`` (monotonic seconds), if it has been."""
        with self._changed:
            watched = self.windows.get(wid)
            return None if watched is None else watched.first_damage

    def wait_painted(self, wid: int, timeout: float) -> bool:
        """Wait until something has been drawn into ``wid``; whether it has, in time."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                watched = self.windows.get(wid)
                if watched is not None and watched.first_damage is not None:
                    return True
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self._changed.wait(min(left, 0.1))
