"""The edges of a desktop session, each a row run against the real clock.

A session has edges that ordinary runs never meet: the X server goes away at
logout or when an ``ssh -X`` ends, a Wayland compositor dies, a script starts
the clock with signals ignored, a display accepts connections and never
answers, another X client records a bus that is not a bus, the environment
holds names with control characters in them. At each the clock must neither
crash nor hang nor start anything, and must save nothing: only the user's
closing of the window saves.

Every row starts the clock afresh, in a session of its own where it needs one,
and judges what the real program did: its status, its one line on stderr, its
placement file byte by byte, what it left running.

``SanitizedShutdownTest`` ends the clock in the orderly ways (a polite close
after a resize, SIGTERM) and expects nothing on stderr: in the sanitizer build
that is where AddressSanitizer and UBSan would report.

Run from tests/desktops: TOKEI_CLOCK=../../build/src/tokei-clock PYTHONPATH=..
/usr/bin/python3 -m unittest -v test_session_edges
"""

from __future__ import annotations

import contextlib
import os
import pwd
import re
import signal
import socket
import subprocess
import unittest
import urllib.parse
from pathlib import Path
from typing import Callable, Optional, Sequence

from Xlib import X, Xatom

from clockbase import CAPTION, EXE_NAME, INI_NAME, TIMEOUT, ClockTestCase, placement_bytes
from clockbase.sessions import (OwnSessionRowsTestCase, bare_env, desktop_env, one_line,
                                sanitizer_env)
from xsession.bus import machine_id
from xsession import (XSession, clock_binary, copy_executable, free_display, give_to_unprivileged,
                      group_members, listen_as_display, pid_alive, stop_group, wait_until)
from xsession.process import spawn
from xsession.sway import SwaySession

STORED = placement_bytes(150, 120, 260, 220)

def ignored_signals(pid: int) -> set[int]:
    """The signals a process ignores, read from /proc."""
    status = Path(f"/proc/{pid}/status").read_text()
    mask = int(re.search(r"^SigIgn:\s*([0-9a-f]+)$", status, re.M).group(1), 16)
    return {number for number in range(1, 65) if mask & (1 << (number - 1))}


def children(pid: int) -> list[int]:
    try:
        return [int(p) for p in Path(f"/proc/{pid}/task/{pid}/children").read_text().split()]
    except OSError:
        return []


class SilentDisplay:
    """An X display that accepts connections and never answers.

    It listens where X clients look first on Linux, the abstract socket of
    display ``:n``, on a number no server holds; nothing is left on disk.
    """

    def __init__(self) -> None:
        self.listener, self.number = listen_as_display(940)
        self.listener.settimeout(0.1)
        self.accepted: list[socket.socket] = []

    @property
    def name(self) -> str:
        return f":{self.number}"

    def wait_for_client(self, proc: subprocess.Popen) -> None:
        """Until a client has connected (and so waits for the server's answer)."""
        def connected() -> bool:
            if proc.poll() is not None:
                raise AssertionError(f"the clock ended with {proc.returncode} before it "
                                     f"connected")
            with contextlib.suppress(socket.timeout):
                self.accepted.append(self.listener.accept()[0])
            return bool(self.accepted)

        wait_until(connected, f"the clock to connect to {self.name}", TIMEOUT)

    def close(self) -> None:
        for connection in self.accepted:
            connection.close()
        self.listener.close()


class SessionEdgesTest(OwnSessionRowsTestCase):
    """Each edge of a session is a row: the real clock there, and what it must do."""


    def assert_untouched(self, ini: Path, before: bytes, stamp: tuple[int, int]) -> None:
        """Nothing was written: the file holds what it held, not even rewritten alike."""
        self.assertEqual(ini.read_bytes(), before, "the placement file changed")
        self.assertEqual((ini.stat().st_mtime_ns, ini.stat().st_ino), stamp,
                         "the placement file was written")

    # -- the rows

    def row_x_server_killed(self, folder: Path) -> None:
        with self.session() as x:
            exe, ini = self.install(folder, STORED)
            app, _window = self.start_exe(exe, env=desktop_env(folder))
            stamp = ini.stat().st_mtime_ns, ini.stat().st_ino
            stop_group(x.xvfb)
            try:
                status = app.wait(TIMEOUT)
            except subprocess.TimeoutExpired:
                self.fail("the clock outlived its X server")
            stderr = app.stderr()
        self.assertEqual(status, 1, f"status {status}; stderr: {stderr!r}")
        self.assertIn(f'":{x.display}"', one_line(self, stderr))
        self.assert_untouched(ini, STORED, stamp)
        self.assertEqual(sorted(os.listdir(folder)), [EXE_NAME, INI_NAME])

    def row_sway_killed(self, folder: Path) -> None:
        sway = SwaySession(timeout=TIMEOUT)
        self.addCleanup(sway.stop)
        sway.start()
        folder.chmod(0o755)
        give_to_unprivileged(folder)
        exe = copy_executable(clock_binary(), folder, EXE_NAME)
        ini = folder / INI_NAME
        ini.write_bytes(STORED)
        give_to_unprivileged(ini)
        err_path = self.tmp / "sway-clock.err"
        with open(err_path, "wb") as err:
            proc = sway.launch([str(exe)], cwd=folder, env=sanitizer_env(), stderr=err)
        self.addCleanup(stop_group, proc)

        def shown() -> bool:
            if proc.poll() is not None:
                raise AssertionError(f"the clock exited with {proc.returncode}: "
                                     f"{err_path.read_text(errors='replace')}")
            view = sway.view_of(proc.pid)
            return bool(view and view.get("visible") and view.get("name") == CAPTION)

        wait_until(shown, "the clock's window in sway's tree", TIMEOUT)
        stamp = ini.stat().st_mtime_ns, ini.stat().st_ino
        display = sway.wayland_display
        os.kill(sway.proc.pid, signal.SIGKILL)
        try:
            status = proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail("the clock outlived its compositor")
        stderr = err_path.read_text(errors="replace")
        self.assertEqual(status, 1, f"status {status}; stderr: {stderr!r}")
        self.assertIn(f'"{display}"', one_line(self, stderr))
        self.assert_untouched(ini, STORED, stamp)

    def inherited_ignore(self, folder: Path, sig: signal.Signals,
                         wrap: Callable[[Path], Sequence[str]],
                         clock_pid: Callable[[int], Optional[int]]) -> None:
        """Started with ``sig`` ignored, the clock keeps ignoring it and closes as usual."""
        with self.session() as x:
            exe, ini = self.install(folder, STORED)
            app = self.launch(wrap(exe), cwd=folder, name=EXE_NAME, env=desktop_env(folder))
            pid = wait_until(lambda: clock_pid(app.pid), "the clock's process", TIMEOUT)
            window = x.find_window(pid, timeout=TIMEOUT)
            self.assertIn(sig, ignored_signals(pid), "the inherited SIG_IGN was replaced")
            # Moved, so that the save at the close differs from the start-up rewrite.
            moved = window.move_frame_to(300, 260, timeout=TIMEOUT)
            os.kill(pid, sig)
            at_close = self.close_clock(app, window)
        self.assertEqual(at_close.frame, moved.frame)
        self.assertEqual(ini.read_bytes(), placement_bytes(*moved.frame.position,
                                                           *moved.frame.size),
                         "the close did not save: the signal had ended the clock")

    def row_nohup(self, folder: Path) -> None:
        self.inherited_ignore(folder, signal.SIGHUP, lambda exe: ["nohup", str(exe)],
                              lambda pid: pid)

    def row_background_job(self, folder: Path) -> None:
        # A non-interactive shell starts a background job with SIGINT ignored.
        self.inherited_ignore(folder, signal.SIGINT,
                              lambda exe: ["/bin/sh", "-c", '"$0" & wait $!', str(exe)],
                              lambda pid: next(iter(children(pid)), None))

    def row_second_signal(self, folder: Path) -> None:
        with self.session():
            exe, ini = self.install(folder, STORED)
            app, window = self.start_exe(exe, env=desktop_env(folder))
            window.move_frame_to(300, 260, timeout=TIMEOUT)
            stamp = ini.stat().st_mtime_ns, ini.stat().st_ino
            # Stopped, the clock gets both at once when it goes on: the second comes while the
            # first one's orderly end has not begun.
            os.kill(app.pid, signal.SIGSTOP)
            os.kill(app.pid, signal.SIGTERM)
            os.kill(app.pid, signal.SIGINT)
            os.kill(app.pid, signal.SIGCONT)
            status = app.wait(TIMEOUT)
        self.assertIn(status, (-signal.SIGTERM, -signal.SIGINT),
                      "two signals did not end the clock as the second one does by default")
        self.assert_untouched(ini, STORED, stamp)

    def silent_display_then_sigterm(self, folder: Path, **extra: str) -> None:
        display = SilentDisplay()
        self.addCleanup(display.close)
        exe = copy_executable(clock_binary(), folder, EXE_NAME)
        err_path = folder.parent / f"{folder.name}.err"
        with open(err_path, "wb") as err:
            proc = spawn([str(exe)], env=bare_env(folder, DISPLAY=display.name, **extra),
                         cwd=folder, stdout=subprocess.DEVNULL, stderr=err)
        self.addCleanup(stop_group, proc)
        display.wait_for_client(proc)
        proc.send_signal(signal.SIGTERM)
        try:
            status = proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail("SIGTERM did not end a start-up waiting on a silent display")
        self.assertEqual(status, -signal.SIGTERM, err_path.read_text(errors="replace"))
        self.assertEqual(os.listdir(folder), [EXE_NAME])

    def row_silent_display_no_bus(self, folder: Path) -> None:
        # No bus named: start-up first looks for one recorded on the display.
        self.silent_display_then_sigterm(folder)

    def row_silent_display_with_bus(self, folder: Path) -> None:
        self.silent_display_then_sigterm(folder, DBUS_SESSION_BUS_ADDRESS="disabled:")

    def autolaunched_bus(self, x: XSession) -> int:
        """The window through which dbus-launch registered this user's bus; 0 for none."""
        user = pwd.getpwuid(os.getuid()).pw_name
        atom = x.xconn.display.intern_atom(f"_DBUS_SESSION_BUS_SELECTION_{user}_{machine_id()}")
        owner = x.xconn.display.get_selection_owner(atom)
        return getattr(owner, "id", owner)

    def end_autolaunched_bus(self, x: XSession, owner: int) -> None:
        """SIGTERM the daemon a failing row autolaunched; its launcher ends with the display."""
        pids = x.xconn.cardinals(owner, "_DBUS_SESSION_BUS_PID") or []
        for pid in pids:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGTERM)
            wait_until(lambda: not pid_alive(pid), f"the autolaunched bus {pid} to end",
                       TIMEOUT)

    def row_symlinked_bus(self, folder: Path) -> None:
        with self.session() as x:
            self.assertEqual(self.autolaunched_bus(x), 0)
            env = desktop_env(folder)
            # A link to a real bus socket of the user's own: still not the user's bus.
            (Path(env["XDG_RUNTIME_DIR"]) / "bus").symlink_to(x.bus().socket)
            exe, _ini = self.install(folder, STORED)
            app = self.launch([str(exe)], cwd=folder, session_bus=False, name=EXE_NAME,
                              env=env)
            window = x.find_window(app, timeout=TIMEOUT)
            self.close_clock(app, window)
            owner = self.autolaunched_bus(x)
            if owner:
                self.end_autolaunched_bus(x, owner)
            self.assertEqual(owner, 0, "a bus was started for the clock and left running")

    def row_unixexec_on_the_display(self, folder: Path) -> None:
        marker = folder / "command-ran"
        address = ("unixexec:path=/bin/sh,argv0=sh,argv1=-c,argv2="
                   + urllib.parse.quote(f"touch {marker}", safe="/-_.*"))
        with self.session() as x:
            # Another client of the display records that address as this user's bus.
            display = x.xconn.display
            user = pwd.getpwuid(os.getuid()).pw_name
            recorder = x.xconn.root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
            recorder.change_property(display.intern_atom("_DBUS_SESSION_BUS_ADDRESS"),
                                     Xatom.STRING, 8, address.encode())
            recorder.set_selection_owner(
                display.intern_atom(f"_DBUS_SESSION_BUS_SELECTION_{user}_{machine_id()}"),
                X.CurrentTime)
            display.sync()
            exe, _ini = self.install(folder, STORED)
            app = self.launch([str(exe)], cwd=folder, session_bus=False, name=EXE_NAME,
                              env=desktop_env(folder))
            window = x.find_window(app, timeout=TIMEOUT)
            self.close_clock(app, window)
            # Whatever the clock started stays in its process group until it has run.
            wait_until(lambda: not group_members(app.pid), "the clock's process group to end",
                       TIMEOUT)
        self.assertFalse(marker.exists(), "the clock ran the command recorded on the display")

    def row_newline_in_display(self, folder: Path) -> None:
        nobody_there = f":{free_display(start=900)}"
        exe = copy_executable(clock_binary(), folder, EXE_NAME)
        result = subprocess.run([str(exe)], cwd=folder, capture_output=True, text=True,
                                errors="replace", timeout=TIMEOUT,
                                env=bare_env(folder, DISPLAY=f"{nobody_there}\nFAKE: second line",
                                             DBUS_SESSION_BUS_ADDRESS="disabled:"))
        self.assertEqual(result.returncode, 1, result.stderr)
        line = one_line(self, result.stderr)
        self.assertIn(f'"{nobody_there}\\nFAKE: second line"', line)
        self.assertEqual(os.listdir(folder), [EXE_NAME])

    ROWS = [
        ("the X server killed", row_x_server_killed),
        ("sway killed under a native Wayland clock", row_sway_killed),
        ("nohup, then SIGHUP", row_nohup),
        ("a background job's ignored SIGINT", row_background_job),
        ("a second termination signal", row_second_signal),
        ("a display that never answers, no bus named, then SIGTERM", row_silent_display_no_bus),
        ("a display that never answers, a bus named, then SIGTERM", row_silent_display_with_bus),
        ("a symlinked $XDG_RUNTIME_DIR/bus", row_symlinked_bus),
        ("a unixexec: bus recorded on the display", row_unixexec_on_the_display),
        ("a newline in DISPLAY", row_newline_in_display),
    ]

    def test_each_edge(self):
        for label, row in self.ROWS:
            with self.subTest(label):
                row(self, self.folder(label))


class SanitizedShutdownTest(ClockTestCase):
    """The orderly ends, with nothing said on stderr: a close after a resize, and SIGTERM."""

    def folder(self) -> Path:
        path = self.tmp / "clock"
        path.mkdir(exist_ok=True)
        return path

    def test_resize_then_close(self):
        app, window, ini = self.start_clock(self.folder(), ini=STORED, env=desktop_env(self.folder()))
        window.resize(330, 290, timeout=TIMEOUT)
        at_close = self.close_clock(app, window)
        self.assertEqual(ini.read_bytes(), placement_bytes(*at_close.frame.position,
                                                           *at_close.frame.size))
        self.assertEqual(app.stderr(), "")

    def test_sigterm(self):
        app, _window, ini = self.start_clock(self.folder(), ini=STORED, env=desktop_env(self.folder()))
        app.proc.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait(TIMEOUT), 0, app.stderr())
        self.assertEqual(ini.read_bytes(), STORED)
        self.assertEqual(app.stderr(), "")


if __name__ == "__main__":
    unittest.main()
