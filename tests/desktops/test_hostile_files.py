"""Unusual files, hostile properties and half-answering displays, each a row run against the
real clock from outside.

Each row sets up one situation in which the clock could lose what it keeps or what it shows, or
hang: an executable that is its own placement file (named .ini, renamed to one while it runs,
a link or a hard link to it under the placement name), a FIFO where the numerals' font file
belongs, /etc/localtime made a FIFO under the running clock, a root window property that names
a command for an accessibility bus, a display that answers the clock's first connection and not
Qt's, and a display that stops reading what the clock writes. What the row judges is what a
user would see: the executable's bytes after the start and after the close, the window shown
and its hands moving, the process's status, its one line on stderr.

Files of the system (/etc, the font) are changed only in a private mount namespace, inside a
user namespace of its own where the suite is not root, as the zone tests do.

Run from tests/desktops: TOKEI_CLOCK=../../build/src/tokei-clock PYTHONPATH=..
/usr/bin/python3 -m unittest -v test_hostile_files
"""

from __future__ import annotations

import contextlib
import hashlib
import os
import re
import selectors
import shlex
import signal
import socket
import subprocess
import threading
import stat
import unittest
import urllib.parse
from pathlib import Path
from typing import Optional

from Xlib import Xatom

from clockbase import (EXE_NAME, TIMEOUT, Face, angle_between, hand_direction,
                       placement_bytes)
from clockbase.sessions import (OwnSessionRowsTestCase, bare_env, desktop_env, one_line,
                                overlay_folders)
from xsession import (Image, clock_binary, copy_executable, listen_as_display,
                      group_members, private_mounts, stop_group, wait_until)
from xsession.process import spawn

STORED = placement_bytes(150, 120, 260, 220)
FONT_FILE = Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
ZONEINFO = Path("/usr/share/zoneinfo")


def digest(path: Path) -> str:
    return hashlib.sha256(path.read_bytes()).hexdigest()


class ProxyDisplay:
    """An X display that passes connections on to a real server, as far as a row lets it.

    It listens on the abstract socket of a free display number, where X clients on Linux look
    first. The first ``forwarded`` connections (all, when None) are passed on to the server of
    display ``server``; later ones are accepted and never answered. ``stop_reading`` makes it
    stop reading what its clients write, as a peer that has gone half away: a client's next
    write to it fails (EPIPE), while its reads still wait.
    """

    def __init__(self, server: int, forwarded: Optional[int] = None) -> None:
        self.server = server
        self.forwarded = forwarded
        self.listener, self.number = listen_as_display(960)
        self.accepted = 0
        self.sockets: list[socket.socket] = []
        self.clients: list[socket.socket] = []
        self._cut = threading.Event()
        self._cut_done = threading.Event()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    @property
    def name(self) -> str:
        return f":{self.number}"

    def _run(self) -> None:
        selector = selectors.DefaultSelector()
        selector.register(self.listener, selectors.EVENT_READ, None)
        while not self._stop.is_set():
            if self._cut.is_set() and not self._cut_done.is_set():
                for client in self.clients:
                    with contextlib.suppress(OSError):
                        client.shutdown(socket.SHUT_RD)
                for key in list(selector.get_map().values()):
                    if key.fileobj is not self.listener:
                        selector.unregister(key.fileobj)
                self._cut_done.set()
            for key, _events in selector.select(0.05):
                if key.fileobj is self.listener:
                    client, _address = self.listener.accept()
                    self.accepted += 1
                    self.sockets.append(client)
                    if self.forwarded is not None and self.accepted > self.forwarded:
                        continue  # accepted, never answered
                    upstream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    upstream.connect(f"/tmp/.X11-unix/X{self.server}")
                    self.sockets.append(upstream)
                    self.clients.append(client)
                    if not self._cut.is_set():
                        selector.register(client, selectors.EVENT_READ, upstream)
                        selector.register(upstream, selectors.EVENT_READ, client)
                    continue
                source, partner = key.fileobj, key.data
                try:
                    data = source.recv(65536)
                    if data:
                        partner.sendall(data)
                        continue
                except OSError:
                    pass
                # One side ended: so does the other.
                for end in (source, partner):
                    with contextlib.suppress(KeyError, ValueError):
                        selector.unregister(end)
                    with contextlib.suppress(OSError):
                        end.shutdown(socket.SHUT_RDWR)
        selector.close()

    def wait_for_connections(self, count: int, proc: subprocess.Popen) -> None:
        def connected() -> bool:
            if proc.poll() is not None:
                raise AssertionError(f"the clock ended with {proc.returncode} before it had "
                                     f"made {count} connections")
            return self.accepted >= count

        wait_until(connected, f"{count} connections to {self.name}", TIMEOUT)

    def stop_reading(self) -> None:
        self._cut.set()
        wait_until(self._cut_done.is_set, "the proxy to stop reading", TIMEOUT)

    def close(self) -> None:
        self._stop.set()
        self._thread.join(TIMEOUT)
        for end in self.sockets:
            end.close()
        self.listener.close()


class HostileFilesTest(OwnSessionRowsTestCase):
    """Each fault is a row: the situation made for the real clock, and what it must do."""

    def closed_politely(self, app, window) -> None:
        window.close()
        try:
            status = app.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail("the clock did not end after a polite close")
        self.assertEqual(status, 0, app.stderr())

    def second_hand_moves(self, window) -> None:
        """The second hand points somewhere else a little later: the clock still ticks."""
        def second_hand() -> Optional[list[float]]:
            # The face as the window is now: a late resize moves its centre.
            client = window.client_rect()
            image = Image.load(window.screenshot(self.x.folder / "ticks.png", timeout=TIMEOUT))
            found, score = hand_direction(image, Face(client.width, client.height), "second")
            # A list: a direction of 0 degrees is a real answer.
            return [found] if score >= 0.8 else None

        try:
            (first,) = wait_until(second_hand, "the second hand on the face", TIMEOUT)
        except TimeoutError as error:
            self.fail(f"the clock shows no second hand: {error}")

        def moved() -> bool:
            now = second_hand()
            return bool(now) and abs(angle_between(now[0], first)) > 3

        try:
            wait_until(moved, "the second hand to move", TIMEOUT)
        except TimeoutError:
            self.fail(f"the second hand stays at {first:.1f} deg: the clock no longer ticks")

    # -- the executable is its own placement file

    def own_placement_file(self, folder: Path, exe: Path, after_start=None) -> None:
        """The clock at ``exe`` starts, shows, closes with 0, and its bytes never change."""
        before = digest(exe)
        with self.session():
            app = self.launch([str(exe)], cwd=folder, name=exe.name, env=desktop_env(folder))
            window = self.x.find_window(app, timeout=TIMEOUT)
            running = after_start() if after_start else exe
            self.assertEqual(digest(running), before, "the start-up wrote over the executable")
            self.closed_politely(app, window)
        self.assertEqual(digest(running), before, "the close wrote over the executable")
        self.assertTrue(os.access(running, os.X_OK))

    def row_named_ini(self, folder: Path) -> None:
        exe = copy_executable(clock_binary(), folder, "clock.ini")
        self.own_placement_file(folder, exe)
        self.assertEqual(os.listdir(folder), ["clock.ini"])

    def row_renamed_to_ini(self, folder: Path) -> None:
        exe, _ini = self.install(folder)
        renamed = folder / "tokei.ini"

        def rename() -> Path:
            exe.rename(renamed)
            return renamed

        self.own_placement_file(folder, exe, after_start=rename)

    def row_link_named_after_it(self, folder: Path) -> None:
        exe, ini = self.install(folder)
        ini.symlink_to(exe.name)
        self.own_placement_file(folder, exe)
        self.assertTrue(ini.is_symlink(), "the link was replaced")

    def row_hard_link_named_after_it(self, folder: Path) -> None:
        exe, ini = self.install(folder)
        os.link(exe, ini)
        self.own_placement_file(folder, exe)
        self.assertEqual(ini.stat().st_ino, exe.stat().st_ino, "the hard link was replaced")

    # -- FIFOs where files belong

    def row_font_file_a_fifo(self, folder: Path) -> None:
        fifo = folder / "font"
        os.mkfifo(fifo)
        exe, ini = self.install(folder, STORED)
        script = f"mount --bind {shlex.quote(str(fifo))} {shlex.quote(str(FONT_FILE))} && exec \"$0\""
        with self.session():
            app = self.launch(private_mounts(["sh", "-c", script, str(exe)]), cwd=folder,
                              name=EXE_NAME, env=desktop_env(folder))
            try:
                window = self.x.find_window(app, timeout=TIMEOUT)
            except TimeoutError:
                self.fail("no window: the start-up is held by the FIFO where the font belongs")
            self.second_hand_moves(window)
            self.closed_politely(app, window)

    def row_localtime_made_a_fifo(self, folder: Path) -> None:
        upper, work = overlay_folders(self, folder)
        trigger = folder / "trigger"
        os.mkfifo(trigger)
        options = shlex.quote(f"lowerdir=/etc,upperdir={upper},workdir={work}")
        # A shell left behind in the namespace puts a FIFO in the zone's place on the trigger.
        script = (f"mount -t overlay overlay -o {options} /etc "
                  f"&& ln -sfn {shlex.quote(str(ZONEINFO / 'Etc/UTC'))} /etc/localtime "
                  f"&& {{ (read line < {shlex.quote(str(trigger))}; rm /etc/localtime "
                  f"&& mkfifo /etc/localtime) & exec \"$0\"; }}")
        exe, _ini = self.install(folder, STORED)
        with self.session():
            app = self.launch(["env", "-u", "TZ", *private_mounts(["sh", "-c", script, str(exe)])],
                              cwd=folder, name=EXE_NAME, env=desktop_env(folder))
            window = self.x.find_window(app, timeout=TIMEOUT)
            trigger.write_text("now\n")
            # The FIFO is made in the overlay's upper folder; the clock hears of it at once, and
            # reads the zone at its next tick. Its hands must go on.
            wait_until(lambda: stat.S_ISFIFO(os.lstat(upper / "localtime").st_mode)
                       if (upper / "localtime").exists() or (upper / "localtime").is_symlink()
                       else False, "the FIFO in the zone's place", TIMEOUT)
            self.second_hand_moves(window)
            self.closed_politely(app, window)

    # -- the display

    def row_command_as_accessibility_bus(self, folder: Path) -> None:
        marker = folder / "command-ran"
        address = ("unixexec:path=/bin/sh,argv0=sh,argv1=-c,argv2="
                   + urllib.parse.quote(f"touch {marker}", safe="/-_.*"))
        with self.session() as x:
            x.xconn.root.change_property(x.xconn.display.intern_atom("AT_SPI_BUS"), Xatom.STRING,
                                         8, address.encode())
            x.xconn.display.sync()
            exe, ini = self.install(folder, STORED)
            # A session bus is there, as in any desktop session.
            app = self.launch([str(exe)], cwd=folder, name=EXE_NAME, env=desktop_env(folder))
            window = self.x.find_window(app, timeout=TIMEOUT)
            self.closed_politely(app, window)
            wait_until(lambda: not group_members(app.pid), "the clock's process group to end",
                       TIMEOUT)
            stderr = app.stderr()
        self.assertFalse(marker.exists(), "the clock ran the command named on the root window")
        self.assertIn("accessibility", one_line(self, stderr))

    def row_qt_connection_stalls(self, folder: Path) -> None:
        with self.session() as x, contextlib.ExitStack() as stack:
            # The clock's own first look at the display is answered; Qt's connection is not.
            proxy = ProxyDisplay(x.display, forwarded=1)
            stack.callback(proxy.close)
            exe = copy_executable(clock_binary(), folder, EXE_NAME)
            err_path = folder.parent / f"{folder.name}.err"
            with open(err_path, "wb") as err:
                proc = spawn([str(exe)], env=bare_env(folder, DISPLAY=proxy.name,
                                                      DBUS_SESSION_BUS_ADDRESS="disabled:"),
                             cwd=folder, stdout=subprocess.DEVNULL, stderr=err)
            stack.callback(stop_group, proc)
            proxy.wait_for_connections(2, proc)
            proc.send_signal(signal.SIGTERM)
            try:
                status = proc.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                self.fail("one SIGTERM did not end the clock while Qt waited on its display")
        self.assertEqual(status, -signal.SIGTERM, err_path.read_text(errors="replace"))
        self.assertEqual(os.listdir(folder), [EXE_NAME])

    def row_display_stops_reading(self, folder: Path) -> None:
        with self.session() as x, contextlib.ExitStack() as stack:
            proxy = ProxyDisplay(x.display)
            stack.callback(proxy.close)
            exe, ini = self.install(folder, STORED)
            app = self.launch([str(exe)], cwd=folder, name=EXE_NAME,
                              env={**desktop_env(folder), "DISPLAY": proxy.name})
            self.x.find_window(app, timeout=TIMEOUT)
            stamp = ini.stat().st_mtime_ns, ini.stat().st_ino
            # The clock's next repaint is written to a display that no longer reads.
            proxy.stop_reading()
            try:
                status = app.wait(TIMEOUT)
            except subprocess.TimeoutExpired:
                self.fail("the clock outlived a display that stopped reading")
            stderr = app.stderr()
        self.assertEqual(status, 1, f"status {status} (SIGPIPE is {-signal.SIGPIPE}); "
                                    f"stderr: {stderr!r}")
        self.assertIn(f'"{proxy.name}"', one_line(self, stderr))
        self.assertEqual(ini.read_bytes(), STORED)
        self.assertEqual((ini.stat().st_mtime_ns, ini.stat().st_ino), stamp,
                         "the placement file was written")

    ROWS = [
        ("an executable named clock.ini", row_named_ini),
        ("the executable renamed to tokei.ini while it runs", row_renamed_to_ini),
        ("tokei-clock.ini a link to the executable", row_link_named_after_it),
        ("tokei-clock.ini a hard link to the executable", row_hard_link_named_after_it),
        ("a FIFO where the numerals' font file belongs", row_font_file_a_fifo),
        ("/etc/localtime made a FIFO while the clock runs", row_localtime_made_a_fifo),
        ("a unixexec: accessibility bus on the root window", row_command_as_accessibility_bus),
        ("a display that answers the first connection and stalls Qt's, then one SIGTERM",
         row_qt_connection_stalls),
        ("a display that stops reading what the clock writes", row_display_stops_reading),
    ]

    def test_each_fault(self):
        only = os.environ.get("TOKEI_ROWS")
        for label, row in self.ROWS:
            if only and not re.search(only, label):
                continue
            with self.subTest(label):
                row(self, self.folder(label))


if __name__ == "__main__":
    unittest.main()
