"""Bad placement files and faults, on the real clock under Xvfb and openbox.

Every case starts the built clock from its own folder with a placement file
made to be awkward (random bytes, broken encodings, a very large file, values
at and past the 32-bit limits, sizes of zero and below, positions far off the
screen) and checks that the clock still shows a window a user can work with,
closes politely with status 0, and leaves the file exactly as the file's rules
say. The faults kill the clock outright at random moments and at the very
system calls that save the file, replace or delete its executable while it
runs, and end it with the termination signals; the file must come out whole
every time.

Each case states its input and, written out, the bytes the clock must write
back at start-up, the bounds it must restore and the file it must leave at a
close. Only the start-up rewrite of random lines, which no table can spell out,
comes from the clock's own INI store (``inistore``, a tool built from the rtl
library), and that tool is first held to a few literal rows.

Run from tests/window: TOKEI_CLOCK=../../build/src/tokei-clock TOKEI_INI_TOOL=../../build/tests/tokei-ini-tool PYTHONPATH=.. /usr/bin/python3 -m unittest -v test_robustness
"""

from __future__ import annotations

import dataclasses
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path
from typing import Callable, Iterable, Optional, TypeVar

from clockbase import inistore
from clockbase import (BOM_UTF8, CAPTION, DIAL_GREY, EXE_NAME, INI_NAME, MIN_FACE_SIDE,
                       UTF16_MARKS, ClockTestCase, placement_bytes)
from xsession import App, Placement, Rect, Window, clock_binary, pid_alive, wait_until

# What QSaveFile calls the file it writes before renaming it over the placement file.
TEMP_PATTERN = re.compile(re.escape(INI_NAME) + r"\.[A-Za-z0-9]{6}$")

# X11 cannot make a window side larger than this, nor smaller than one pixel.
MAX_SIDE = 32767
# The clock makes no client side larger than this; a side it cut is not saved so.
MAX_CLIENT_SIDE = 4096

# A clock needs a few tens of megabytes. A case that makes it take more than this is killed
# there and fails, before it can run a small test machine out of memory.
MEMORY_LIMIT = 1 << 30


_T = TypeVar("_T")


def note(text: str) -> None:
    """A line for whoever reads the run: what a case observed but does not assert."""
    print(f"  [observed] {text}", file=sys.stderr, flush=True)


# ---------------------------------------------------------------------------
# Placement files


KEYS = ("X", "Y", "W", "H")
# The bounds of a first start, which a key the file lacks or cannot read as a number takes.
DEFAULTS = {"X": 0, "Y": 0, "W": 200, "H": 160}
BASE = {"X": "40", "Y": "30", "W": "260", "H": "220"}
BASE_BOUNDS = {"X": 40, "Y": 30, "W": 260, "H": 220}
# The "Form" section as the clock writes it, before the blank line that ends it.
FORM_LINES = "[Form]\nX={}\nY={}\nW={}\nH={}\n"


def form_section(values: dict[str, str]) -> str:
    return "[Form]\n" + "".join(f"{key}={value}\n" for key, value in values.items())


def form_file(values: dict[str, str]) -> bytes:
    """A UTF-8 placement file with these "Form" entries."""
    return BOM_UTF8 + form_section(values).encode("utf-8")


@dataclasses.dataclass(frozen=True)
class Expected:
    """What the clock must make of a file: its start-up rewrite, the bounds it restores, and
    how its close writes the frame. ``form`` is the "Form" section as the rewrite holds it,
    whose four lines a close rewrites in place in the same order; None where there is none,
    and a close appends one, then a blank line. ``encoding`` is the file's."""
    rewrite: bytes
    bounds: dict[str, int]
    form: Optional[str]
    encoding: str = "utf-8"

    def saved(self, frame: Rect) -> bytes:
        """The file after a close with the outer frame at ``frame``."""
        written = FORM_LINES.format(frame.x, frame.y, frame.width, frame.height)
        if self.form is None:
            return self.rewrite + (written + "\n").encode(self.encoding)
        form = self.form.encode(self.encoding)
        if self.rewrite.count(form) != 1:
            raise AssertionError(f"the row's rewrite holds {self.form!r} "
                                 f"{self.rewrite.count(form)} times")
        return self.rewrite.replace(form, written.encode(self.encoding))


def form_row(values: dict[str, str], bounds: dict[str, int]) -> tuple[bytes, Expected]:
    """A file of one "Form" section: the start-up rewrite adds the blank line that ends it."""
    content = form_file(values)
    return content, Expected(content + b"\n", bounds, form_section(values))


def first_difference(actual: bytes, expected: bytes) -> str:
    """Where two byte strings part, with a little of each: for failure messages."""
    at = next((i for i, (a, b) in enumerate(zip(actual, expected)) if a != b),
              min(len(actual), len(expected)))
    return (f"{len(actual)} bytes against {len(expected)} expected; first difference at "
            f"{at}: {actual[max(0, at - 40):at + 40]!r} against "
            f"{expected[max(0, at - 40):at + 40]!r}")


# ---------------------------------------------------------------------------
# Running the clock


def resident_bytes(pid: int) -> int:
    """The process's resident memory; 0 once it has gone."""
    try:
        status = Path(f"/proc/{pid}/status").read_text()
    except (FileNotFoundError, ProcessLookupError):
        return 0
    match = re.search(r"^VmRSS:\s*(\d+) kB", status, re.M)
    return int(match.group(1)) * 1024 if match else 0


class MemoryGuard(threading.Thread):
    """Watches a process's resident memory and kills it, by pid, once it passes a limit."""

    def __init__(self, pid: int, limit: int = MEMORY_LIMIT):
        super().__init__(daemon=True)
        self.pid = pid
        self.limit = limit
        self.peak = 0
        self.exceeded = False
        self._done = threading.Event()

    def run(self) -> None:
        while not self._done.is_set() and pid_alive(self.pid):
            self.peak = max(self.peak, resident_bytes(self.pid))
            if self.peak > self.limit:
                self.exceeded = True
                os.kill(self.pid, signal.SIGKILL)
                return
            self._done.wait(0.05)

    def stop(self) -> None:
        self._done.set()
        self.join()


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


# ---------------------------------------------------------------------------
# Bad input


def _random_lines(rng: random.Random, count: int) -> bytes:
    """Lines of random bytes, ended by LF, CR LF or CR at random."""
    return b"".join(rng.randbytes(rng.randrange(0, 48)) + rng.choice([b"\n", b"\r\n", b"\r"])
                    for _ in range(count))


def _frame_fits(x: int, y: int, width: int, height: int, screen: tuple[int, int]) -> bool:
    return 0 <= x and 0 <= y and x + width <= screen[0] and y + height <= screen[1]


class BadInputTest(RobustnessTestCase):
    """The clock shows a usable window for any file and writes it back by the rules."""

    def run_case(self, label: str, content: bytes,
                 expected: Expected) -> tuple[bytes, Placement, bytes]:
        """Start with ``content``, check the window and the file against ``expected``, close,
        check the file.

        Returns the start-up rewrite, the placement at start and the file at close.
        """
        exe, ini = self.install(self.folder(label), content)
        # The time stands still, so that the face is the same from one screenshot to the next
        # however slowly a window as large as the screen is grabbed.
        app = self.launch([str(exe)], cwd=exe.parent, faketime="2026-03-01 10:09:36")
        guard = MemoryGuard(app.pid)
        guard.start()
        try:
            return self._judge_case(label, expected, ini, app)
        except Exception:
            if guard.exceeded:
                raise self.failureException(
                    f"the clock took more than {guard.limit >> 20} MiB for a window restored "
                    f"from {expected.bounds} and was killed") from None
            raise
        finally:
            guard.stop()
            peak_mib = guard.peak >> 20
            if peak_mib > 100:
                note(f"{label}: the clock's resident memory reached {peak_mib} MiB")

    def _judge_case(self, label: str, expected: Expected, ini: Path,
                    app: App) -> tuple[bytes, Placement, bytes]:
        # A client wholly off the screen gets no paint that the server reports: its first paint
        # is waited for once it is on the screen, here or after assert_draws_face moves it.
        window = self.x.find_window(app, painted=False)
        startup = self.assert_startup_rewrite(ini, expected.rewrite)
        restored = self.assert_usable(app, window)
        if self._shows(restored.client):
            window.wait_painted()

        # The bounds the rules read. A client side below one pixel becomes one; one that the
        # screen has room for is kept; a larger one is cut to no less than the screen (less the
        # frame, where the frame was out of reach and brought onto the screen whole) and no
        # more than the clock's bound.
        wanted = expected.bounds
        e = restored.extents
        for side, asked, room, frame in [(restored.client.width, wanted["W"] - e.left - e.right,
                                          self.screen[0], e.left + e.right),
                                         (restored.client.height, wanted["H"] - e.top - e.bottom,
                                          self.screen[1], e.top + e.bottom)]:
            if asked <= room:
                self.assertEqual(side, max(asked, 1), f"client {restored.client} from {wanted}")
            else:
                self.assertTrue(min(room, MAX_CLIENT_SIDE) - frame <= side <= MAX_CLIENT_SIDE,
                                f"client {restored.client} from {wanted}")
        frame_size = restored.frame.size
        if _frame_fits(wanted["X"], wanted["Y"], *frame_size, self.screen):
            self.assertEqual(restored.frame.position, (wanted["X"], wanted["Y"]),
                             f"restored from {wanted}")
        else:
            note(f"{label}: file asks for {wanted}; openbox shows the frame at "
                 f"{restored.frame}")

        self.assert_draws_face(window, restored)
        at_close = self.close_clock(app, window)
        saved = ini.read_bytes()
        # A side the clock cut to its bound is saved as it was asked for.
        kept = at_close.frame
        if wanted["W"] - e.left - e.right > MAX_CLIENT_SIDE and restored.client.width == MAX_CLIENT_SIDE:
            kept = Rect(kept.x, kept.y, wanted["W"], kept.height)
        if wanted["H"] - e.top - e.bottom > MAX_CLIENT_SIDE and restored.client.height == MAX_CLIENT_SIDE:
            kept = Rect(kept.x, kept.y, kept.width, wanted["H"])
        self.assert_bytes(saved, expected.saved(kept), "file after close")
        self.assertEqual(self.leftovers(ini.parent), [])
        return startup, restored, saved

    def test_ini_tool_agrees_with_literal_rows(self):
        """The tool that gives the random lines' rewrite writes these files as spelled out."""
        rows = [
            ("the faults' file", OLD_FILE, OLD_REWRITE),
            ("random bytes before any section", b"\x93\x00=\x01\r\n\xffk=v\n", BOM_UTF8),
            # Spaces and control characters around a line go; a line without "=" stays.
            ("a bad byte in a section, CR LF and CR ends",
             BOM_UTF8 + b"[S]\r\n k = v\xe9 \r\n\x01x\r[T]\n",
             BOM_UTF8 + b"[S]\nk=v\xef\xbf\xbd\nx\n\n[T]\n\n"),
        ]
        for label, content, rewrite in rows:
            with self.subTest(label):
                self.assert_bytes(inistore.startup_rewrite(content), rewrite, label)

    def test_random_bytes(self):
        rng = random.Random(20260301)
        # Lines before any section are not kept: random bytes rewrite as the mark alone.
        cases = [
            ("random bytes", rng.randbytes(4096), Expected(BOM_UTF8, DEFAULTS, None)),
            ("random bytes after a UTF-8 mark", BOM_UTF8 + rng.randbytes(4096),
             Expected(BOM_UTF8, DEFAULTS, None)),
            ("random bytes after a UTF-16 mark", b"\xff\xfe" + rng.randbytes(4097),
             Expected(b"\xff\xfe", DEFAULTS, None, "utf-16-le")),
        ]
        # Real entries first, so that garbage after them must not disturb what they say. No
        # table spells out the rewrite of random lines: the clock's INI store gives it.
        lines = (form_file(BASE) + _random_lines(rng, 60) + b"[Other]\n"
                 + _random_lines(rng, 60))
        cases.append(("random lines in sections", lines,
                      Expected(inistore.startup_rewrite(lines), BASE_BOUNDS, form_section(BASE))))
        for label, content, expected in cases:
            with self.subTest(label):
                self.run_case(label, content, expected)

    def test_invalid_utf8_reads_as_replacement_characters(self):
        cases = [
            # (label, bytes of a value, what the value must become)
            ("Latin-1 letter", b"caf\xe9", "caf\ufffd"),
            ("stray continuation bytes", b"\x80a\xbf", "\ufffda\ufffd"),
            ("bytes never in UTF-8", b"\xff\xfe\xc0\xc1\xf5", "\ufffd" * 5),
            ("encoded surrogate", b"<\xed\xa0\x80>", "<\ufffd\ufffd\ufffd>"),
            # One mark per byte of a cut-off sequence, not one per sequence.
            ("truncated sequences", b"\xe6\x99z\xf0\x9f\x98", "\ufffd\ufffdz\ufffd\ufffd\ufffd"),
        ]
        for label, raw, expected in cases:
            with self.subTest(label):
                content = (BOM_UTF8 + b"[Form]\nX=40\nY=\xff30\nW=260\nH=220\n[Notes]\n"
                           b"Name=" + raw + b"\nKey" + raw + b"=1\n")
                value = expected.encode("utf-8")
                rewrite = (BOM_UTF8 + b"[Form]\nX=40\nY=\xef\xbf\xbd30\nW=260\nH=220\n\n"
                           b"[Notes]\nName=" + value + b"\nKey" + value + b"=1\n\n")
                # A bad byte inside a number makes it no number: Y takes its default.
                bounds = {"X": 40, "Y": 0, "W": 260, "H": 220}
                startup, restored, saved = self.run_case(
                    label, content,
                    Expected(rewrite, bounds, "[Form]\nX=40\nY=\ufffd30\nW=260\nH=220\n"))
                self.assertEqual(restored.frame.position, (40, 0))
                for what, written in [("start-up rewrite", startup), ("file after close", saved)]:
                    try:
                        written.decode("utf-8", "strict")
                    except UnicodeDecodeError as error:
                        self.fail(f"the {what} is not valid UTF-8: {error}")

    def test_utf16_file_of_odd_length(self):
        text = "[Form]\r\nX=40\r\nY=30\r\nW=260\r\nH=220\r\n[Other]\r\nName=時計\r\nk=v"
        for mark, encoding in UTF16_MARKS.items():
            with self.subTest(encoding):
                content = mark + text.encode(encoding) + b"\x41"
                # Written back in the file's own encoding, with LF line ends; the odd byte
                # left over reads as U+FFFD on the last line.
                rewrite = mark + ("[Form]\nX=40\nY=30\nW=260\nH=220\n\n[Other]\nName=時計\n"
                                  "k=v\ufffd\n\n").encode(encoding)
                startup, restored, saved = self.run_case(
                    encoding, content, Expected(rewrite, BASE_BOUNDS, form_section(BASE), encoding))
                self.assertEqual(restored.frame.position, (40, 30))
                self.assertTrue(saved.startswith(mark))

    def test_very_large_file(self):
        # Many sections of many lines, all in the written format already, so the file must
        # come back from each write byte for byte but for the four values of "Form".
        sections, lines_each = 3000, 100
        body = []
        for s in range(sections):
            if s == sections // 2:
                body.append("[Form]\nX=40\nY=30\nW=260\nH=220\n\n")
            body.append(f"[Section {s}]\n")
            for n in range(lines_each):
                if n % 10 == 0:
                    body.append(f"plain line {n} of {s} ✓\n")
                else:
                    body.append(f"key{n}=value {n}={s}\n")
            body.append("\n")
        body.append("[FORM]\nX=900\nY=900\nW=50\nH=50\n\n")
        content = BOM_UTF8 + "".join(body).encode("utf-8")

        small_exe, _ = self.install(self.folder("small"), form_file({"X": "40", "Y": "30"}))
        began = time.monotonic()
        small_app, small_window = self.start_exe(small_exe)
        small_time = time.monotonic() - began
        self.close_clock(small_app, small_window)

        exe, ini = self.install(self.folder("large"), content)
        began = time.monotonic()
        app, window = self.start_exe(exe, timeout=60)
        large_time = time.monotonic() - began
        line_count = content.count(b"\n")
        note(f"{line_count} lines, {len(content)} bytes: window up and stable "
             f"{large_time:.2f} s after the start, against {small_time:.2f} s for a small file")
        self.assert_bytes(ini.read_bytes(), content, "start-up rewrite of a normalised file")
        restored = self.assert_usable(app, window)
        self.assertEqual(restored.frame, Rect(40, 30, 260, 220))
        window.resize(300, 240)
        at_close = self.close_clock(app, window)
        f = at_close.frame
        self.assertNotEqual(f, Rect(40, 30, 260, 220))
        expected = content.replace(b"[Form]\nX=40\nY=30\nW=260\nH=220\n",
                                   f"[Form]\nX={f.x}\nY={f.y}\nW={f.width}\nH={f.height}\n"
                                   .encode(), 1)
        self.assert_bytes(ini.read_bytes(), expected, "file after close")
        self.assertEqual(self.leftovers(ini.parent), [])

    def test_values_at_and_beyond_the_32_bit_limits(self):
        # (as written, what the clock reads; None: no number, the key's default)
        limits = [("2147483647", 2147483647), ("-2147483648", -2147483648),
                  ("2147483648", None), ("-2147483649", None), ("4294967295", None),
                  ("$FFFFFFFF", -1), ("0x80000000", -2147483648), ("$100000000", None)]
        for key in KEYS:
            for value, read in limits:
                with self.subTest(key=key, value=value):
                    bounds = {**BASE_BOUNDS, key: DEFAULTS[key] if read is None else read}
                    self.run_case(f"{key}={value}", *form_row({**BASE, key: value}, bounds))

    def test_sizes_of_zero_and_below_and_places_far_off_the_screen(self):
        cases = [
            {"W": 0, "H": 0},
            {"W": -100, "H": -5},
            {"W": 1, "H": 1},
            {"W": -2147483648, "H": -2147483648},
            {"X": 100000, "Y": -100000},
            {"X": -100000, "Y": 100000},
            {"X": -32769, "Y": 32768},
            {"X": 2147483647, "Y": 2147483647, "W": 2147483647, "H": 2147483647},
        ]
        for values in cases:
            label = " ".join(f"{k}={v}" for k, v in values.items())
            with self.subTest(label):
                written = {**BASE, **{key: str(value) for key, value in values.items()}}
                self.run_case(label, *form_row(written, {**BASE_BOUNDS, **values}))


# ---------------------------------------------------------------------------
# Faults


# Written by hand, with comments, blanks and spaces, so that the start-up rewrite differs
# from it; X and Y in hex, so that the save at close differs from the start-up rewrite.
OLD_FILE = (BOM_UTF8 + b"; placement\n\n[Form]\n  X = $3C\nY=0x2D\nW = 270\n H=210\n"
            b"[Other]\nkept = yes\n")
# The start-up rewrite: the comment and the blank line before any section go, names and values
# lose the spaces around them, each section ends with a blank line.
OLD_REWRITE = BOM_UTF8 + b"[Form]\nX=$3C\nY=0x2D\nW=270\nH=210\n\n[Other]\nkept=yes\n\n"


def old_file_saved(frame: Rect) -> bytes:
    """The faults' file after a close with the outer frame at ``frame``."""
    return (BOM_UTF8 + f"[Form]\nX={frame.x}\nY={frame.y}\nW={frame.width}\nH={frame.height}\n\n"
            "[Other]\nkept=yes\n\n".encode())


class KillTest(RobustnessTestCase):
    """A clock killed outright leaves the placement file whole, old or new."""

    def versions(self, ini: Path) -> str:
        return "absent" if not ini.exists() else repr(ini.read_bytes()[:80])

    def judge_leftovers(self, folder: Path, whole: Iterable[bytes]) -> list[str]:
        """Temporary files left beside the placement file, each a whole version; removed."""
        names = self.leftovers(folder)
        for name in names:
            self.assertRegex(name, TEMP_PATTERN, "something other than a temporary file")
            self.assertIn((folder / name).read_bytes(), list(whole),
                          f"{name} is not a whole version of the file")
            (folder / name).unlink()
        return names

    @staticmethod
    def seconds_until_replaced(ini: Path, act: Callable[[], _T]) -> tuple[float, _T]:
        """Seconds from ``act()`` until ``ini`` is replaced, watched closely, and what ``act``
        returned. The file's inode is read before ``act``, so that a replacement made before
        this process looks again is not missed.

        Only to spread the kills around that moment; nothing asserts it.
        """
        inode = ini.stat().st_ino
        began = time.monotonic()
        result = act()
        while ini.exists() and ini.stat().st_ino == inode:
            if time.monotonic() - began > 30:
                raise TimeoutError(f"{ini} was not replaced")
            time.sleep(0.001)
        return time.monotonic() - began, result

    def startup_rewrite_time(self, exe: Path, ini: Path) -> float:
        """How long after the start the start-up rewrite replaced the file, in one run."""
        ini.write_bytes(OLD_FILE)
        took, app = self.seconds_until_replaced(ini, lambda: self.launch([str(exe)],
                                                                         cwd=exe.parent))
        os.kill(app.pid, signal.SIGKILL)
        app.wait()
        return took

    def kill_at_random_moments(self, folder: Path, ini: Path, attempts: int, seed: int,
                               latest: float, kill_after: Callable[[float], tuple[bytes, bytes]]
                               ) -> str:
        """Runs ``kill_after(delay)`` ``attempts`` times from the old file, each delay drawn
        from 0..``latest`` s; it kills a clock that long into what is being varied and returns
        the file's old and new versions. Each run must leave one of the two, and no temporary
        file but a whole new version. What the runs left, for ``note``."""
        rng = random.Random(seed)
        outcomes = {"old": 0, "new": 0}
        temps = []
        for attempt in range(attempts):
            delay = rng.uniform(0, latest)
            with self.subTest(attempt=attempt, delay=round(delay, 4)):
                ini.write_bytes(OLD_FILE)
                old, new = kill_after(delay)
                found = ini.read_bytes() if ini.exists() else None
                self.assertIn(found, (old, new), self.versions(ini))
                outcomes["old" if found == old else "new"] += 1
                temps += self.judge_leftovers(folder, (new,))
        return (f"kills over 0..{latest * 1000:.0f} ms left the old file {outcomes['old']} "
                f"times and the new {outcomes['new']} times; temporary files left: "
                f"{temps or 'none'}")

    def test_kill_at_random_moments_of_start_up(self):
        folder = self.folder("start")
        exe, ini = self.install(folder, OLD_FILE)
        new = OLD_REWRITE
        rewrite_time = self.startup_rewrite_time(exe, ini)

        def kill_after(delay: float) -> tuple[bytes, bytes]:
            app = self.launch([str(exe)], cwd=folder)
            time.sleep(delay)  # the moment of the crash is the thing being varied
            os.kill(app.pid, signal.SIGKILL)
            app.wait()
            return OLD_FILE, new

        # Kills spread from the start to well after the rewrite usually happens.
        left = self.kill_at_random_moments(folder, ini, 30, 7, max(0.3, 2 * rewrite_time),
                                           kill_after)
        note(f"start-up rewrite {rewrite_time * 1000:.0f} ms after the start; {left}")

    def save_time(self, exe: Path, ini: Path) -> float:
        """How long after the close request the save replaced the file, in one run."""
        ini.write_bytes(OLD_FILE)
        app, window = self.start_exe(exe)
        window.settle()
        took, _ = self.seconds_until_replaced(ini, window.close)
        self.assertEqual(app.wait(), 0)
        return took

    def test_kill_right_after_asking_to_close(self):
        folder = self.folder("close")
        exe, ini = self.install(folder, OLD_FILE)
        save_time = self.save_time(exe, ini)

        def kill_after(delay: float) -> tuple[bytes, bytes]:
            app, window = self.start_exe(exe)
            old = self.assert_startup_rewrite(ini, OLD_REWRITE)
            new = old_file_saved(window.settle().frame)
            self.assertNotEqual(old, new)
            window.close()
            time.sleep(delay)  # the moment of the crash is the thing being varied
            with_kill = app.poll() is None
            if with_kill:
                os.kill(app.pid, signal.SIGKILL)
            status = app.wait()
            if not with_kill:
                self.assertEqual(status, 0, app.stderr())
            if ini.exists() and ini.read_bytes() == old:
                # Killed before the save; a clock that ended by itself must have saved.
                self.assertTrue(with_kill and status == -signal.SIGKILL, status)
            return old, new

        left = self.kill_at_random_moments(folder, ini, 20, 11, max(0.01, 2 * save_time),
                                           kill_after)
        note(f"save {save_time * 1000:.0f} ms after the close request; {left}")

    def strace_argv(self, call: str, when: int, log: Path, *target: str) -> list[str]:
        """strace killing ``target`` on entering its ``when``-th ``call`` (counted from
        the start, or from attaching with ``-p``), logging those calls to ``log``."""
        calls = {"rename": "rename,renameat,renameat2", "linkat": "linkat"}[call]
        return ["strace", "-f", "-qq", "-o", str(log), "-e", f"trace={calls}",
                "-e", f"inject={calls}:signal=SIGKILL:when={when}", *target]

    def killed_call(self, log: Path) -> str:
        """The call strace logged last before the kill, whole.

        When another thread makes a call meanwhile, strace splits the line in two: "pid
        call(args <unfinished ...>" and later "pid <... call resumed>) = ?". The first half
        is the one that names the call's arguments."""
        calls = [line for line in log.read_text().splitlines() if "+++" not in line]
        self.assertTrue(calls, "strace logged no call")
        last = calls[-1]
        resumed = re.match(r"^(\d+)\s+<\.\.\. (\w+) resumed>", last)
        if resumed:
            pid, call = resumed.groups()
            for line in reversed(calls[:-1]):
                if re.match(rf"^{pid}\s+{call}\(.*<unfinished \.\.\.>", line):
                    return line
        return last

    def test_kill_at_the_calls_that_save(self):
        # Random kills almost never land between the temporary file being named and its
        # rename; these land there on purpose. Each save writes an unnamed file, links it
        # to the placement file's name (which fails, as that exists) and then to a
        # temporary name, and renames that over the placement file. At close strace is
        # attached to the running clock, so that only the calls of the save are counted.
        if subprocess.run(["strace", "-o", "/dev/null", "true"], capture_output=True).returncode:
            self.skipTest("strace cannot trace here")
        scope = Path("/proc/sys/kernel/yama/ptrace_scope")
        if os.geteuid() != 0 and scope.exists() and scope.read_text().strip() != "0":
            self.skipTest("attaching strace to a running clock needs root here")
        cases = [
            # (label, system call, which one is killed, at close rather than at start-up)
            ("start-up, naming the temporary file", "linkat", 2, False),
            ("start-up, renaming it over the file", "rename", 1, False),
            ("close, naming the temporary file", "linkat", 2, True),
            ("close, renaming it over the file", "rename", 1, True),
        ]
        for label, call, when, at_close in cases:
            with self.subTest(label):
                folder = self.folder(label)
                exe, ini = self.install(folder, OLD_FILE)
                log = self.tmp / f"{folder.name}.strace"
                if at_close:
                    app, window = self.start_exe(exe)
                    old = self.assert_startup_rewrite(ini, OLD_REWRITE)
                    new = old_file_saved(window.settle().frame)
                    self.launch(self.strace_argv(call, when, log, "-p", str(app.pid)))
                    tasks = Path(f"/proc/{app.pid}/task")
                    wait_until(lambda: all(re.search(r"^TracerPid:\s*[1-9]", (t / "status")
                                                     .read_text(), re.M)
                                           for t in tasks.iterdir()),
                               "strace to attach to every thread of the clock")
                    window.close()
                    self.assertEqual(app.wait(), -signal.SIGKILL)
                else:
                    new = OLD_REWRITE
                    old = OLD_FILE
                    tracer = self.launch(self.strace_argv(call, when, log, str(exe)), cwd=folder)
                    tracer.wait()
                killed = self.killed_call(log)
                target = re.escape(f'"{ini}') + (r"\.[A-Za-z0-9]{6}\"" if call == "linkat"
                                                  else r'"')
                self.assertRegex(killed, rf"^\d+\s+{call}\(.*{target}", "killed at another call")
                self.assert_bytes(ini.read_bytes(), old, "the file after the kill")
                temps = self.judge_leftovers(folder, (new,))
                note(f"killed at {label}: the file kept its old content; temporary files "
                     f"left: {temps or 'none'}")


class ExecutableGoneTest(RobustnessTestCase):
    """An executable replaced while the clock runs (a new build renamed over it, as an install
    does) still gets the last placement saved beside it; one moved away gets it beside itself
    where it went; one deleted gets nothing written anywhere."""

    def test_replaced_moved_or_deleted_then_closed(self):
        def replace(exe: Path) -> Path:
            fresh = exe.with_name(EXE_NAME + ".upgrade")
            shutil.copy2(clock_binary(), fresh)
            os.replace(fresh, exe)
            return exe

        def move_away(exe: Path) -> Path:
            elsewhere = exe.parent.parent / f"{exe.parent.name}-elsewhere"
            elsewhere.mkdir()
            os.rename(exe, elsewhere / EXE_NAME)
            return elsewhere / EXE_NAME

        def delete(exe: Path) -> None:
            exe.unlink()

        cases = [("replaced", replace, [EXE_NAME, INI_NAME]),
                 ("moved away", move_away, [INI_NAME]),
                 ("deleted", delete, [INI_NAME])]
        for label, change, left in cases:
            with self.subTest(label):
                folder = self.folder(label)
                exe, ini = self.install(folder, OLD_FILE)
                app, window = self.start_exe(exe)
                startup = self.assert_startup_rewrite(ini, OLD_REWRITE)
                # Moved, so that a save holds other bounds than the start-up rewrite.
                before = window.settle()
                self.move_frame(window, before.frame.x + 150, before.frame.y + 100)
                now = change(exe)
                link = os.readlink(f"/proc/{app.pid}/exe")
                # The kernel's link follows a rename and marks a file no longer named.
                self.assertTrue(link.endswith("-elsewhere/" + EXE_NAME) if label == "moved away"
                                else link.endswith(" (deleted)"), link)
                at_close = self.close_clock(app, window)
                self.assertNotEqual(at_close.frame, before.frame, "the move did not happen")
                self.assertEqual(sorted(os.listdir(folder)), sorted(left))
                saved_here = now == exe
                expected = old_file_saved(at_close.frame) if saved_here else startup
                self.assert_bytes(ini.read_bytes(), expected, "the file after the close")
                # A moved executable's placement is a file of its own, beside it; nothing is
                # written anywhere else.
                saved_beside = [] if now is None else [now.with_name(INI_NAME)]
                self.assertEqual(sorted(self.tmp.glob(f"{folder.name}*/*.ini")),
                                 sorted({ini, *saved_beside}))
                if now is not None and not saved_here:
                    self.assert_bytes(now.with_name(INI_NAME).read_bytes(),
                                      placement_bytes(*dataclasses.astuple(at_close.frame)),
                                      "the file beside the moved executable")


class SignalTest(RobustnessTestCase):
    """SIGTERM, SIGINT and SIGHUP end the clock with status 0 and save nothing."""

    def test_termination_signals_end_without_saving(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(sig.name):
                folder = self.folder(sig.name)
                exe, ini = self.install(folder, OLD_FILE)
                app, window = self.start_exe(exe)
                startup = self.assert_startup_rewrite(ini, OLD_REWRITE)
                stamp = ini.stat().st_mtime_ns, ini.stat().st_ino
                # Moved, so that a save would change the file.
                before = window.settle()
                moved = self.move_frame(window, before.frame.x + 120, before.frame.y + 90)
                self.assertNotEqual(old_file_saved(moved.frame), startup)
                app.proc.send_signal(sig)
                self.assertEqual(app.wait(), 0, app.stderr())
                wait_until(lambda: not window.exists(), "the window to go")
                self.assert_bytes(ini.read_bytes(), startup, "the file after the signal")
                self.assertEqual((ini.stat().st_mtime_ns, ini.stat().st_ino), stamp)
                self.assertEqual(self.leftovers(folder), [])


if __name__ == "__main__":
    unittest.main()
