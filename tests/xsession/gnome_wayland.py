"""A GNOME Wayland session: mutter as a headless Wayland compositor, with Xwayland.

mutter runs in a D-Bus session of its own on a virtual monitor and starts Xwayland on the
lowest free pair of X display numbers (mutter 43 offers no way to choose; it takes :0 when that
is free, and its own locking keeps parallel sessions apart). It writes the server's authority
file ``.mutter-Xwaylandauth.*`` into ``XDG_RUNTIME_DIR`` and logs the number as
"Using public X11 display :N". The session's X side is that display, so windows, frames and
closing work as in any ``XSession``; mutter manages X11 windows with the EWMH, as under
``mutter --x11`` (frame extents 0, 0, 37, 0 here).

A program launched in the session gets Wayland and X11 both (WAYLAND_DISPLAY, DISPLAY,
XAUTHORITY, XDG_RUNTIME_DIR, XDG_SESSION_TYPE=wayland) and no QT_QPA_PLATFORM, so Qt chooses
as in a user's GNOME session: Qt 6.4 alone picks Wayland there.
"""

from __future__ import annotations

import contextlib
import glob
import os
import re
import signal
import tempfile
import time
from pathlib import Path
from typing import Optional

from .process import POLL_INTERVAL, group_members, pid_alive, stop_group, wait_until
from .session import XSession
from .xproto import WindowWatch, XConnection

WAYLAND_NAME = "xsession-wayland"



class GnomeWaylandSession(XSession):
    """mutter --wayland --headless in its own D-Bus session; windows are read through Xwayland."""

    def __init__(self, width: int = 1280, height: int = 1024, timeout: float = 30.0):
        super().__init__(width, height, timeout=timeout, wm="mutter")
        self.runtime: Optional[Path] = None
        self.xauthority: Optional[str] = None
        # mutter's process id, which it writes into the lock files of the displays it takes.
        self._mutter: Optional[int] = None

    def start(self) -> None:
        self.folder = Path(tempfile.mkdtemp(prefix="gnome-wayland-"))
        try:
            self._start_compositor()
            # python3-xlib finds the server's authority through the environment.
            caller = os.environ.get("XAUTHORITY")
            os.environ["XAUTHORITY"] = self.xauthority
            try:
                self.xconn = XConnection(f":{self.display}")
                self.watch = WindowWatch(f":{self.display}")
            finally:
                if caller is None:
                    del os.environ["XAUTHORITY"]
                else:
                    os.environ["XAUTHORITY"] = caller
            self.watch.start()
            self.bus()
            wait_until(self.wm_check_window, "mutter to manage the Xwayland screen", self.timeout)
            self._probe_wm("mutter.log")
        except BaseException:
            self.stop()
            raise

    def _start_compositor(self) -> None:
        self.runtime = self.folder / "runtime"
        self.runtime.mkdir(mode=0o700)
        env = {name: value for name, value in os.environ.items()
               if name not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY",
                               "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM")}
        for var, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache"),
                         ("XDG_DATA_HOME", "data")):
            (self.folder / sub).mkdir(mode=0o700)
            env[var] = str(self.folder / sub)
        env.update(XDG_RUNTIME_DIR=str(self.runtime), GSETTINGS_BACKEND="memory")
        width, height = self.screen
        self.wm_proc = self._spawn(
            ["dbus-run-session", "--", "mutter", "--wayland", "--headless",
             "--virtual-monitor", f"{width}x{height}", f"--wayland-display={WAYLAND_NAME}"],
            "mutter.log", env)

        def xwayland_ready() -> Optional[tuple[int]]:
            if self.wm_proc.poll() is not None:
                raise RuntimeError(f"mutter exited with {self.wm_proc.returncode}: "
                                   f"{self._read_log('mutter.log')}")
            found = re.search(r"Using public X11 display :(\d+)", self._read_log("mutter.log"))
            auth = glob.glob(str(self.runtime / ".mutter-Xwaylandauth.*"))
            if not (found and auth and (self.runtime / WAYLAND_NAME).exists()):
                return None
            number = int(found.group(1))
            if not Path(f"/tmp/.X11-unix/X{number}").exists():
                return None
            self.xauthority = auth[0]
            with contextlib.suppress(OSError, ValueError):
                self._mutter = int(Path(f"/tmp/.X{number}-lock").read_text().strip())
            # A tuple: display 0 is a real answer (mutter takes it when it is free).
            return (number,)

        try:
            (self.display,) = wait_until(xwayland_ready, "mutter's Wayland socket and Xwayland",
                                         self.timeout)
        except TimeoutError as error:
            raise TimeoutError(f"{error}: {self._read_log('mutter.log')}") from None

    def stop(self) -> None:
        """Ends the programs, then mutter on its own, so that it ends Xwayland and removes the
        displays' lock files and sockets as it does at a user's log-out (with the whole session
        ended at once, Xwayland dies under it and they stay in /tmp); then the rest."""
        for app in reversed(self.apps):
            stop_group(app.proc)
        self.apps.clear()
        if self.wm_proc is not None and self._mutter in group_members(self.wm_proc.pid):
            with contextlib.suppress(ProcessLookupError, PermissionError):
                os.kill(self._mutter, signal.SIGTERM)
            deadline = time.monotonic() + 10
            while pid_alive(self._mutter) and time.monotonic() < deadline:
                time.sleep(POLL_INTERVAL)
        super().stop()
        self._remove_stale_displays()

    def _remove_stale_displays(self) -> None:
        # Whatever mutter left behind (it was killed, or crashed): the lock files that still
        # name it once it is gone, and their sockets. Nothing that names a live process.
        if self._mutter is None or pid_alive(self._mutter):
            return
        for lock in Path("/tmp").glob(".X*-lock"):
            number = lock.name[2:-5]
            with contextlib.suppress(OSError, ValueError):
                if number.isdigit() and int(lock.read_text().strip()) == self._mutter:
                    Path(f"/tmp/.X11-unix/X{number}").unlink(missing_ok=True)
                    lock.unlink()
        self._mutter = None

    @property
    def env(self) -> dict[str, str]:
        """A program's environment in this session: Wayland and X11 both, Qt free to choose."""
        env = super().env
        env.pop("QT_QPA_PLATFORM", None)
        if self.runtime is not None:
            env.update(XDG_RUNTIME_DIR=str(self.runtime), WAYLAND_DISPLAY=WAYLAND_NAME,
                       XDG_SESSION_TYPE="wayland")
        if self.xauthority is not None:
            env["XAUTHORITY"] = self.xauthority
        return env
