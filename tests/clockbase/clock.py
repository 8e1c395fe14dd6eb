"""Starting copies of the clock in a test's own folder, and the placement file it writes."""

from __future__ import annotations

import subprocess
from pathlib import Path
from typing import Callable, Optional

from clockbase.face import Face, angle_between, hand_direction
from xsession import (App, Image, Placement, Rect, Window, XSessionTestCase, clock_binary,
                      copy_executable, wait_until)

# Generous waits: the CI machine may have two cores and run several suites at once.
TIMEOUT = 30.0

CAPTION = "時計"
EXE_NAME = "tokei-clock"
DESKTOP_ENTRY = Path(__file__).resolve().parent.parent.parent / "data" / "org.tokei.Tokei.desktop"
INI_NAME = EXE_NAME + ".ini"
BOM_UTF8 = b"\xef\xbb\xbf"
# The byte-order marks of UTF-16 and the codec that reads what follows each.
UTF16_MARKS = {b"\xff\xfe": "utf-16-le", b"\xfe\xff": "utf-16-be"}

# The outer frame at a first start, without a placement file.
DEFAULT_FRAME = Rect(0, 0, 200, 160)


def desktop_entry_key(key: str) -> str:
    """A key of the desktop entry's main group as written, "Name[ja]" for a translation."""
    for line in DESKTOP_ENTRY.read_text(encoding="utf-8").splitlines():
        if line.startswith(f"{key}="):
            return line.partition("=")[2].strip()
    raise LookupError(f"{DESKTOP_ENTRY} has no {key}=")


def placement_text(x: int, y: int, width: int, height: int) -> str:
    """The "Form" section as the clock writes it."""
    return f"[Form]\nX={x}\nY={y}\nW={width}\nH={height}\n\n"


def placement_bytes(x: int, y: int, width: int, height: int) -> bytes:
    return BOM_UTF8 + placement_text(x, y, width, height).encode()


def frame_bytes(frame: Rect) -> bytes:
    """The placement file as the clock writes it for that outer frame."""
    return placement_bytes(frame.x, frame.y, frame.width, frame.height)


class ClockTestCase(XSessionTestCase):
    """Starts copies of the clock, each in a folder of its own, and reads their faces."""

    def install(self, folder: Path, ini: Optional[bytes] = None) -> tuple[Path, Path]:
        """The clock's executable copied into ``folder`` (once) and the path of its
        placement file there, which holds ``ini`` when that is given."""
        exe = folder / EXE_NAME
        if not exe.exists():
            copy_executable(clock_binary(), folder, EXE_NAME)
        ini_path = folder / INI_NAME
        if ini is not None:
            ini_path.write_bytes(ini)
        return exe, ini_path

    def start_exe(self, exe: Path, *, faketime: Optional[str | Path] = None,
                  unprivileged: bool = False, env: Optional[dict[str, str]] = None,
                  timeout: float = TIMEOUT) -> tuple[App, Window]:
        """Start the clock at ``exe`` from its folder; it and its window, settled and painted."""
        app = self.launch([str(exe)], cwd=exe.parent, faketime=faketime,
                          unprivileged=unprivileged, env=env, name=EXE_NAME)
        return app, self.x.find_window(app, timeout=timeout)

    def start_clock(self, folder: Optional[Path] = None, *, ini: Optional[bytes] = None,
                    faketime: Optional[str | Path] = None, unprivileged: bool = False,
                    env: Optional[dict[str, str]] = None,
                    timeout: float = TIMEOUT) -> tuple[App, Window, Path]:
        """Copy the clock into ``folder`` (the test's own by default), optionally with a
        placement file, start it and return it, its window once settled and painted, and
        the file's path."""
        exe, ini_path = self.install(Path(folder or self.tmp), ini)
        app, window = self.start_exe(exe, faketime=faketime, unprivileged=unprivileged, env=env,
                                     timeout=timeout)
        return app, window, ini_path

    def close_clock(self, app: App, window: Window) -> Placement:
        """Close the window as its close button does and expect a clean exit.

        Returns where the window was just before the close."""
        placement = window.settle(timeout=TIMEOUT)
        window.close()
        try:
            status = app.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail(f"the clock did not end within {TIMEOUT:g} s of a polite close")
        self.assertEqual(status, 0, f"exit status after a polite close; stderr: {app.stderr()}")
        self.assertFalse(window.exists(), "the window outlived the program")
        return placement

    def face_image(self, window: Window, name: str) -> Image:
        """A screenshot of the client area grabbed at rest, saved in the session's folder."""
        path = window.screenshot(self.x.folder / f"{self._testMethodName}-{name}.png",
                                 timeout=TIMEOUT)
        return Image.load(path)

    def assertHandPoints(self, image: Image, face: Face, hand: str, expected: float,
                         tolerance: float = 3.0) -> float:
        found, score = hand_direction(image, face, hand)
        self.assertGreaterEqual(score, 0.8, f"the {hand} hand's colour is missing on every "
                                f"direction (best {found:.1f} deg, {score:.0%} of the points)")
        self.assertLessEqual(abs(angle_between(expected, found)), tolerance,
                             f"the {hand} hand points to {found:.1f} deg, expected "
                             f"{expected % 360:.1f} deg")
        return found

    def wait_for_second_hand(self, window: Window, face: Face, condition: Callable[[float], bool],
                             what: str, timeout: float = TIMEOUT) -> float:
        """Poll screenshots until the second hand's direction satisfies ``condition``."""
        # A direction of 0 degrees is falsy, so the poll waits on a one-item list.
        def direction() -> Optional[list[float]]:
            image = Image.load(window.screenshot(self.x.folder / "poll.png", timeout=timeout))
            found, score = hand_direction(image, face, "second")
            return [found] if score >= 0.8 and condition(found) else None

        return wait_until(direction, what, timeout)[0]
