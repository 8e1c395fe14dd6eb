"""A Wayland-only session: sway on its headless backend, with no Xwayland and no X server.

sway refuses to run as root, so the compositor, its clients and their private session bus run
as the user without privileges (``users``), with a home and a runtime folder of that user's
own. There the compositor places every window; ``views`` reads where from sway's tree, and a
window is closed as a sway user closes it, with ``swaymsg kill`` (xdg_toplevel.close).
"""

from __future__ import annotations

import json
import os
import shutil
import subprocess
import tempfile
from pathlib import Path
from typing import Mapping, Optional, Sequence

from .bus import SessionBus
from .process import DEFAULT_TIMEOUT, spawn, stop_group, wait_until
from .users import as_unprivileged, give_to_unprivileged, unprivileged_uid

_CONFIG = """\
xwayland {xwayland}
output HEADLESS-1 resolution {width}x{height}
{rules}
"""


class SwaySession:
    """sway on the headless backend, run without privileges in a folder of its own.

    ``rules`` are lines added to sway's configuration (``for_window ...``). With ``xwayland``
    sway starts its Xwayland at once, and ``x_display`` names it; a client is given it as
    DISPLAY only when it asks (``env``). Use as a context
    manager, or ``start`` and ``stop``; ``stop`` ends sway and the bus by process id.
    """

    def __init__(self, width: int = 1280, height: int = 1024, rules: Sequence[str] = (),
                 timeout: float = DEFAULT_TIMEOUT, xwayland: bool = False):
        self.screen = (width, height)
        self.rules = list(rules)
        self.xwayland = xwayland
        # With ``xwayland``, the X display sway's Xwayland serves, as ":N".
        self.x_display: Optional[str] = None
        self.timeout = timeout
        self.folder = Path(tempfile.mkdtemp(prefix="sway-session-"))
        self.home = self.folder / "home"
        self.runtime = self.folder / "runtime"
        self.proc: Optional[subprocess.Popen] = None
        self.bus: Optional[SessionBus] = None
        self.wayland_display: Optional[str] = None
        self.swaysock: Optional[str] = None
        self._log = None

    def __enter__(self) -> "SwaySession":
        self.start()
        return self

    def __exit__(self, *exc) -> None:
        self.stop()

    def start(self) -> None:
        try:
            self._start()
        except BaseException:
            self.stop()
            raise

    def _start(self) -> None:
        self.folder.chmod(0o755)
        for folder in (self.home, self.runtime):
            folder.mkdir(mode=0o700)
            give_to_unprivileged(folder)
        config = self.folder / "config"
        width, height = self.screen
        config.write_text(_CONFIG.format(width=width, height=height, rules="\n".join(self.rules),
                                         xwayland="force" if self.xwayland else "disable"))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.home),
               "XDG_RUNTIME_DIR": str(self.runtime), "WLR_BACKENDS": "headless",
               "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        self._log = open(self.folder / "sway.log", "wb")
        self.proc = spawn(as_unprivileged(["sway", "-c", str(config)]), env=env,
                          stdout=self._log, stderr=self._log)

        def sockets() -> Optional[tuple[str, str]]:
            if self.proc.poll() is not None:
                raise RuntimeError(f"sway exited with {self.proc.returncode}: {self.read_log()}")
            names = os.listdir(self.runtime)
            wayland = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
            ipc = [n for n in names if n.startswith("sway-ipc.")]
            return (wayland[0], str(self.runtime / ipc[0])) if wayland and ipc else None

        try:
            self.wayland_display, self.swaysock = wait_until(sockets, "sway's sockets",
                                                             self.timeout)
            wait_until(lambda: self.msg("-t", "get_version", check=False).returncode == 0,
                       "sway to answer on its IPC socket", self.timeout)
        except TimeoutError as error:
            raise TimeoutError(f"{error}: {self.read_log()}") from None
        self.bus = SessionBus(unprivileged_uid(), self.timeout)
        if self.xwayland:
            self.x_display = wait_until(self._x_display, "sway's Xwayland", self.timeout)

    def _x_display(self) -> Optional[str]:
        # sway sets DISPLAY for what it runs once its Xwayland is ready.
        told = self.runtime / "x-display"
        self.msg("exec", f"printenv DISPLAY > {told}.part || true && mv {told}.part {told}")
        wait_until(told.exists, "sway to run printenv", self.timeout)
        name = told.read_text().strip()
        told.unlink()
        return name or None

    def stop(self) -> None:
        if self.proc is not None:
            stop_group(self.proc)
            self.proc = None
        if self._log is not None:
            self._log.close()
            self._log = None
        if self.bus is not None:
            self.bus.stop()
            self.bus = None
        shutil.rmtree(self.folder, ignore_errors=True)

    def read_log(self) -> str:
        return (self.folder / "sway.log").read_text(errors="replace")

    @property
    def env(self) -> dict[str, str]:
        """A program's environment in this session: Wayland only, no X display."""
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.home),
               "XDG_CACHE_HOME": str(self.home / ".cache"), "LANG": "C.UTF-8",
               "XDG_RUNTIME_DIR": str(self.runtime), "WAYLAND_DISPLAY": self.wayland_display,
               "SWAYSOCK": self.swaysock}
        if self.bus is not None:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        return env

    def launch(self, argv: Sequence[str], *, cwd: Optional[os.PathLike | str] = None,
               env: Optional[Mapping[str, str]] = None, stdout=subprocess.DEVNULL,
               stderr=None) -> subprocess.Popen:
        """Start a client in this session, as sway's user, in a process group of its own;
        ``env`` is added to the session's environment."""
        return spawn(as_unprivileged(argv), env={**self.env, **(env or {})}, cwd=cwd,
                     stdout=stdout, stderr=stderr)

    def msg(self, *args: str, check: bool = True) -> subprocess.CompletedProcess:
        """``swaymsg`` with ``args``, its output as text."""
        return subprocess.run(as_unprivileged(["swaymsg", *args]), env=self.env,
                              capture_output=True, text=True, check=check, timeout=self.timeout)

    def views(self) -> list[dict]:
        """Every window sway shows, tiled or floating, as ``get_tree`` describes it."""
        found = []

        def walk(node: dict) -> None:
            if node.get("pid"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(json.loads(self.msg("-t", "get_tree").stdout))
        return found

    def view_of(self, pid: int) -> Optional[dict]:
        return next((view for view in self.views() if view["pid"] == pid), None)
