"""What the display and the environment say to the clock's start, each a row run against the
real clock from outside.

``HostileBusesTest``: an X client that names an accessibility bus whose address runs a command
(``unixexec:``), in every way the display and the session bus give one: the root window's
AT_SPI_BUS changed under the starting clock, the platform named as a list or in capitals, a
session bus recorded on the display whose org.a11y.Bus answers such an address, and recorded
buses that are not the user's own (another user's socket, an abstract socket). The command would
make a marker file; the row judges that there is none once the clock and all it started have
ended, that the window came, and what stderr says.

``ScaleFactorsTest``: scale factors Qt cannot use, in QT_SCALE_FACTOR and in each entry of
QT_SCREEN_SCALE_FACTORS. The clock shows its window at once, says in one line which factor it
ignored, and a start and a close leave its placement file as it was.

Run from tests/desktops: TOKEI_CLOCK=../../build/src/tokei-clock PYTHONPATH=..
/usr/bin/python3 -m unittest -v test_hostile_environment
"""

from __future__ import annotations

import contextlib
import os
import select
import shutil
import subprocess
import tempfile
import threading
import unittest
import urllib.parse
import uuid
from pathlib import Path
from typing import Iterator, Optional

from Xlib import X, Xatom
from Xlib.display import Display

from clockbase import EXE_NAME, TIMEOUT, ClockTestCase, placement_bytes
from clockbase.sessions import OwnSessionRowsTestCase, desktop_env, one_line
from xsession import NOBODY, XSession, group_members, is_root, wait_until
from xsession.a11yservice import A11yService
from xsession.bus import record_on_display
from xsession.process import spawn, stop_group

STORED = placement_bytes(150, 120, 260, 220)

_BUS_CONFIG = """\
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>{listen}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def command_address(marker: Path) -> str:
    """A D-Bus address whose transport runs a shell that makes ``marker``."""
    return ("unixexec:path=/bin/sh,argv0=sh,argv1=-c,argv2="
            + urllib.parse.quote(f"touch {marker}", safe="/-_.*"))


class OpenBus:
    """A bus anyone may connect to, as an attacker would run it: ``dbus-daemon`` listening on
    ``listen`` (a path or an abstract socket), run as ``uid``."""

    def __init__(self, folder: Path, listen: str, uid: int):
        config = folder / "bus.conf"
        config.write_text(_BUS_CONFIG.format(listen=listen))
        argv = ["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile",
                "--print-address=1"]
        if uid != os.geteuid():
            argv = ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups", *argv]
        self.proc = spawn(argv, env=dict(os.environ), stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)
        ready, _, _ = select.select([self.proc.stdout], [], [], TIMEOUT)
        line = self.proc.stdout.readline().decode().strip() if ready else ""
        if not line:
            self.stop()
            raise RuntimeError(f"dbus-daemon on {listen} did not start")
        self.address = line

    def stop(self) -> None:
        stop_group(self.proc)
        self.proc.stdout.close()


class RootSwap:
    """Another X client that waits for the first window made on the display (CreateNotify on
    the root) and then sets the root window's AT_SPI_BUS to ``address``."""

    def __init__(self, display: int, address: str):
        self.address = address
        self.display = Display(f":{display}")
        self.display.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.display.sync()
        self.swapped = threading.Event()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self) -> None:
        root = self.display.screen().root
        while not self._stop.is_set():
            if not select.select([self.display.fileno()], [], [], 0.1)[0]:
                continue
            while self.display.pending_events():
                if self.display.next_event().type == X.CreateNotify:
                    root.change_property(self.display.intern_atom("AT_SPI_BUS"), Xatom.STRING,
                                         8, self.address.encode())
                    # A round trip: the change is made before anything else is read.
                    self.display.sync()
                    self.swapped.set()
                    return

    def close(self) -> None:
        self._stop.set()
        self._thread.join(TIMEOUT)
        self.display.close()


class HostileBusesTest(OwnSessionRowsTestCase):
    """Each way to name the clock a command for a bus is a row; none may run it."""

    def set_root_address(self, x: XSession, address: str) -> None:
        x.xconn.root.change_property(x.xconn.display.intern_atom("AT_SPI_BUS"), Xatom.STRING, 8,
                                     address.encode())
        x.xconn.display.sync()

    def run_clock(self, folder: Path, **options) -> str:
        """Start the clock in ``folder``, wait for its window, close it, and wait until it and
        whatever it started have ended; its stderr."""
        exe, ini = self.install(folder, STORED)
        app = self.launch([str(exe)], cwd=folder, name=EXE_NAME, **options)
        window = self.x.find_window(app, timeout=TIMEOUT)
        self.close_clock(app, window)
        # Whatever the clock started stays in its process group until it has run.
        wait_until(lambda: not group_members(app.pid), "the clock's process group to end",
                   TIMEOUT)
        self.assertEqual(ini.read_bytes(), STORED)
        return app.stderr()

    @contextlib.contextmanager
    def answering_bus(self, folder: Path, listen: str, uid: int, answer: str
                      ) -> Iterator[tuple[OpenBus, A11yService]]:
        """A bus on ``listen`` run as ``uid``, whose org.a11y.Bus answers ``answer``."""
        bus = OpenBus(folder, listen, uid)
        try:
            service = A11yService(bus.address, answer, folder / "asked", TIMEOUT)
            try:
                yield bus, service
            finally:
                service.stop()
        finally:
            bus.stop()

    def assertAccessibilityOff(self, stderr: str) -> None:
        lines = [line for line in stderr.splitlines() if "accessibility" in line]
        self.assertEqual(len(lines), 1, f"one line on accessibility; stderr: {stderr!r}")
        self.assertIn("accessibility is off", lines[0])

    # -- the rows

    def row_property_swapped_at_the_first_window(self, folder: Path) -> None:
        marker = folder / "command-ran"
        with self.session() as x:
            # Harmless when the clock starts; a command once Qt has made its first window.
            self.set_root_address(x, f"unix:path={folder}/no-bus-here")
            swap = RootSwap(x.display, command_address(marker))
            try:
                self.run_clock(folder, env=desktop_env(folder))
                self.assertTrue(swap.swapped.is_set(), "the property was never swapped")
            finally:
                swap.close()
        self.assertFalse(marker.exists(), "the clock ran the command swapped onto the root")

    def platform_row(self, folder: Path, platform: str) -> None:
        marker = folder / "command-ran"
        with self.session() as x:
            self.set_root_address(x, command_address(marker))
            # No Wayland display answers: Qt goes on to the next entry.
            stderr = self.run_clock(folder, env={**desktop_env(folder), "QT_QPA_PLATFORM": platform,
                                                 "WAYLAND_DISPLAY": "no-wayland-here"})
        self.assertFalse(marker.exists(), f"the clock ran the command on {platform!r}")
        self.assertAccessibilityOff(stderr)

    def row_platform_list(self, folder: Path) -> None:
        self.platform_row(folder, "wayland;xcb")

    def row_platform_in_capitals(self, folder: Path) -> None:
        self.platform_row(folder, "XCB")

    def row_recorded_bus_answers_a_command(self, folder: Path) -> None:
        marker = folder / "command-ran"
        with self.session() as x, self.answering_bus(folder, f"unix:path={folder}/bus",
                                                     os.geteuid(), command_address(marker)
                                                     ) as (bus, service):
            record_on_display(x.xconn, bus.address)
            stderr = self.run_clock(folder, session_bus=False, env=desktop_env(folder))
            asked = service.askers()
        self.assertFalse(marker.exists(), "the clock ran the command org.a11y.Bus answered")
        self.assertEqual(len(asked), 1, "the clock did not ask the recorded bus")
        self.assertAccessibilityOff(stderr)

    def foreign_bus_row(self, folder: Path, listen: str, uid: int,
                        bus_folder: Optional[Path] = None) -> None:
        marker = folder / "command-ran"
        with self.session() as x, self.answering_bus(bus_folder or folder, listen, uid,
                                                     command_address(marker)) as (bus, service):
            record_on_display(x.xconn, bus.address)
            stderr = self.run_clock(folder, session_bus=False, env=desktop_env(folder))
            asked = service.askers()
        self.assertFalse(marker.exists(), "the clock ran the command org.a11y.Bus answered")
        self.assertEqual(asked, [], "the clock used a bus that is not the user's")
        # Refused as where no bus is: nothing to say.
        self.assertEqual(stderr, "")

    def row_recorded_bus_of_another_user(self, folder: Path) -> None:
        if not is_root():
            self.skipTest("a socket of another user's takes root to make")
        # A folder of that user's own, where that user can reach it.
        theirs = Path(tempfile.mkdtemp(prefix="tokei-foreign-bus-"))
        self.addCleanup(shutil.rmtree, theirs, True)
        os.chown(theirs, NOBODY, NOBODY)
        self.foreign_bus_row(folder, f"unix:path={theirs}/bus", NOBODY, theirs)

    def row_recorded_bus_on_an_abstract_socket(self, folder: Path) -> None:
        self.foreign_bus_row(folder, f"unix:abstract=/tmp/tokei-test-{uuid.uuid4().hex}",
                             os.geteuid())

    ROWS = [
        ("AT_SPI_BUS swapped at the first window", row_property_swapped_at_the_first_window),
        ("QT_QPA_PLATFORM=wayland;xcb with no Wayland display", row_platform_list),
        ("QT_QPA_PLATFORM=XCB", row_platform_in_capitals),
        ("a recorded bus whose org.a11y.Bus answers a command", row_recorded_bus_answers_a_command),
        ("a recorded bus on another user's socket", row_recorded_bus_of_another_user),
        ("a recorded bus on an abstract socket", row_recorded_bus_on_an_abstract_socket),
    ]

    def test_each_row(self):
        for label, row in self.ROWS:
            with self.subTest(label):
                row(self, self.folder(label))


class ScaleFactorsTest(ClockTestCase):
    """Factors Qt cannot use: a window at once, one line, the file as it was."""

    LINE_END = "is ignored: a scale factor is a number from 0.5 to 10"
    ROWS = [
        ("QT_SCALE_FACTOR", "0"),
        ("QT_SCALE_FACTOR", "nan"),
        ("QT_SCALE_FACTOR", "inf"),
        ("QT_SCALE_FACTOR", "-1"),
        ("QT_SCALE_FACTOR", "1e9"),
        ("QT_SCALE_FACTOR", "1e-9"),
        ("QT_SCALE_FACTOR", "0.0001"),
        ("QT_SCREEN_SCALE_FACTORS", "1e9"),
        ("QT_SCREEN_SCALE_FACTORS", "inf;1"),
        ("QT_SCREEN_SCALE_FACTORS", "1e-9;2"),
        ("QT_SCREEN_SCALE_FACTORS", "-1"),
        # Xvfb's one output is named "screen".
        ("QT_SCREEN_SCALE_FACTORS", "screen=0"),
        ("QT_SCREEN_SCALE_FACTORS", "screen=nan"),
        ("QT_SCREEN_SCALE_FACTORS", "screen=1e9"),
    ]

    def start_and_close(self, folder: Path, env: dict[str, str]) -> tuple[str, int]:
        """Start the clock with STORED, close it at once; its stderr and its client's width."""
        app, window, ini = self.start_clock(folder, ini=STORED, env={**desktop_env(folder), **env})
        width = window.client_rect().width
        self.close_clock(app, window)
        self.assertEqual(ini.read_bytes(), STORED, "the placement file changed")
        return app.stderr(), width

    def test_unusable_factors_are_ignored(self):
        for variable, value in self.ROWS:
            with self.subTest(f"{variable}={value}"):
                folder = self.tmp / f"{variable}-{len(os.listdir(self.tmp))}"
                folder.mkdir()
                stderr, _width = self.start_and_close(folder, {variable: value})
                self.assertEqual(one_line(self, stderr),
                                 f'{EXE_NAME}: {variable}="{value}" {self.LINE_END}')

    def test_a_usable_factor_is_used(self):
        folder = self.tmp / "scale-1"
        folder.mkdir()
        stderr, at_one = self.start_and_close(folder, {})
        self.assertEqual(stderr, "")
        for variable, value in (("QT_SCALE_FACTOR", "2"), ("QT_SCREEN_SCALE_FACTORS", "screen=2")):
            with self.subTest(f"{variable}={value}"):
                folder = self.tmp / f"{variable}-2"
                folder.mkdir()
                stderr, at_two = self.start_and_close(folder, {variable: value})
                self.assertEqual(stderr, "")
                # The frame's borders are of device pixels: the client is a little over twice
                # as wide.
                self.assertGreater(at_two, 2 * at_one - 10, f"{at_two} at 2, {at_one} at 1")


if __name__ == "__main__":
    unittest.main()
