"""The clock started where no display can be reached: one line naming it, status 1, nothing else.

No abort (so no core dump), no advice to reinstall, and no placement file written. Each case is
a user's environment: nothing set at all (a cron job, a plain ssh login), an X display that no
server answers, a Wayland display that is not there, with and without a platform chosen.
"""

from __future__ import annotations

import os
import resource
import shutil
import signal
import subprocess
import tempfile
import unittest
from pathlib import Path

from clockbase import EXE_NAME, TIMEOUT
from xsession import clock_binary, copy_executable, free_display

# A display number no server answers on: free now, and far from the ones sessions take.
NO_SERVER = f":{free_display(start=900)}"
NO_COMPOSITOR = "tokei-test-no-compositor"

# (case, environment beyond the bare one, text the one line must contain)
CASES = [
    ("nothing set", {}, "DISPLAY"),
    ("X display without a server", {"DISPLAY": NO_SERVER}, f'"{NO_SERVER}"'),
    ("X11 chosen, no server", {"QT_QPA_PLATFORM": "xcb", "DISPLAY": NO_SERVER},
     f'"{NO_SERVER}"'),
    ("X11 chosen, DISPLAY unset", {"QT_QPA_PLATFORM": "xcb"}, "DISPLAY"),
    ("Wayland chosen, no compositor", {"QT_QPA_PLATFORM": "wayland",
                                       "WAYLAND_DISPLAY": NO_COMPOSITOR},
     f'"{NO_COMPOSITOR}"'),
    ("Wayland chosen, WAYLAND_DISPLAY unset", {"QT_QPA_PLATFORM": "wayland"}, '"wayland-0"'),
    ("Wayland session without its compositor", {"WAYLAND_DISPLAY": NO_COMPOSITOR,
                                                "XDG_SESSION_TYPE": "wayland"},
     f'"{NO_COMPOSITOR}"'),
]


def allow_core_dumps() -> None:
    """For ``preexec_fn``: let an abort leave a core file, so that none proves there was none.

    The soft limit goes as high as the hard one, which is all an ordinary user may raise it to.
    """
    _soft, hard = resource.getrlimit(resource.RLIMIT_CORE)
    resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))


class NoDisplayTest(unittest.TestCase):
    def test_one_line_naming_the_display_status_1_nothing_written(self):
        for case, extra, named in CASES:
            with self.subTest(case):
                base = Path(tempfile.mkdtemp(prefix="no-display-"))
                self.addCleanup(shutil.rmtree, base, True)
                # The clock's folder, and apart from it a home and a runtime folder of its own,
                # where fonts and toolkits may keep their caches.
                folder, home, runtime = base / "clock", base / "home", base / "runtime"
                for made in (folder, home, runtime):
                    made.mkdir(mode=0o700)
                exe = copy_executable(clock_binary(), folder, EXE_NAME)
                env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home),
                       "XDG_CACHE_HOME": str(home / ".cache"), "LANG": "C.UTF-8",
                       "XDG_RUNTIME_DIR": str(runtime), "DBUS_SESSION_BUS_ADDRESS": "disabled:",
                       **extra}
                result = subprocess.run([str(exe)], cwd=folder, env=env, capture_output=True,
                                        text=True, errors="replace", timeout=TIMEOUT,
                                        preexec_fn=allow_core_dumps)
                self.assertNotEqual(result.returncode, -signal.SIGABRT,
                                    f"aborted: {result.stderr}")
                self.assertEqual(result.returncode, 1, result.stderr)
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, f"stderr: {result.stderr!r}")
                self.assertIn(named, lines[0])
                self.assertNotIn("einstall", lines[0])
                self.assertEqual(result.stdout, "")
                self.assertEqual(os.listdir(folder), [EXE_NAME], "files left beside the clock")
                self.assertEqual(os.listdir(runtime), [])


if __name__ == "__main__":
    unittest.main()
