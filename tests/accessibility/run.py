"""Runs the accessibility suites as a screen reader would meet the clock: on a private session
bus, in a Python that has Debian's pyatspi.

Usage: run.py [unittest arguments...]   (default: -v test_screen_reader)

Any Python 3 may start this file. It looks for an interpreter that can import
pyatspi, the Atspi typelib and python3-xlib ($TOKEI_ATSPI_PYTHON if set, then
/usr/bin/python3, then python3 on the PATH), and replaces itself with
``dbus-run-session -- <that interpreter> -m unittest ...`` in this folder. A
python3 that comes first on the PATH often lacks Debian's modules, so when none
of the candidates has them it fails and says what it tried.
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
# pyatspi and its typelib for the registry; python3-xlib for the shared X session.
PROBE = ("import gi; gi.require_version('Atspi', '2.0'); "
         "from gi.repository import Atspi; import pyatspi; import Xlib.display")


def candidates() -> list[str]:
    found = []
    for path in (os.environ.get("TOKEI_ATSPI_PYTHON"), "/usr/bin/python3",
                 shutil.which("python3"), sys.executable):
        if path and path not in found:
            found.append(path)
    return found


def interpreter() -> str:
    tried = []
    for path in candidates():
        if not os.access(path, os.X_OK):
            tried.append(f"{path}: not an executable")
            continue
        result = subprocess.run([path, "-c", PROBE], capture_output=True, text=True, timeout=60)
        if result.returncode == 0:
            return path
        last = (result.stderr.strip().splitlines() or ["exit status %d" % result.returncode])[-1]
        tried.append(f"{path}: {last}")
    sys.exit("no Python here can import pyatspi with the Atspi 2.0 typelib and Xlib (Debian's "
             "python3-pyatspi, gir1.2-atspi-2.0 and python3-xlib, which scripts/setup.sh "
             "installs); tried:\n  " + "\n  ".join(tried))


def main() -> None:
    python = interpreter()
    runner = shutil.which("dbus-run-session")
    if runner is None:
        sys.exit("dbus-run-session not found: install Debian's dbus (scripts/setup.sh does)")
    arguments = sys.argv[1:] or ["-v", "test_screen_reader"]
    os.chdir(HERE)
    os.environ["TOKEI_PRIVATE_SESSION_BUS"] = "1"
    os.environ.setdefault("PYTHONDONTWRITEBYTECODE", "1")
    sys.stdout.flush()
    # Debian's gi and pyatspi warn about their own internals on every run; the suites' own
    # warnings still show.
    quiet = ["-W", "ignore::ImportWarning:importlib._bootstrap",
             "-W", "ignore::DeprecationWarning:pyatspi.Accessibility"]
    os.execv(runner, [runner, "--", python, *quiet, "-m", "unittest", *arguments])


if __name__ == "__main__":
    main()
