"""A private D-Bus session bus, so that programs in a session see the same bus everywhere.

Without ``DBUS_SESSION_BUS_ADDRESS`` a program's first D-Bus call autolaunches
a bus through X11 where dbus-x11 is installed (a stall of seconds) and fails at
once where it is not, and with the caller's own bus it depends on whatever that
bus offers. A private bus with no service directories answers at once on every
machine, and activates nothing: the accessibility bus, for one, exists only
where a test starts it.

A bus accepts only its own user, so a session keeps one bus per user id; the
bus of another user is started as that user, in a folder that user owns.
"""

from __future__ import annotations

import os
import pwd
import re
import subprocess
import tempfile
from pathlib import Path
from typing import Optional

from Xlib import X, Xatom

from .process import DEFAULT_TIMEOUT, spawn, stop_group, wait_until

_CONFIG = """\
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class SessionBus:
    """``dbus-daemon`` with a session bus's rules on a socket of its own, run as ``uid``."""

    def __init__(self, uid: Optional[int] = None, timeout: float = DEFAULT_TIMEOUT):
        self.uid = os.geteuid() if uid is None else uid
        self.folder = Path(tempfile.mkdtemp(prefix=f"xsession-bus-{self.uid}-"))
        self.socket = self.folder / "bus"
        self.address = f"unix:path={self.socket}"
        self.proc: Optional[subprocess.Popen] = None
        config = self.folder / "bus.conf"
        config.write_text(_CONFIG.format(socket=self.socket))
        argv = ["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile"]
        if self.uid != os.geteuid():
            os.chown(self.folder, self.uid, self.uid)
            argv = ["setpriv", f"--reuid={self.uid}", f"--regid={self.uid}",
                    "--clear-groups", *argv]
        self._log = open(self.folder / "dbus-daemon.log", "wb")
        self.proc = spawn(argv, env=dict(os.environ), stdout=self._log, stderr=self._log)
        proc = self.proc
        try:
            wait_until(lambda: proc.poll() is not None or self.socket.exists(),
                       f"a session bus for uid {self.uid}", timeout)
        except TimeoutError:
            self.stop()
            raise
        if proc.poll() is not None:
            log = (self.folder / "dbus-daemon.log").read_text(errors="replace")
            self.stop()
            raise RuntimeError(f"dbus-daemon for uid {self.uid} exited with "
                               f"{proc.returncode}: {log}")

    def stop(self) -> None:
        if self.proc is not None:
            stop_group(self.proc)
            self.proc = None
        self._log.close()
        subprocess.run(["rm", "-rf", str(self.folder)], check=False)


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


def record_on_display(xconn, address: str, uid: Optional[int] = None):
    """Record ``address`` on the display of ``xconn`` (an ``XConnection``) as the session bus
    of ``uid`` (this process's user by default), as dbus-launch does: on a window of its own
    that owns the user's selection. The window, which the caller destroys when done."""
    display = xconn.display
    user = pwd.getpwuid(os.getuid() if uid is None else uid).pw_name
    recorder = xconn.root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    recorder.change_property(display.intern_atom("_DBUS_SESSION_BUS_ADDRESS"), Xatom.STRING, 8,
                             address.encode())
    recorder.set_selection_owner(
        display.intern_atom(f"_DBUS_SESSION_BUS_SELECTION_{user}_{machine_id()}"), X.CurrentTime)
    display.sync()
    return recorder
