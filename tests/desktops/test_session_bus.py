"""The clock's D-Bus session bus, for a user without privileges and without a writable home.

Qt's accessibility bridge asks the session bus for the accessibility bus while the clock starts.
With no bus in the environment, libdbus would start one through dbus-launch (dbus-x11), which
for a user without a writable home keeps the window black for seconds. The clock must start no
bus of its own, and still use a bus that exists, wherever it is found: in its environment, at
``$XDG_RUNTIME_DIR/bus``, or registered on the X display by an earlier autolaunch. "Starts
none" is read from the programs the clock executes (strace) and from the display, where an
autolaunched bus registers; "uses it" from the bus itself: a connection whose process is the
clock. The user is the one without privileges (tests/xsession/users.py): nobody where the suite
runs as root, the suite's own user elsewhere.
"""

from __future__ import annotations

import os
import re
import signal
import subprocess
import unittest

from clockbase import TIMEOUT, ClockTestCase
from xsession import (App, as_unprivileged, child_running, give_to_unprivileged, pid_alive,
                      unprivileged_name, unprivileged_uid, wait_until)
from xsession.bus import SessionBus, machine_id


def bus_call(address: str, method: str, *args: str) -> subprocess.CompletedProcess:
    """A call to the bus daemon itself, made as the bus's owner."""
    return subprocess.run(as_unprivileged(["dbus-send", "--session", "--print-reply",
                                           "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           f"org.freedesktop.DBus.{method}", *args]),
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
    """Starting the clock as the user without privileges, with no writable home."""

    def start_clock_traced(self, **options) -> tuple[App, int]:
        """Start the clock under strace, which logs every program executed to its stderr;
        the tracer and the clock's own pid, once the window has painted."""
        exe, _ini = self.install(self.tmp)
        env = {"HOME": "/nonexistent", **options.pop("env", {})}
        tracer = self.launch(["strace", "-f", "-qq", "-e", "trace=execve", "--", str(exe)],
                             cwd=self.tmp, unprivileged=True, env=env, name="tokei-clock",
                             **options)
        clock = wait_until(lambda: tracer.running and child_running(tracer.pid, exe),
                           "the clock under strace", TIMEOUT)
        try:
            self.x.find_window(clock, timeout=TIMEOUT)
        except TimeoutError as error:
            self.fail(f"{error}; strace and the clock wrote: {tracer.stderr()}")
        return tracer, clock

    def assertStartsNoProgram(self, tracer: App, case: str) -> None:
        """Nothing but the clock was executed: no dbus-launch, no other helper."""
        executed = re.findall(r'execve\("([^"]*)"', tracer.stderr())
        self.assertEqual(executed, [str(self.tmp / "tokei-clock")],
                         f"{case}: programs executed: {tracer.stderr()}")

    def autolaunch_selection_owner(self) -> int:
        """The window through which dbus-launch registers the user's bus on this display."""
        display = self.x.xconn.display
        atom = display.intern_atom(
            f"_DBUS_SESSION_BUS_SELECTION_{unprivileged_name()}_{machine_id()}")
        owner = display.get_selection_owner(atom)
        # python3-xlib answers None (the X constant 0) as a plain int.
        return getattr(owner, "id", owner)


class SessionBusTest(BusTestCase):
    """No bus is ever started; an existing bus is used."""

    def test_no_bus_anywhere_none_started(self):
        self.assertEqual(self.autolaunch_selection_owner(), 0)
        tracer, _clock = self.start_clock_traced(session_bus=False)
        self.assertStartsNoProgram(tracer, "no bus")
        self.assertEqual(self.autolaunch_selection_owner(), 0,
                         "a bus was autolaunched and registered on the display")
        self.assertTrue(tracer.running, tracer.stderr())

    def test_bus_in_the_environment_is_used(self):
        address = self.x.bus(unprivileged_uid()).address
        tracer, clock = self.start_clock_traced(session_bus=True)
        self.assertStartsNoProgram(tracer, "DBUS_SESSION_BUS_ADDRESS")
        self.assertIn(clock, connected_pids(address))

    def test_bus_in_the_runtime_folder_is_used(self):
        # SessionBus listens on <its folder>/bus, owned by the user: a user bus's layout.
        bus = SessionBus(unprivileged_uid(), TIMEOUT)
        self.addCleanup(bus.stop)
        tracer, clock = self.start_clock_traced(session_bus=False,
                                                env={"XDG_RUNTIME_DIR": str(bus.folder)})
        self.assertStartsNoProgram(tracer, "$XDG_RUNTIME_DIR/bus")
        self.assertIn(clock, connected_pids(bus.address))


class RegisteredBusTest(BusTestCase):
    """A bus that dbus-launch autolaunched earlier for this user on this display is used.

    A class, and so an X session, of its own: the registration lasts as long as the display.
    """

    def test_bus_registered_on_the_display_is_used(self):
        home = self.tmp / "home"
        home.mkdir()
        give_to_unprivileged(home)
        env = {**self.x.env, "HOME": str(home)}
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        # To a file: the launcher's watcher, left running, would hold a pipe open.
        out = self.tmp / "dbus-launch.out"
        with open(out, "wb") as stdout:
            subprocess.run(as_unprivileged(["dbus-launch", "--autolaunch", machine_id(),
                                            "--sh-syntax"]),
                           env=env, stdout=stdout, stderr=subprocess.DEVNULL,
                           stdin=subprocess.DEVNULL, timeout=TIMEOUT, check=True)
        launched = out.read_text()
        address = re.search(r"DBUS_SESSION_BUS_ADDRESS='([^']+)'", launched).group(1)
        bus_pid = int(re.search(r"DBUS_SESSION_BUS_PID=(\d+)", launched).group(1))
        # The bus left the launcher's process group; its watcher ends with the display.
        self.addCleanup(end_process, bus_pid)
        self.assertNotEqual(self.autolaunch_selection_owner(), 0)
        tracer, clock = self.start_clock_traced(session_bus=False)
        self.assertStartsNoProgram(tracer, "bus registered on the display")
        self.assertIn(clock, connected_pids(address))


def end_process(pid: int) -> None:
    """SIGTERM a process by id and wait until it has ended."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    wait_until(lambda: not pid_alive(pid), f"process {pid} to end", TIMEOUT)


if __name__ == "__main__":
    unittest.main()
