"""A private X session: Xvfb, a window manager and a D-Bus session bus on a free display.

Each session runs its own Xvfb and window manager on a free display (never
:0), launches programs under them (optionally with libfaketime), and reaches
their windows as a desktop user's requests do (see ``window.py``).

Times and time zones
--------------------
``FAKETIME`` times are local times of the launched program, so a test that
needs a known zone passes ``env={"TZ": ...}`` to ``launch``. Tests never
assert how long anything took; every wait here polls a condition until a
timeout and then raises ``TimeoutError`` naming what it waited for.
"""

from __future__ import annotations

import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import Mapping, Optional, Sequence

from .bus import SessionBus
from .process import (DEFAULT_TIMEOUT, App, faketime_library, free_display, spawn, stop_group,
                      wait_until)
from .users import as_unprivileged, unprivileged_uid
from .window import Window
from .wm import WINDOW_MANAGERS, WindowManager
from .xproto import GRAVITIES, WindowGone, WindowWatch, XConnection

_BARE_WINDOW = Path(__file__).with_name("bare_window.py")
_WAKE_PROPERTY = "_XSESSION_WAKE"

# What a launched program inherits from the caller's desktop only by accident. The folders
# of the caller's own configuration and data go too: a program in the session finds them
# under the home the session gives it.
_FOREIGN_ENV = ("XAUTHORITY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS",
                "SESSION_MANAGER", "DESKTOP_SESSION", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE",
                "XDG_SESSION_DESKTOP", "XDG_SESSION_ID", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                "XDG_STATE_HOME")


def bare_window_argv(x: int, y: int, width: int = 120, height: int = 90,
                     gravity: str = "NorthWest", title: str = "bare",
                     draw_after: Optional[float] = None) -> list[str]:
    """A command that maps a plain Xlib window asking for (x, y) with USPosition.

    ``gravity`` is its win_gravity, by name (see ``GRAVITIES``); the title is
    ASCII or Latin-1. With ``draw_after`` the window has no background and is
    first drawn (filled black) that many seconds after it is mapped. It
    ignores WM_DELETE_WINDOW, so end it with ``terminate``.
    """
    if gravity not in GRAVITIES:
        raise KeyError(f"unknown gravity {gravity!r}")
    return [sys.executable, str(_BARE_WINDOW), str(x), str(y), str(width), str(height),
            gravity, title, *([] if draw_after is None else [str(draw_after)])]


class XSession:
    """Xvfb, a window manager and a private session bus, and the programs launched there.

    ``wm`` names the manager, one of ``WINDOW_MANAGERS``: "openbox" (the
    default), "xfwm4", "mutter", "kwin_x11", "fluxbox" or "twm"; ``switch_wm``
    puts another in its place. ``xvfb_args`` are added
    to Xvfb's command line (the benchmark asks for a white root and no screen
    saver: ``("-wr", "-s", "0")``). With ``watch_paints`` (the default) a
    thread watches every top-level window for its first paint (``watch``);
    the benchmark, which watches damage itself, turns it off. Use as a context
    manager; on exit, whether or not the body raised, every launched
    program's process group is ended, then the manager, the buses and Xvfb,
    each by its process id. Works as root with no terminal and no display.
    """

    def __init__(self, width: int = 1280, height: int = 1024, depth: int = 24,
                 first_display: int = 10, timeout: float = DEFAULT_TIMEOUT,
                 wm: str = "openbox", xvfb_args: Sequence[str] = (),
                 watch_paints: bool = True):
        if wm not in WINDOW_MANAGERS:
            raise KeyError(f"unknown window manager {wm!r}; one of {sorted(WINDOW_MANAGERS)}")
        self.screen = (width, height)
        self.depth = depth
        self.first_display = first_display
        self.timeout = timeout
        self.wm: WindowManager = WINDOW_MANAGERS[wm]
        self.xvfb_args = list(xvfb_args)
        self.watch_paints = watch_paints
        self.display: Optional[int] = None
        self.folder: Optional[Path] = None
        self.xvfb: Optional[subprocess.Popen] = None
        self.wm_proc: Optional[subprocess.Popen] = None
        # Managers this session started before the present one (see ``switch_wm``).
        self._old_wm_procs: list[subprocess.Popen] = []
        self.xconn: Optional[XConnection] = None
        self.watch: Optional[WindowWatch] = None
        self.buses: dict[int, SessionBus] = {}
        # Windows whose first paint has been seen through (see Window.wait_painted).
        self.painted_windows: set[int] = set()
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
        # Readable by all, so that a program run as another user reaches its own home here.
        self.folder.chmod(0o755)
        try:
            self._start_xvfb()
            self.xconn = XConnection(f":{self.display}")
            if self.watch_paints:
                self.watch = WindowWatch(f":{self.display}")
                self.watch.start()
            self.bus()
            self._start_wm()
        except BaseException:
            self.stop()
            raise

    def stop(self) -> None:
        """End everything this session started; safe to call more than once."""
        for app in reversed(self.apps):
            stop_group(app.proc)
        self.apps.clear()
        for proc in [self.wm_proc, *self._old_wm_procs]:
            if proc is not None:
                stop_group(proc)
        self._old_wm_procs.clear()
        for bus in self.buses.values():
            bus.stop()
        self.buses.clear()
        for connection in (self.watch, self.xconn):
            if connection is not None:
                with contextlib.suppress(Exception):
                    connection.close()
        self.watch = self.xconn = None
        if self.xvfb is not None:
            stop_group(self.xvfb)
        for log in self._logs:
            log.close()
        self._logs.clear()
        if self.folder is not None:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None

    @property
    def pids(self) -> list[int]:
        """Ids of the server and window manager this session started."""
        return [p.pid for p in (self.xvfb, self.wm_proc) if p is not None]

    def bus(self, uid: Optional[int] = None) -> SessionBus:
        """The session's private D-Bus session bus for ``uid`` (this process's by default)."""
        uid = os.geteuid() if uid is None else uid
        if uid not in self.buses:
            self.buses[uid] = SessionBus(uid, self.timeout)
        return self.buses[uid]

    def user_folders(self, uid: Optional[int] = None) -> tuple[Path, Path]:
        """A home and a runtime folder of ``uid``'s own in this session (this process's user
        by default), made on first use and owned by that user."""
        uid = os.geteuid() if uid is None else uid
        base = self.folder / f"user-{uid}"
        home, runtime = base / "home", base / "runtime"
        if not base.exists():
            base.mkdir(mode=0o755)
            for folder in (home, runtime):
                folder.mkdir(mode=0o700)
                if uid != os.geteuid():
                    os.chown(folder, uid, uid)
        return home, runtime

    def _use_user_folders(self, env: dict[str, str], uid: int) -> None:
        # Fonts and toolkits keep caches and settings under HOME; each session's programs
        # read and write only what the session made, never the caller's own.
        home, runtime = self.user_folders(uid)
        env.update(HOME=str(home), XDG_CACHE_HOME=str(home / ".cache"),
                   XDG_RUNTIME_DIR=str(runtime))

    @property
    def env(self) -> dict[str, str]:
        """The environment for a program on this display, with this user's private bus.

        No XAUTHORITY: the server runs without authorisation, local only.
        Qt is pointed at X11 in case the caller's environment chose another
        platform (the unit tests use offscreen). HOME, XDG_CACHE_HOME and
        XDG_RUNTIME_DIR are folders of this session (``user_folders``).
        """
        env = dict(os.environ)
        for name in _FOREIGN_ENV:
            env.pop(name, None)
        env["DISPLAY"] = f":{self.display}"
        env["QT_QPA_PLATFORM"] = "xcb"
        self._use_user_folders(env, os.geteuid())
        if os.geteuid() in self.buses:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.buses[os.geteuid()].address
        return env

    def _log(self, name: str):
        log = open(self.folder / name, "wb")
        self._logs.append(log)
        return log

    def _spawn(self, argv: Sequence[str], log_name: str, env=None) -> subprocess.Popen:
        log = self._log(log_name)
        return spawn(argv, env=env, stdout=log, stderr=log)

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
                                "-nolisten", "tcp", "-noreset", *self.xvfb_args], log_name)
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
            # Another server holds the number: by its lock file, or by an abstract socket alone
            # (seen on a busy shared machine: "server already running" with nothing on disk).
            if not self._display_taken(n) and "already active" not in log \
                    and "server already running" not in log:
                raise RuntimeError(f"Xvfb :{n} exited with {proc.returncode}: {log}")

    def _xvfb_answers(self, n: int, proc: subprocess.Popen) -> bool:
        # Another server that won the race would answer too; only ours holds the lock.
        try:
            owner = int(Path(f"/tmp/.X{n}-lock").read_text().strip())
        except (OSError, ValueError):
            return False
        if owner != proc.pid:
            return False
        try:
            XConnection(f":{n}").close()
        except Exception:
            return False
        return True

    @staticmethod
    def _display_taken(n: int) -> bool:
        return Path(f"/tmp/.X11-unix/X{n}").exists() or Path(f"/tmp/.X{n}-lock").exists()

    def _read_log(self, name: str) -> str:
        return (self.folder / name).read_text(errors="replace").strip()

    def _start_wm(self, args: Sequence[str] = ()) -> None:
        wm = self.wm
        env = self.env
        # Keep the manager away from the user's own configuration and caches.
        for var, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache"),
                         ("XDG_DATA_HOME", "data"), ("XDG_RUNTIME_DIR", "runtime")):
            (self.folder / sub).mkdir(mode=0o700, exist_ok=True)
            env[var] = str(self.folder / sub)
        env.update(wm.env)
        if wm.own_bus:
            env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        log_name = f"{wm.name}-{len(self._old_wm_procs)}.log" if self._old_wm_procs else f"{wm.name}.log"
        # A manager taking over from another runs once it has a check window of its own. One
        # that follows a manager already gone may be given the dead one's window id again: only
        # a check window that still exists is one to tell the new one's from.
        previous = self.wm_check_window() if self._old_wm_procs else None
        if previous is not None and not self.xconn.exists(previous):
            previous = None
        self.wm_proc = self._spawn([*wm.command(self.folder), *args], log_name, env)
        proc = self.wm_proc
        if wm.ewmh:
            try:
                wait_until(lambda: proc.poll() is not None or self._wm_check_alive(previous),
                           f"{wm.name} to manage the screen", self.timeout)
            except TimeoutError:
                raise TimeoutError(f"{wm.name} did not come up: {self._read_log(log_name)}")
        if proc.poll() is not None:
            raise RuntimeError(f"{wm.name} exited with {proc.returncode}: "
                               f"{self._read_log(log_name)}")
        self._probe_wm(log_name)

    def _wm_check_alive(self, previous: Optional[int] = None) -> bool:
        # A manager that has gone may leave the root naming its check window.
        check = self.wm_check_window()
        return check is not None and check != previous and self.xconn.exists(check)

    def switch_wm(self, wm: str, args: Sequence[str] = ()) -> None:
        """Start the manager ``wm`` on this display with ``args`` added to its command, once
        the one before it has gone (ended by the caller) or to take over from it (``args``
        such as ``--replace``); returns once the new manager frames windows. The one before
        is still ended by ``stop`` if it outlives the switch."""
        if wm not in WINDOW_MANAGERS:
            raise KeyError(f"unknown window manager {wm!r}; one of {sorted(WINDOW_MANAGERS)}")
        if self.wm_proc is not None:
            self._old_wm_procs.append(self.wm_proc)
        self.wm = WINDOW_MANAGERS[wm]
        self.wm_proc = None
        self._start_wm(args)

    def _probe_wm(self, log_name: str) -> None:
        # A manager may own the screen before it handles requests: openbox sets
        # _NET_SUPPORTING_WM_CHECK before it has loaded its theme and entered its
        # event loop, and a MapRequest that arrives in between can sit unhandled
        # until some later event wakes it. So map a probe window and keep changing
        # a root property (which managers watch) until the probe is framed: from
        # then on the manager runs its loop. The probe is gone before this returns.
        probe = self.launch(bare_window_argv(0, 0, 10, 10, title="xsession-probe"),
                            name="wm-probe")
        root = self.xconn.root.id
        try:
            def framed() -> bool:
                if self.wm_proc.poll() is not None:
                    raise RuntimeError(f"{self.wm.name} exited with {self.wm_proc.returncode}: "
                                       f"{self._read_log(log_name)}")
                self.xconn.set_cardinals(root, _WAKE_PROPERTY, [1])
                for window in self.windows_of(probe.pid):
                    with contextlib.suppress(WindowGone):
                        if window.extents() is not None:
                            return True
                return False

            try:
                wait_until(framed, f"{self.wm.name} to frame a probe window", self.timeout)
            except TimeoutError as error:
                raise TimeoutError(f"{error}; {self.describe_windows(probe.pid)}; "
                                   f"{self._read_log(log_name)}") from None
        finally:
            stop_group(probe.proc)
            self.apps.remove(probe)
        self.xconn.delete_property(root, _WAKE_PROPERTY)
        wait_until(lambda: not self.run(["xdotool", "search", "--pid", str(probe.pid)],
                                        check=False).stdout.strip(),
                   "the probe window to go", self.timeout)

    def wm_check_window(self) -> Optional[int]:
        """The root's ``_NET_SUPPORTING_WM_CHECK`` window, if a manager has set it."""
        values = self.xconn.cardinals(self.xconn.root.id, "_NET_SUPPORTING_WM_CHECK")
        return values[0] if values else None

    def supported(self) -> set[str]:
        """The atoms the window manager lists in the root's ``_NET_SUPPORTED``."""
        return self.xconn.atoms(self.xconn.root.id, "_NET_SUPPORTED")

    # -- tools and programs

    def run(self, argv: Sequence[str], check: bool = True,
            timeout: Optional[float] = None) -> subprocess.CompletedProcess:
        """Run a short-lived X tool on this display and return its text output."""
        env = self.env
        env["LC_ALL"] = "C"
        return subprocess.run(list(argv), env=env, capture_output=True, text=True,
                              errors="replace", check=check, timeout=timeout or self.timeout)

    def launch(self, argv: Sequence[str], *, faketime: Optional[str | Path] = None,
               cwd: Optional[os.PathLike | str] = None,
               env: Optional[Mapping[str, str]] = None,
               unprivileged: bool = False, session_bus: bool = True,
               name: Optional[str] = None) -> App:
        """Start a program on this display in its own process group.

        ``faketime`` is a libfaketime ``FAKETIME`` value: "2026-03-01 13:30:15"
        stands still, "@2026-03-01 13:30:15" starts there and runs on; the
        monotonic clock is left real so the program's timers still fire. A
        ``Path`` names a file that holds such a value, read afresh at every
        reading of the time, so the test moves the program's time by rewriting
        it. File times are never faked (``NO_FAKE_STAT``): fontconfig would
        take the font folders for changed and rebuild its caches at every start.
        ``unprivileged`` runs it as the user without privileges (see
        ``users``: uid/gid 65534 with no supplementary groups where this is
        root), with a home and runtime folder of that user's own. The program
        gets its user's private session bus in ``DBUS_SESSION_BUS_ADDRESS``;
        with ``session_bus=False`` it gets no bus address at all, as in a
        session started without one. ``env`` is applied last and wins.
        stdout and stderr go to files in the session folder (``App.stdout()``).
        """
        uid = unprivileged_uid() if unprivileged else os.geteuid()
        child_env = self.env
        if uid != os.geteuid():
            self._use_user_folders(child_env, uid)
        child_env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        if session_bus:
            child_env["DBUS_SESSION_BUS_ADDRESS"] = self.bus(uid).address
        if faketime is not None:
            preload = str(faketime_library())
            if child_env.get("LD_PRELOAD"):
                preload += ":" + child_env["LD_PRELOAD"]
            child_env.update(LD_PRELOAD=preload, FAKETIME_DONT_FAKE_MONOTONIC="1",
                             NO_FAKE_STAT="1")
            if isinstance(faketime, Path):
                # FAKETIME, where set, would win over the file.
                child_env.pop("FAKETIME", None)
                child_env.update(FAKETIME_TIMESTAMP_FILE=str(faketime), FAKETIME_NO_CACHE="1")
            else:
                child_env["FAKETIME"] = faketime
        if env:
            child_env.update(env)
        command = as_unprivileged(argv) if unprivileged else list(argv)
        stem = f"{name or Path(argv[0]).name}-{len(self.apps)}"
        out, err = self.folder / f"{stem}.out", self.folder / f"{stem}.err"
        with open(out, "wb") as out_file, open(err, "wb") as err_file:
            proc = spawn(command, cwd=cwd, env=child_env, stdout=out_file, stderr=err_file)
        app = App(proc, command, out, err)
        self.apps.append(app)
        return app

    def windows_of(self, pid: int) -> list[Window]:
        """Visible windows whose ``_NET_WM_PID`` is ``pid``."""
        result = self.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], check=False)
        return [Window(self, int(line)) for line in result.stdout.split() if line.isdigit()]

    def find_window(self, app_or_pid: App | int, timeout: Optional[float] = None,
                    painted: bool = True) -> Window:
        """The program's visible top-level window that has a name, framed, stable and painted.

        With ``painted`` (the default) it also waits for the window's first
        paint, so that no pixel is judged before the program has drawn any.
        """
        pid = app_or_pid.pid if isinstance(app_or_pid, App) else app_or_pid
        timeout = timeout or self.timeout

        def named_window() -> Optional[Window]:
            if isinstance(app_or_pid, App) and not app_or_pid.running:
                raise RuntimeError(f"{app_or_pid.argv} exited with {app_or_pid.poll()} "
                                   f"before showing a window: {app_or_pid.stderr()}")
            for window in self.windows_of(pid):
                with contextlib.suppress(WindowGone):
                    if window.has_name():
                        return window
            return None

        try:
            window = wait_until(named_window, f"a window of pid {pid}", timeout)
        except TimeoutError as error:
            raise TimeoutError(f"{error}; {self.describe_windows(pid)}") from None
        window.settle(timeout=timeout)
        if painted:
            window.wait_painted(timeout)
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
                             f"viewable {window.viewable()}, extents {window.extents()}, "
                             f"painted {window.painted() if self.watch else 'not watched'}")
            except WindowGone as error:
                lines.append(f"{window!r}: {error}")
        return "windows of the pid: " + "; ".join(lines)
