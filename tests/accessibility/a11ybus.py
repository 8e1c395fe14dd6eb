"""The accessibility stack a screen reader uses, on a private bus, read as a screen reader reads it.

``run.py`` starts the suites inside ``dbus-run-session`` with an interpreter that
has Debian's ``python3-pyatspi``; ``AccessibilityBus`` then starts at-spi2-core's
bus launcher on that private session bus, tied to an ``XSession``'s display, and
``ScreenReader`` reads the registry through pyatspi: the applications on the
desktop, their objects, and the events they send.

Where the programs find the accessibility bus
---------------------------------------------
libatspi (pyatspi) and Qt's bridge both take ``AT_SPI_BUS_ADDRESS`` first, then
the ``AT_SPI_BUS`` property that the launcher sets on the X root window, then
ask ``org.a11y.Bus`` on the session bus. The user's own bus must not be found
by any of these, so ``AccessibilityBus.start`` drops ``AT_SPI_BUS_ADDRESS`` and
points ``DISPLAY`` at the session's own server for this process and for every
program launched afterwards.

Services the buses start
------------------------
The session bus starts services on demand (dconf, for the launcher and Orca)
with its own activation environment, not the caller's. ``AccessibilityBus``
gives them, and the programs of the session that keep files (Orca and
speech-dispatcher), a home and a runtime folder of the session's own, so that
nothing is written to the user's.

Caching
-------
libatspi caches what it reads of an object only while its own main loop runs
(``pyatspi.Registry.start``). Nothing here runs it: events are dispatched by
``pump`` and every property is read afresh from the application.
"""

from __future__ import annotations

import os
import subprocess
import sys
import time
from pathlib import Path
from typing import Callable, Optional, TypeVar

# The shared X session package lives in tests/; CTest also puts it on PYTHONPATH.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

from xsession import App, XSession, wait_until  # noqa: E402

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# Set by run.py for the process it starts inside dbus-run-session.
PRIVATE_BUS_MARK = "TOKEI_PRIVATE_SESSION_BUS"

POLL_INTERVAL = 0.02

_T = TypeVar("_T")


def pump() -> None:
    """Dispatch whatever the buses have delivered: event listeners run here."""
    from gi.repository import GLib
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_pumping(condition: Callable[[], _T], what: str, timeout: float) -> _T:
    """``wait_until`` that dispatches the buses' messages between the polls."""
    def pumped() -> _T:
        pump()
        return condition()
    return wait_until(pumped, what, timeout, poll=POLL_INTERVAL)


class AccessibilityBus:
    """at-spi-bus-launcher on this process's private session bus, for one X session."""

    def __init__(self, session: XSession, timeout: float = 15.0):
        self.session = session
        self.timeout = timeout
        self.launcher: Optional[App] = None
        # The session's home and runtime folder, set by start.
        self.home_env: dict[str, str] = {}

    def start(self) -> None:
        if os.environ.get(PRIVATE_BUS_MARK) != "1" or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise RuntimeError("the accessibility suites need a private session bus: "
                               "run them through tests/accessibility/run.py")
        if not os.access(LAUNCHER, os.X_OK):
            raise FileNotFoundError(f"{LAUNCHER} is missing: install Debian's at-spi2-core")
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        os.environ["DISPLAY"] = f":{self.session.display}"
        self._make_home()
        # The launcher keeps its socket in the runtime folder and reads settings through dconf.
        self.launcher = self.session.launch([LAUNCHER, "--launch-immediately"],
                                            env=dict(self.env, **self.home_env),
                                            name="at-spi-bus-launcher")
        try:
            wait_until(lambda: self.address(), "the accessibility bus", self.timeout)
        except TimeoutError as error:
            raise TimeoutError(f"{error}; launcher: {self.launcher.stderr()}") from None

    def _make_home(self) -> None:
        home = self.session.folder / "a11y-home"
        self.home_env = {"HOME": str(home), "XDG_RUNTIME_DIR": str(home / "runtime"),
                         "XDG_CONFIG_HOME": str(home / "config"),
                         "XDG_CACHE_HOME": str(home / "cache"),
                         "XDG_DATA_HOME": str(home / "data")}
        for folder in self.home_env.values():
            Path(folder).mkdir(mode=0o700, parents=True, exist_ok=True)
        # On this process's private bus, the one the launcher registers on.
        subprocess.run(["dbus-update-activation-environment",
                        *(f"{name}={value}" for name, value in self.home_env.items())],
                       check=True, capture_output=True, timeout=self.timeout)

    @property
    def env(self) -> dict[str, str]:
        """What a program launched in the session needs to be seen by the screen reader: this
        process's private session bus, where the launcher registers org.a11y.Bus (the X
        session would otherwise give it a bus of its own)."""
        return {"DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"]}

    def address(self) -> Optional[str]:
        """The accessibility bus's address as org.a11y.Bus gives it, once the launcher is up."""
        if self.launcher is not None and not self.launcher.running:
            raise RuntimeError(f"at-spi-bus-launcher exited with {self.launcher.poll()}: "
                               f"{self.launcher.stderr()}")
        from gi.repository import Gio, GLib
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        try:
            reply = bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                  None, GLib.VariantType.new("(s)"),
                                  Gio.DBusCallFlags.NO_AUTO_START, 1000, None)
        except GLib.Error:
            return None
        return reply.unpack()[0] or None


class ScreenReader:
    """The registry's tree and events as pyatspi shows them to a screen reader."""

    def __init__(self):
        import gi
        gi.require_version("Atspi", "2.0")
        import pyatspi
        self.pyatspi = pyatspi
        self.events: list = []
        self._listening: set[str] = set()

    def listen(self, event_type: str) -> None:
        """Record every event of ``event_type`` from now on, as (monotonic time, event)."""
        if event_type not in self._listening:
            self.pyatspi.Registry.registerEventListener(self._record, event_type)
            self._listening.add(event_type)

    def stop(self) -> None:
        for event_type in self._listening:
            self.pyatspi.Registry.deregisterEventListener(self._record, event_type)
        self._listening.clear()

    def _record(self, event) -> None:
        self.events.append((time.monotonic(), event))

    def application(self, pid: int):
        """The desktop's application whose process is ``pid``, or None."""
        from gi.repository import GLib
        desktop = self.pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            try:
                app = desktop.getChildAtIndex(index)
                if app is not None and app.get_process_id() == pid:
                    return app
            except GLib.Error:
                # An application that ended since the desktop listed it.
                continue
        return None

    def wait_frames(self, pid: int, timeout: float) -> tuple:
        """The application of process ``pid`` and its frames, once the registry lists one.

        A program's bridge registers it once it is ready to send events, so from then on
        what happens to its windows reaches the screen reader."""
        def listed():
            application = self.application(pid)
            if application is None:
                return None
            frames = [c for c in self.children(application)
                      if c.getRole() == self.pyatspi.ROLE_FRAME]
            return (application, frames) if frames else None

        try:
            return wait_pumping(listed, f"a frame under the application of pid {pid}", timeout)
        except TimeoutError as error:
            application = self.application(pid)
            seen = ("it is not in the registry" if application is None else
                    f"the registry lists:\n{self.describe(application)}")
            raise TimeoutError(f"{error}; {seen}") from None

    def children(self, accessible) -> list:
        return [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]

    def states(self, accessible) -> set[str]:
        return {self.pyatspi.stateToString(s) for s in accessible.getState().getStates()}

    def extents(self, accessible) -> tuple[int, int, int, int]:
        """x, y, width, height on the screen."""
        box = accessible.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        return (box.x, box.y, box.width, box.height)

    def describe(self, accessible, depth: int = 0) -> str:
        """The subtree as text, for failure messages."""
        line = (f"{'  ' * depth}{accessible.getRoleName()} {accessible.name!r} "
                f"description {accessible.description!r}")
        return "\n".join([line] + [self.describe(c, depth + 1) for c in self.children(accessible)])
