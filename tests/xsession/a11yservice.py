"""A stand-in for at-spi2-core's bus launcher: org.a11y.Bus on a given session bus, answering
the address a test chooses, with accessibility on.

A program's accessibility bridge asks this service for the accessibility bus (GetAddress), after
reading whether accessibility is on (org.a11y.Status). The stand-in answers whatever address
the test gives it (a command's unixexec: address, say) and writes the process id of each
program that asked, one a line, to a log: that a program asked is what shows that it used the
bus the service is on.

Run as a program (by ``A11yService``) with Debian's GLib bindings, under /usr/bin/python3:
``a11yservice.py BUS_ADDRESS ANSWER LOG``; it prints "ready" once it owns the name.
"""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path
from typing import Optional, Sequence

INTERFACES = """
<node>
  <interface name="org.a11y.Bus">
    <method name="GetAddress"><arg type="s" direction="out"/></method>
  </interface>
  <interface name="org.a11y.Status">
    <property name="IsEnabled" type="b" access="readwrite"/>
    <property name="ScreenReaderEnabled" type="b" access="readwrite"/>
  </interface>
</node>
"""


class A11yService:
    """The stand-in, run on the bus at ``bus_address``, as given by ``prefix`` (a user)."""

    def __init__(self, bus_address: str, answer: str, log: Path, timeout: float,
                 prefix: Sequence[str] = ()):
        self.log = log
        self.log.write_text("")
        self.proc = subprocess.Popen([*prefix, "/usr/bin/python3", __file__, bus_address, answer,
                                      str(log)],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL, text=True, start_new_session=True)
        try:
            line = self._first_line(timeout)
        except subprocess.TimeoutExpired:
            self.stop()
            raise TimeoutError(f"the stand-in for org.a11y.Bus did not start in {timeout} s")
        if line != "ready":
            error = self.proc.stderr.read() if self.proc.poll() is not None else ""
            self.stop()
            raise RuntimeError(f"the stand-in for org.a11y.Bus did not start: {line!r} {error}")

    def _first_line(self, timeout: float) -> str:
        import selectors
        with selectors.DefaultSelector() as selector:
            selector.register(self.proc.stdout, selectors.EVENT_READ)
            if not selector.select(timeout):
                raise subprocess.TimeoutExpired(self.proc.args, timeout)
        return self.proc.stdout.readline().strip()

    def askers(self) -> list[int]:
        """The process ids of the programs that asked for the address, in order."""
        return [int(line) for line in self.log.read_text().split()]

    def stop(self) -> None:
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        for stream in (self.proc.stdout, self.proc.stderr):
            stream.close()


def _serve(bus_address: str, answer: str, log: str) -> None:
    from gi.repository import Gio, GLib

    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
             | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    bus = Gio.DBusConnection.new_for_address_sync(bus_address, flags, None, None)
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACES)

    def sender_pid(sender: str) -> Optional[int]:
        reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                              GLib.Variant("(s)", (sender,)), GLib.VariantType.new("(u)"),
                              Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    def method_call(_bus, sender, _path, _interface, method, _params, invocation):
        if method != "GetAddress":
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)
            return
        with open(log, "a") as out:
            out.write(f"{sender_pid(sender)}\n")
        invocation.return_value(GLib.Variant("(s)", (answer,)))

    def get_property(*_args):
        return GLib.Variant("b", True)

    bus.register_object("/org/a11y/bus", node.interfaces[0], method_call, None, None)
    bus.register_object("/org/a11y/bus", node.interfaces[1], None, get_property, None)
    loop = GLib.MainLoop()

    def acquired(*_args):
        print("ready", flush=True)

    def lost(*_args):
        print("the name org.a11y.Bus is taken", flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(bus, "org.a11y.Bus", Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   acquired, lost)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()


if __name__ == "__main__":
    _serve(*sys.argv[1:4])
