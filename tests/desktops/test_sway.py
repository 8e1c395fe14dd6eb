"""The clock natively on Wayland, in a Wayland-only session: sway, headless, without Xwayland.

sway refuses to run as root, so under root the compositor and the clock run as uid 65534; an
ordinary user runs them as itself. Either way they have a runtime folder of their own. There the compositor places every window and the program never learns
where: the clock must keep the stored X and Y rather than write a position it cannot know, and
its size must not drift from run to run. The window is closed as a sway user closes it, with
``swaymsg kill``, which asks the client to close (xdg_toplevel.close).

The clock's window floats (a ``for_window`` rule on its app id, which Qt takes from the desktop
file's name), as a clock's window does in a tiling session: a tiled window gets the tile's size.
"""

from __future__ import annotations

import json
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path
from typing import Optional

from clockface import CAPTION, EXE_NAME, INI_NAME, TIMEOUT, placement_bytes
from xsession import NOBODY, clock_binary, copy_executable, stop_group, wait_until
from xsession.bus import SessionBus
from xsession.process import spawn

APP_ID = "org.tokei.Tokei"

_CONFIG = f"""\
xwayland disable
output HEADLESS-1 resolution 1280x1024
for_window [app_id="{APP_ID}"] floating enable
"""

# sway refuses to run as root: there it and the clock run as uid 65534; an ordinary user runs
# them as itself.
SWAY_UID = NOBODY if os.geteuid() == 0 else os.geteuid()
AS_SWAY_USER = (["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]
             if os.geteuid() == 0 else [])


def give_to_sway_user(path: Path) -> None:
    """Make ``path`` the user's that sway and the clock run as."""
    if SWAY_UID != os.geteuid():
        os.chown(path, SWAY_UID, SWAY_UID)


class SwaySession:
    """sway on the headless backend, run as uid 65534 in a folder of its own."""

    def __init__(self, timeout: float = TIMEOUT):
        self.timeout = timeout
        self.folder = Path(tempfile.mkdtemp(prefix="sway-session-"))
        self.runtime = self.folder / "runtime"
        self.proc: Optional[subprocess.Popen] = None
        self.bus: Optional[SessionBus] = None
        self.wayland_display: Optional[str] = None
        self.swaysock: Optional[str] = None

    def start(self) -> None:
        try:
            self._start()
        except BaseException:
            self.stop()
            raise

    def _start(self) -> None:
        self.folder.chmod(0o755)
        self.runtime.mkdir(mode=0o700)
        give_to_sway_user(self.runtime)
        config = self.folder / "config"
        config.write_text(_CONFIG)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.folder),
               "XDG_RUNTIME_DIR": str(self.runtime), "WLR_BACKENDS": "headless",
               "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        self.log = open(self.folder / "sway.log", "wb")
        self.proc = spawn([*AS_SWAY_USER, "sway", "-c", str(config)], env=env,
                          stdout=self.log, stderr=self.log)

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
        self.bus = SessionBus(SWAY_UID, self.timeout)

    def stop(self) -> None:
        if self.proc is not None:
            stop_group(self.proc)
            self.proc = None
            self.log.close()
        if self.bus is not None:
            self.bus.stop()
            self.bus = None
        shutil.rmtree(self.folder, ignore_errors=True)

    def read_log(self) -> str:
        return (self.folder / "sway.log").read_text(errors="replace")

    @property
    def env(self) -> dict[str, str]:
        """A program's environment in this session: Wayland only, no X display."""
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": "/nonexistent",
               "LANG": "C.UTF-8", "XDG_RUNTIME_DIR": str(self.runtime),
               "WAYLAND_DISPLAY": self.wayland_display, "SWAYSOCK": self.swaysock}
        if self.bus is not None:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        return env

    def msg(self, *args: str, check: bool = True) -> subprocess.CompletedProcess:
        return subprocess.run([*AS_SWAY_USER, "swaymsg", *args], env=self.env, capture_output=True,
                              text=True, check=check, timeout=self.timeout)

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


class SwayClockCase(unittest.TestCase):
    """One sway session per test class; the clock run in it, in a folder of each test's own."""

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        session = SwaySession()
        cls.addClassCleanup(session.stop)
        session.start()
        cls.sway = session

    def setUp(self) -> None:
        self.tmp = Path(tempfile.mkdtemp(prefix=f"{self._testMethodName}-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)
        # The clock writes its file beside its executable, as uid 65534.
        give_to_sway_user(self.tmp)

    def run_clock_once(self, exe: Path, run: int) -> dict:
        """Start the clock, wait for its window, close it with swaymsg kill; its view."""
        err = open(self.tmp / f"run{run}.err", "wb")
        self.addCleanup(err.close)
        proc = spawn([*AS_SWAY_USER, str(exe)], env=self.sway.env, cwd=exe.parent,
                     stdout=subprocess.DEVNULL, stderr=err)
        self.addCleanup(stop_group, proc)

        def stderr() -> str:
            return (self.tmp / f"run{run}.err").read_text(errors="replace")

        def shown() -> Optional[dict]:
            if proc.poll() is not None:
                raise AssertionError(f"run {run}: the clock exited with {proc.returncode} "
                                     f"before showing a window: {stderr()}")
            view = self.sway.view_of(proc.pid)
            return view if view and view.get("visible") else None

        view = wait_until(shown, f"run {run}: the clock's window in sway's tree", TIMEOUT)
        self.assertEqual(view["shell"], "xdg_shell", f"run {run}: a native Wayland window")
        self.assertEqual(view["name"], CAPTION)
        self.sway.msg(f'[title="{CAPTION}"] kill')
        try:
            status = proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail(f"run {run}: the clock did not end within {TIMEOUT:g} s of swaymsg kill")
        self.assertEqual(status, 0, f"run {run}: exit status after swaymsg kill: {stderr()}")
        return view


class SwayTest(SwayClockCase):
    """The clock on sway's native Wayland: stored position kept, size stable, clean exit."""

    def test_stored_position_kept_and_size_stable_over_three_runs(self):
        stored = placement_bytes(240, 180, 300, 260)
        exe = copy_executable(clock_binary(), self.tmp, EXE_NAME)
        ini = self.tmp / INI_NAME
        ini.write_bytes(stored)
        give_to_sway_user(ini)
        for run in (1, 2, 3):
            view = self.run_clock_once(exe, run)
            # sway draws the title bar; the client gets the stored size, frame margins none.
            geometry = view["window_rect"]
            self.assertEqual((geometry["width"], geometry["height"]), (300, 260),
                             f"run {run}: the window's size")
            self.assertEqual(ini.read_bytes(), stored, f"run {run}: the file after the close")


if __name__ == "__main__":
    unittest.main()
