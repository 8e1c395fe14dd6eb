"""The clock's D-Bus session bus, for an ordinary user (uid 65534, no writable home).

Qt's accessibility bridge asks the session bus for the accessibility bus while the clock starts.
With no bus in the environment, libdbus would start one through dbus-launch (dbus-x11), which
for a user without a writable home keeps the window black for seconds. The clock must start as
quickly as usual whatever is there, and still use a bus that exists, wherever it is found: in
its environment, at ``$XDG_RUNTIME_DIR/bus``, or registered on the X display by an earlier
autolaunch. "Uses it" is read from the bus itself: a connection whose process is the clock.
"""

from __future__ import annotations

import os
import re
import signal
import subprocess
import time
import unittest
from pathlib import Path

from clockface import TIMEOUT, ClockTestCase
from xsession import NOBODY, App, pid_alive, wait_until
from xsession.bus import SessionBus

AS_NOBODY = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]
# A first paint later than this is a stall a user sees; the usual one takes about 0.1 s.
FIRST_PAINT_LIMIT = 1.0


def machine_id() -> str:
    """The machine id D-Bus names registrations by, read where libdbus reads it."""
    for path in ("/var/lib/dbus/machine-id", "/etc/machine-id"):
        try:
            text = Path(path).read_text().strip()
        except OSError:
            continue
        if re.fullmatch(r"[0-9a-f]{32}", text):
            return text
    raise FileNotFoundError("no D-Bus machine id (the dbus package writes one)")


def bus_call(address: str, method: str, *args: str) -> subprocess.CompletedProcess:
    """A call to the bus daemon itself, made as uid 65534 (the bus's owner)."""
    return subprocess.run([*AS_NOBODY, "dbus-send", "--session", "--print-reply",
                           "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                           f"org.freedesktop.DBus.{method}", *args],
                          env={**os.environ, "DBUS_SESSION_BUS_ADDRESS": address},
                          capture_output=True, text=True, timeout=TIMEOUT)


def connected_pids(address: str) -> set[int]:
    """The processes connected to the bus at ``address``."""
    names = re.findall(r'string "(:[0-9.]+)"', bus_call(address, "ListNames").stdout)
    pids = set()
    for name in names:
        reply = bus_call(address, "GetConnectionUnixProcessID", f"string:{name}")
        found = re.search(r"uint32 (\d+)", reply.stdout)
        if found:
            pids.add(int(found.group(1)))
    return pids


class BusTestCase(ClockTestCase):
    """Starting the clock as an ordinary user and timing its first paint."""

    def start_timed(self, **options) -> tuple[App, float]:
        """Start the clock as uid 65534 with no writable home; it and its first-paint delay."""
        exe, _ini = self.install(self.tmp)
        env = {"HOME": "/nonexistent", **options.pop("env", {})}
        began = time.monotonic()
        app = self.launch([str(exe)], cwd=self.tmp, as_nobody=True, env=env,
                          name="tokei-clock", **options)
        window = self.x.find_window(app, timeout=TIMEOUT)
        painted = self.x.watch.first_damage(window.id)
        self.assertIsNotNone(painted)
        return app, painted - began

    def autolaunch_selection_owner(self) -> int:
        """The window through which dbus-launch registers uid 65534's bus on this display."""
        display = self.x.xconn.display
        atom = display.intern_atom(f"_DBUS_SESSION_BUS_SELECTION_nobody_{machine_id()}")
        owner = display.get_selection_owner(atom)
        # python3-xlib answers None (the X constant 0) as a plain int.
        return getattr(owner, "id", owner)

    def assertPaintedSoon(self, delay: float, case: str) -> None:
        self.assertLess(delay, FIRST_PAINT_LIMIT, f"{case}: first paint {delay:.2f} s after "
                        f"the start")



class SessionBusTest(BusTestCase):
    """First paint as quick as usual with or without a bus; an existing bus is used."""

    def test_no_bus_anywhere_no_stall_and_none_started(self):
        self.assertEqual(self.autolaunch_selection_owner(), 0)
        app, delay = self.start_timed(session_bus=False)
        self.assertPaintedSoon(delay, "no bus")
        self.assertEqual(self.autolaunch_selection_owner(), 0,
                         "a bus was autolaunched and registered on the display")
        self.assertTrue(app.running, app.stderr())

    def test_bus_in_the_environment_is_used(self):
        address = self.x.bus(NOBODY).address
        app, delay = self.start_timed(session_bus=True)
        self.assertPaintedSoon(delay, "DBUS_SESSION_BUS_ADDRESS")
        self.assertIn(app.pid, connected_pids(address))

    def test_bus_in_the_runtime_folder_is_used(self):
        # SessionBus listens on <its folder>/bus, owned by the user: a user bus's layout.
        bus = SessionBus(NOBODY, TIMEOUT)
        self.addCleanup(bus.stop)
        app, delay = self.start_timed(session_bus=False,
                                      env={"XDG_RUNTIME_DIR": str(bus.folder)})
        self.assertPaintedSoon(delay, "$XDG_RUNTIME_DIR/bus")
        self.assertIn(app.pid, connected_pids(bus.address))


class RegisteredBusTest(BusTestCase):
    """A bus that dbus-launch autolaunched earlier for this user on this display is used.

    A class, and so an X session, of its own: the registration lasts as long as the display.
    """

    def test_bus_registered_on_the_display_is_used(self):
        home = self.tmp / "home"
        home.mkdir()
        os.chown(home, NOBODY, NOBODY)
        env = {**self.x.env, "HOME": str(home)}
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        # To a file: the launcher's watcher, left running, would hold a pipe open.
        out = self.tmp / "dbus-launch.out"
        with open(out, "wb") as stdout:
            subprocess.run([*AS_NOBODY, "dbus-launch", "--autolaunch", machine_id(),
                            "--sh-syntax"], env=env, stdout=stdout, stderr=subprocess.DEVNULL,
                           stdin=subprocess.DEVNULL, timeout=TIMEOUT, check=True)
        launched = out.read_text()
        address = re.search(r"DBUS_SESSION_BUS_ADDRESS='([^']+)'", launched).group(1)
        bus_pid = int(re.search(r"DBUS_SESSION_BUS_PID=(\d+)", launched).group(1))
        # The bus left the launcher's process group; its watcher ends with the display.
        self.addCleanup(end_process, bus_pid)
        self.assertNotEqual(self.autolaunch_selection_owner(), 0)
        app, delay = self.start_timed(session_bus=False)
        self.assertPaintedSoon(delay, "bus registered on the display")
        self.assertIn(app.pid, connected_pids(address))


def end_process(pid: int) -> None:
    """SIGTERM a process by id and wait until it has ended."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    wait_until(lambda: not pid_alive(pid), f"process {pid} to end", TIMEOUT)


if __name__ == "__main__":
    unittest.main()
