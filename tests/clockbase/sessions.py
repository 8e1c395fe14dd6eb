"""The bases of suites that run the clock outside one shared X session (under sway, GNOME's
compositor, or a session of each row's own), and the helpers those suites share."""

from __future__ import annotations

import contextlib
import os
import re
import shutil
import socket
import subprocess
import tempfile
import unittest
from pathlib import Path
from typing import Iterator, Optional

from clockbase.clock import CAPTION, TIMEOUT, ClockTestCase
from xsession import (App, GnomeWaylandSession, XSession, child_running, give_to_unprivileged,
                      stop_group, wait_until)
from xsession.sway import SwaySession

# xtrace takes a TCP port on the loopback for its relayed display, 6000 + its number, so that it
# leaves no socket file in /tmp behind however it ends.
FIRST_RELAY_DISPLAY = 60


def free_relay_display() -> int:
    """A display number whose TCP port on the loopback nobody holds now."""
    for n in range(FIRST_RELAY_DISPLAY, FIRST_RELAY_DISPLAY + 200):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
            try:
                probe.bind(("127.0.0.1", 6000 + n))
            except OSError:
                continue
            return n
    raise RuntimeError("no free loopback port for xtrace's display")


def start_under_xtrace(case: ClockTestCase, exe: Path, trace: Path,
                       env: Optional[dict[str, str]] = None) -> tuple[App, int]:
    """Start the clock at ``exe`` behind xtrace, which relays its connection to the case's
    display and logs every request to ``trace``: xtrace's process, and the clock's pid once
    it runs."""
    relay = free_relay_display()
    app = case.launch(["xtrace", "-n", "-d", case.x.env["DISPLAY"], "-D", f"127.0.0.1:{relay}",
                       "-o", str(trace), "--", str(exe)], cwd=exe.parent, name="xtrace", env=env)

    def clock_pid() -> Optional[int]:
        if not app.running:
            raise RuntimeError(f"xtrace ended with {app.poll()}: {app.stderr()}")
        return child_running(app.pid, exe)

    return app, wait_until(clock_pid, "the clock started by xtrace", TIMEOUT)


def split_into_two_monitors(x: XSession, width: int, height: int) -> None:
    """Make the session's X screen two monitors side by side, each width x height; the first
    takes the screen's own output, so that it does not stay a third monitor."""
    x.run(["xrandr", "--setmonitor", "left", f"{width}/338x{height}/270+0+0", "screen"])
    x.run(["xrandr", "--setmonitor", "right", f"{width}/338x{height}/270+{width}+0", "none"])
    monitors = x.run(["xrandr", "--listmonitors"]).stdout
    if "Monitors: 2" not in monitors:
        raise RuntimeError(f"xrandr did not make two monitors: {monitors}")


# What the sanitizer build passes on to the clock; rows that build an environment from
# nothing keep them, so that a report there still ends the run as it should.
SANITIZER_OPTIONS = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


def sanitizer_env() -> dict[str, str]:
    return {name: os.environ[name] for name in SANITIZER_OPTIONS if name in os.environ}


def desktop_env(folder: Path) -> dict[str, str]:
    """A home, its cache and a runtime folder beside ``folder``, as a desktop session gives."""
    home = folder.parent / f"{folder.name}-home"
    runtime = folder.parent / f"{folder.name}-runtime"
    home.mkdir(exist_ok=True)
    runtime.mkdir(mode=0o700, exist_ok=True)
    return {"HOME": str(home), "XDG_CACHE_HOME": str(home / ".cache"),
            "XDG_RUNTIME_DIR": str(runtime)}


def bare_env(folder: Path, **extra: str) -> dict[str, str]:
    """A user's environment with nothing of a desktop in it: no display, no bus; its home and
    runtime folder are beside ``folder``, so that nothing a font library caches lands there."""
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
            **desktop_env(folder), **sanitizer_env(), **extra}


def one_line(case: unittest.TestCase, stderr: str) -> str:
    """The single line on stderr; fails the case on none or more."""
    lines = stderr.splitlines()
    case.assertEqual(len(lines), 1, f"stderr: {stderr!r}")
    return lines[0]


class OwnSessionRowsTestCase(ClockTestCase):
    """Rows that each make an X session of their own, and a folder named after the row."""

    # No shared session: rows kill their display, set properties on its root, or need one no
    # other row has touched.
    @classmethod
    def setUpClass(cls) -> None:
        unittest.TestCase.setUpClass()

    @contextlib.contextmanager
    def session(self) -> Iterator[XSession]:
        """An X session of the row's own under openbox; ``self.x`` meanwhile."""
        session = XSession(*self.screen, wm=self.wm)
        try:
            session.start()
            self.x = session
            yield session
        finally:
            session.stop()

    def folder(self, label: str) -> Path:
        path = self.tmp / re.sub(r"[^A-Za-z0-9_.-]+", "_", label)
        path.mkdir()
        return path


def overlay_folders(case: unittest.TestCase, folder: Path) -> tuple[Path, Path]:
    """The upper and work folders of an overlay mounted in a namespace of a row's own. The
    kernel leaves a folder of mode 0 in the work folder, which only root could remove: it is
    opened up for the test's clean-up."""
    upper, work = folder / "upper", folder / "work"
    upper.mkdir()
    work.mkdir()

    def open_up() -> None:
        inner = work / "work"
        if inner.is_dir():
            inner.chmod(0o700)

    case.addCleanup(open_up)
    return upper, work


APP_ID = "org.tokei.Tokei"


class SwayClockCase(unittest.TestCase):
    """One sway session per test class; the clock run in it, in a folder of each test's own."""

    # The clock's window floats: natively it is known by its app id. A class that runs it
    # through sway's Xwayland names its rules for X11 windows and asks for Xwayland.
    SWAY_RULES = (f'for_window [app_id="{APP_ID}"] floating enable',)
    XWAYLAND = False

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        session = SwaySession(rules=list(cls.SWAY_RULES), timeout=TIMEOUT, xwayland=cls.XWAYLAND)
        cls.addClassCleanup(session.stop)
        session.start()
        cls.sway = session

    def setUp(self) -> None:
        self.tmp = Path(tempfile.mkdtemp(prefix=f"{self._testMethodName}-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)
        # The clock writes its file beside its executable, as sway's user.
        give_to_unprivileged(self.tmp)

    def run_stderr(self, run: int) -> str:
        """What the clock of ``run`` wrote on stderr so far."""
        return (self.tmp / f"run{run}.err").read_text(errors="replace")

    def start_in_sway(self, exe: Path, run: int,
                      env: Optional[dict] = None) -> tuple[subprocess.Popen, dict]:
        """Start the clock (through sway's Xwayland where the class asks for it), with ``env``
        added to the session's environment, and wait for its window in sway's tree: the process
        and its view."""
        err = open(self.tmp / f"run{run}.err", "wb")
        self.addCleanup(err.close)
        env = {**({"DISPLAY": self.sway.x_display} if self.XWAYLAND else {}), **(env or {})}
        proc = self.sway.launch([str(exe)], cwd=exe.parent, stderr=err, env=env)
        self.addCleanup(stop_group, proc)

        def shown() -> Optional[dict]:
            if proc.poll() is not None:
                raise AssertionError(f"run {run}: the clock exited with {proc.returncode} "
                                     f"before showing a window: {self.run_stderr(run)}")
            view = self.sway.view_of(proc.pid)
            return view if view and view.get("visible") and view["rect"]["width"] > 0 else None

        view = wait_until(shown, f"run {run}: the clock's window in sway's tree", TIMEOUT)
        shell = "xwayland" if self.XWAYLAND else "xdg_shell"
        self.assertEqual(view["shell"], shell, f"run {run}: the clock's window is {shell}'s")
        return proc, view

    def kill_in_sway(self, proc: subprocess.Popen, run: int) -> None:
        """Close the clock politely (swaymsg kill); it must end with status 0."""
        self.sway.msg(f'[title="{CAPTION}"] kill')
        try:
            status = proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail(f"run {run}: the clock did not end within {TIMEOUT:g} s of swaymsg kill")
        self.assertEqual(status, 0, f"run {run}: exit status after swaymsg kill: {self.run_stderr(run)}")

    def run_clock_once(self, exe: Path, run: int) -> dict:
        """Start the clock, wait for its window, close it with swaymsg kill; its view."""
        proc, view = self.start_in_sway(exe, run)
        self.assertEqual(view["name"], CAPTION)
        self.kill_in_sway(proc, run)
        return view


class GnomeWaylandTestCase(ClockTestCase):
    """The clock's tests in one GNOME Wayland session for the class."""

    @classmethod
    def setUpClass(cls) -> None:
        # One compositor for the class, as XSessionTestCase does with an X server.
        unittest.TestCase.setUpClass()
        session = GnomeWaylandSession()
        cls.addClassCleanup(session.stop)
        session.start()
        cls.x = session
