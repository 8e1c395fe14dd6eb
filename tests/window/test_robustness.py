"""Bad placement files, on the real clock under Xvfb and openbox (the faults are in test_faults).

Every case starts the built clock from its own folder with a placement file
made to be awkward (random bytes, broken encodings, a very large file, values
at and past the 32-bit limits, sizes of zero and below, positions far off the
screen) and checks that the clock still shows a window a user can work with,
closes politely with status 0, and leaves the file exactly as the file's rules
say.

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
import signal
import threading
import time
import unittest
from pathlib import Path
from typing import Optional

from clockbase import inistore
from clockbase import BOM_UTF8, UTF16_MARKS
from clockbase.robustness import OLD_FILE, OLD_REWRITE, RobustnessTestCase, note
from xsession import App, Placement, Rect, pid_alive

# The clock makes no client side larger than this; a side it cut is not saved so.
MAX_CLIENT_SIDE = 4096

# A clock needs a few tens of megabytes. A case that makes it take more than this is killed
# there and fails, before it can run a small test machine out of memory.
MEMORY_LIMIT = 1 << 30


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


if __name__ == "__main__":
    unittest.main()
