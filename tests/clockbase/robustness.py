"""What the robustness suites share: the clock run from a folder of its own with a placement file
made to be awkward, judged as a user would see it, and the file the faults start from."""

from __future__ import annotations

import os
import re
import sys
from pathlib import Path
from typing import Optional

from clockbase.clock import BOM_UTF8, CAPTION, EXE_NAME, INI_NAME, ClockTestCase
from clockbase.face import DIAL_GREY, MIN_FACE_SIDE
from xsession import App, Placement, Rect, Window, wait_until

# X11 cannot make a window side larger than this, nor smaller than one pixel.
MAX_SIDE = 32767


def note(text: str) -> None:
    """A line for whoever reads the run: what a case observed but does not assert."""
    print(f"  [observed] {text}", file=sys.stderr, flush=True)


def first_difference(actual: bytes, expected: bytes) -> str:
    """Where two byte strings part, with a little of each: for failure messages."""
    at = next((i for i, (a, b) in enumerate(zip(actual, expected)) if a != b),
              min(len(actual), len(expected)))
    return (f"{len(actual)} bytes against {len(expected)} expected; first difference at "
            f"{at}: {actual[max(0, at - 40):at + 40]!r} against "
            f"{expected[max(0, at - 40):at + 40]!r}")


# The faults' file, written by hand, with comments, blanks and spaces, so that the start-up
# rewrite differs from it; X and Y in hex, so that the save at close differs from the rewrite. X and Y in hex, so that the save at close differs from the start-up rewrite.
OLD_FILE = (BOM_UTF8 + b"; placement\n\n[Form]\n  X = $3C\nY=0x2D\nW = 270\n H=210\n"
            b"[Other]\nkept = yes\n")
# The start-up rewrite: the comment and the blank line before any section go, names and values
# lose the spaces around them, each section ends with a blank line.
OLD_REWRITE = BOM_UTF8 + b"[Form]\nX=$3C\nY=0x2D\nW=270\nH=210\n\n[Other]\nkept=yes\n\n"


def old_file_saved(frame: Rect) -> bytes:
    """The faults' file after a close with the outer frame at ``frame``."""
    return (BOM_UTF8 + f"[Form]\nX={frame.x}\nY={frame.y}\nW={frame.width}\nH={frame.height}\n\n"
            "[Other]\nkept=yes\n\n".encode())


class RobustnessTestCase(ClockTestCase):
    """The clock run from a folder of its own, with helpers to judge what it did."""

    def folder(self, label: str) -> Path:
        """A fresh folder for one run, inside the test's folder."""
        path = self.tmp / re.sub(r"[^A-Za-z0-9_.-]+", "_", label)
        path.mkdir()
        return path

    def leftovers(self, folder: Path) -> list[str]:
        """Names in ``folder`` other than the executable and the placement file."""
        return sorted(set(os.listdir(folder)) - {EXE_NAME, INI_NAME})

    def assert_usable(self, app: App, window: Window) -> Placement:
        """The window is the clock's only one, shown, named, and of a size X11 can have."""
        self.assertEqual(window.title(), CAPTION)
        self.assertTrue(window.viewable(), "the window is not mapped")
        self.assertEqual(window.wm_state(), "Normal")
        self.assertEqual([w.id for w in self.x.windows_of(app.pid)], [window.id])
        placement = window.settle()
        for side in placement.client.size:
            self.assertTrue(1 <= side <= MAX_SIDE, f"client size {placement.client.size}")
        return placement

    def _shows(self, rect) -> bool:
        """Whether any pixel of ``rect`` is on the screen."""
        width, height = self.screen
        return rect.x < width and rect.y < height and rect.x + rect.width > 0 \
            and rect.y + rect.height > 0

    def move_frame(self, window: Window, x: int, y: int) -> Placement:
        """Ask for the frame at (x, y) and return where the window manager put it.

        The window manager may keep a window partly on the screen, so the
        placement that results is read back rather than waited for.
        """
        before = window.settle()
        if before.frame.position == (x, y):
            return before
        # The clock's window has Static gravity: a move places its client.
        window.move(x + before.extents.left, y + before.extents.top)
        return window.settle(changed_from=before)

    def assert_draws_face(self, window: Window, placement: Placement) -> Placement:
        """The face shows: the dial's grey, and dark numerals and hands where it fits.

        A window whose middle is off the screen is first dragged so that its
        middle is at the screen's middle, then put back where the window
        manager had it; the placement it ends with is returned.
        """
        width, height = self.screen
        client = placement.client
        centre = (client.x + client.width // 2, client.y + client.height // 2)
        home = placement.frame.position
        moved = not (0 <= centre[0] < width and 0 <= centre[1] < height)
        if moved:
            e = placement.extents
            shown = self.move_frame(window, width // 2 - e.left - client.width // 2,
                                    height // 2 - e.top - client.height // 2)
            c = shown.client
            self.assertTrue(0 <= c.x + c.width // 2 < width and 0 <= c.y + c.height // 2 < height,
                            f"the window's middle cannot be brought onto the screen: {shown}")
        window.wait_painted()
        # A very large window may take a while to be painted for the first time.
        def painted() -> Optional[dict]:
            colours = window.image().colours()
            return colours if DIAL_GREY in colours else None
        try:
            colours = wait_until(painted, "the dial's grey in the window")
        except TimeoutError as error:
            self.fail(f"{error}: {placement}")
        if min(client.size) >= MIN_FACE_SIDE:
            self.assertTrue(any(sum(c) < 200 for c in colours), "nothing dark: no numerals or hands")
        if moved:
            return self.move_frame(window, *home)
        return window.settle()

    def assert_bytes(self, actual: bytes, expected: bytes, what: str) -> None:
        if actual != expected:
            self.fail(f"{what}: {first_difference(actual, expected)}")

    def assert_startup_rewrite(self, ini: Path, expected: bytes) -> bytes:
        """The file is ``expected``, as the start-up rewrite must leave it; the bytes found."""
        found = ini.read_bytes()
        self.assert_bytes(found, expected, "start-up rewrite")
        return found
