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

import glob
import os
import re
import tempfile
from pathlib import Path
from typing import Optional

from .process import wait_until
from .session import XSession
from .xproto import WindowWatch, XConnection

WAYLAND_NAME = "xsession-wayland"


class GnomeWaylandSession(XSession):
    """mutter --wayland --headless in its own D-Bus session; windows are read through Xwayland."""

    def __init__(self, width: int = 1280, height: int = 1024, timeout: float = 30.0):
        super().__init__(width, height, timeout=timeout, wm="mutter")
        self.runtime: Optional[Path] = None
        self.xauthority: Optional[str] = None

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
            # A tuple: display 0 is a real answer (mutter takes it when it is free).
            return (number,)

        try:
            (self.display,) = wait_until(xwayland_ready, "mutter's Wayland socket and Xwayland",
                                         self.timeout)
        except TimeoutError as error:
            raise TimeoutError(f"{error}: {self._read_log('mutter.log')}") from None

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
