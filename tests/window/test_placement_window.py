"""The placement file beside the real clock: restored at start-up, rewritten, saved at close.

Run from tests/window: TOKEI_CLOCK=../../build/src/tokei-clock PYTHONPATH=.. /usr/bin/python3 -m unittest -v test_placement_window
"""

import os
import signal
import subprocess
import unittest

from clockbase import (BOM_UTF8, EXE_NAME, INI_NAME, TIMEOUT, ClockTestCase, dial_problems,
                       placement_bytes, placement_text)
from xsession import Rect, WindowGone, child_running, wait_until
from Xlib import error as xerror

SCREEN = Rect(0, 0, 1280, 1024)


def on_screen(rect):
    return (rect.x >= 0 and rect.y >= 0 and rect.x + rect.width <= SCREEN.width
            and rect.y + rect.height <= SCREEN.height)


def drag_corner(window, dx, dy, steps=10):
    """Drag the frame's bottom-right grip by (dx, dy) with the mouse, as a user resizes."""
    before = window.settle(timeout=TIMEOUT)
    f = before.frame
    x, y = f.x + f.width - 2, f.y + f.height - 2
    run = window.session.run
    run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1"])
    for k in range(1, steps + 1):
        run(["xdotool", "mousemove", str(x + dx * k // steps), str(y + dy * k // steps)])
    run(["xdotool", "mouseup", "1"])
    return window.settle(changed_from=before, timeout=TIMEOUT)


def move_resize_request(window, x, y, width, height):
    """Ask the window manager to move the outer frame and size the client at once.

    wmctrl sends _NET_MOVERESIZE_WINDOW with NorthWest gravity, so (x, y) is the frame's corner.
    """
    before = window.settle(timeout=TIMEOUT)
    window.session.run(["wmctrl", "-i", "-r", window.hex_id, "-e",
                        f"1,{x},{y},{width},{height}"])
    return window.settle(changed_from=before, timeout=TIMEOUT)


# A file that the start-up rewrite changes, and the bytes it leaves.
UNTIDY = b"; kept by hand\n[Form]\n  X = 10 \nY=20\nW=300\nH=200\n"
TIDIED = placement_bytes(10, 20, 300, 200)
# How long each wait of a save for the disk is made to last: far longer than any paint takes,
# so that a write left until after the window shows, or cut off by a signal, is seen as such.
SLOW_SYNC_US = 300_000


class PlacementWindowTest(ClockTestCase):

    def client_window(self, pid):
        """The top-level window (framed or not) of process pid once it exists, else None."""
        xconn = self.x.xconn
        try:
            for top in xconn.root.query_tree().children:
                for window in [top, *top.query_tree().children]:
                    if (xconn.cardinals(window.id, "_NET_WM_PID") == [pid]
                            and xconn.property(window.id, "WM_CLASS") is not None):
                        return window.id
        except (WindowGone, xerror.BadWindow):
            return None  # a window went while the tree was read: read it again
        return None

    def launch_with_slow_disk(self, folder, ini):
        """The clock started from its own folder (with ``ini`` there unless None) under strace,
        which holds each of its fdatasync calls for SLOW_SYNC_US; the tracer, the clock's pid
        and its window once that exists."""
        if subprocess.run(["strace", "-o", "/dev/null", "true"], capture_output=True).returncode:
            self.skipTest("strace cannot trace here")
        exe, ini_path = self.install(folder, ini)
        tracer = self.launch(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fdatasync",
                              "-e", f"inject=fdatasync:delay_enter={SLOW_SYNC_US}", str(exe)],
                             cwd=folder)
        pid = wait_until(lambda: child_running(tracer.pid, exe), "the clock to start", TIMEOUT,
                         poll=0.001)
        wid = wait_until(lambda: self.client_window(pid), "the clock's window to exist",
                         TIMEOUT, poll=0.001)
        return tracer, pid, wid, ini_path

    def test_the_startup_rewrite_is_on_disk_once_the_face_shows(self):
        # Read at the first moment the window shows anything but the black of a window nobody
        # drew into: the face is on the screen, and the file holds the rewrite, however slow
        # the disk.
        for label, stored, rewritten in [("no file", None, BOM_UTF8),
                                         ("a file the rewrite tidies", UNTIDY, TIDIED)]:
            with self.subTest(label):
                folder = self.tmp / label.replace(" ", "-")
                folder.mkdir()
                tracer, _pid, wid, ini = self.launch_with_slow_disk(folder, stored)
                wait_until(lambda: self.x.xconn.has_content(wid),
                           "the clock's window to show its face", TIMEOUT, poll=0.001)
                on_disk = ini.read_bytes() if ini.exists() else None
                self.assertEqual(on_disk, rewritten, "the file as the face first shows")
                self.x.xconn.send_delete_window(wid)
                self.assertEqual(tracer.wait(timeout=TIMEOUT), 0, tracer.stderr())

    def test_a_termination_signal_as_the_window_appears_leaves_the_file_whole(self):
        # A signal as soon as the window is on the screen, while the save of the start-up
        # rewrite waits for a slow disk: the program ends as a signal in start-up ends it, by
        # the signal (or normally, once its event loop runs), with the rewrite saved whole and
        # nothing of the save left beside it.
        for index, sig in enumerate([signal.SIGTERM, signal.SIGINT, signal.SIGHUP]):
            with self.subTest(sig.name):
                folder = self.tmp / f"signal-{index}"
                folder.mkdir()
                tracer, pid, wid, ini = self.launch_with_slow_disk(folder, UNTIDY)
                wait_until(lambda: self.x.xconn.viewable(wid), "the clock's window to map",
                           TIMEOUT, poll=0.001)
                os.kill(pid, sig)
                self.assertIn(tracer.wait(timeout=TIMEOUT), (0, -sig), tracer.stderr())
                self.assertEqual(ini.read_bytes(), TIDIED)
                self.assertEqual(sorted(p.name for p in folder.iterdir()), [EXE_NAME, INI_NAME])

    def assertPlacedAt(self, window, frame):
        """The outer frame is exactly ``frame`` and the client is that less the frame extents."""
        placement = window.settle(timeout=TIMEOUT)
        e = placement.extents
        self.assertEqual(placement.frame, frame)
        self.assertEqual(placement.client,
                         Rect(frame.x + e.left, frame.y + e.top,
                              frame.width - e.left - e.right, frame.height - e.top - e.bottom))
        self.assertEqual(window.frame_window_rect(), frame,
                         "openbox's own frame window disagrees with the extents")
        return placement

    def test_first_start_without_a_file(self):
        app, window, ini = self.start_clock()
        self.assertPlacedAt(window, Rect(0, 0, 200, 160))
        self.assertEqual(ini.read_bytes(), BOM_UTF8,
                         "while the clock runs the new file holds only the byte-order mark")
        self.close_clock(app, window)
        self.assertEqual(ini.read_bytes(), b"\xef\xbb\xbf[Form]\nX=0\nY=0\nW=200\nH=160\n\n")

    def test_stored_placement_is_restored_exactly(self):
        cases = [
            ("on the screen", Rect(100, 80, 300, 250)),
            ("odd numbers", Rect(37, 411, 163, 97)),
            ("smaller than the designed client", Rect(500, 300, 90, 70)),
            ("negative coordinates", Rect(-40, -15, 220, 180)),
            ("partly off the right and bottom", Rect(1150, 900, 240, 200)),
        ]
        for index, (label, frame) in enumerate(cases):
            with self.subTest(label):
                folder = self.tmp / f"case-{index}"
                folder.mkdir()
                stored = placement_bytes(*frame.position, *frame.size)
                app, window, ini = self.start_clock(folder, ini=stored)
                placement = self.assertPlacedAt(window, frame)
                self.assertEqual(ini.read_bytes(), stored, "the start-up rewrite")
                if on_screen(frame):
                    # Restoring the size laid the face out for it.
                    client = placement.client
                    image = self.face_image(window, f"restored-{index}")
                    self.assertEqual(dial_problems(image, client.width, client.height), [])
                self.close_clock(app, window)
                self.assertEqual(ini.read_bytes(), stored, "the save at close")

    def test_changes_through_the_window_manager_are_written_at_close(self):
        cases = [
            ("moved", lambda w: w.move_frame_to(310, 205, timeout=TIMEOUT),
             Rect(310, 205, 200, 160)),
            ("client resized (xdotool windowsize)", lambda w: w.resize(260, 210, timeout=TIMEOUT),
             None),
            ("dragged larger by the frame's corner", lambda w: drag_corner(w, 70, 45),
             Rect(0, 0, 270, 205)),
            ("moved and resized on request", lambda w: move_resize_request(w, 420, 310, 330, 240),
             None),
            ("maximised", lambda w: w.maximize(timeout=TIMEOUT), SCREEN),
        ]
        for index, (label, act, expected) in enumerate(cases):
            with self.subTest(label):
                folder = self.tmp / f"case-{index}"
                folder.mkdir()
                app, window, ini = self.start_clock(folder)
                act(window)
                frame = window.settle(timeout=TIMEOUT).frame
                if expected is not None:
                    self.assertEqual(frame, expected, "the window manager's doing")
                self.assertNotEqual(frame, Rect(0, 0, 200, 160))
                self.close_clock(app, window)
                self.assertEqual(ini.read_bytes(), placement_bytes(*frame.position, *frame.size),
                                 "the file holds the frame's true bounds at close")
                # And the next start opens where this one was closed.
                app, window, _ = self.start_clock(folder)
                self.assertPlacedAt(window, frame)
                self.close_clock(app, window)

    def test_ending_other_than_by_closing_keeps_the_file(self):
        # Only the user's closing of the window saves; a quit by signal ends the
        # program normally and leaves the file as the start-up rewrite left it.
        stored = placement_bytes(150, 110, 240, 190)
        for index, sig in enumerate([signal.SIGTERM, signal.SIGINT, signal.SIGHUP]):
            with self.subTest(sig.name):
                folder = self.tmp / f"case-{index}"
                folder.mkdir()
                app, window, ini = self.start_clock(folder, ini=stored)
                window.move_frame_to(400, 300, timeout=TIMEOUT)
                os.kill(app.pid, sig)
                self.assertEqual(app.wait(timeout=TIMEOUT), 0, app.stderr())
                self.assertEqual(ini.read_bytes(), stored)

    def test_start_and_close_cycles_do_not_drift(self):
        cases = [
            ("from no file", None, Rect(0, 0, 200, 160)),
            ("from a stored placement", Rect(333, 222, 301, 207), Rect(333, 222, 301, 207)),
        ]
        for index, (label, stored, expected) in enumerate(cases):
            with self.subTest(label):
                folder = self.tmp / f"case-{index}"
                folder.mkdir()
                if stored is not None:
                    (folder / "tokei-clock.ini").write_bytes(
                        placement_bytes(*stored.position, *stored.size))
                for cycle in range(1, 4):
                    with self.subTest(cycle=cycle):
                        app, window, ini = self.start_clock(folder)
                        self.assertPlacedAt(window, expected)
                        self.close_clock(app, window)
                        self.assertEqual(ini.read_bytes(),
                                         placement_bytes(*expected.position, *expected.size))

    def test_utf16_files_stay_utf16_with_their_mark_and_other_sections(self):
        def text(x, y):
            return ("[Other]\nName=時計\n\n" + placement_text(x, y, 260, 230)
                    + "[Tail]\nkey=ä value\n\n")

        cases = [
            ("UTF-16 little-endian", b"\xff\xfe", "utf-16-le", b"\xff\xfe"),
            ("UTF-16 big-endian", b"\xfe\xff", "utf-16-be", b"\xfe\xff"),
            ("UTF-8 without a mark is written with one", b"", "utf-8", BOM_UTF8),
        ]
        for index, (label, mark, codec, written_mark) in enumerate(cases):
            with self.subTest(label):
                folder = self.tmp / f"case-{index}"
                folder.mkdir()
                app, window, ini = self.start_clock(folder, ini=mark + text(120, 90).encode(codec))
                self.assertPlacedAt(window, Rect(120, 90, 260, 230))
                self.assertEqual(ini.read_bytes(), written_mark + text(120, 90).encode(codec),
                                 "the start-up rewrite")
                window.move_frame_to(200, 150, timeout=TIMEOUT)
                self.close_clock(app, window)
                self.assertEqual(ini.read_bytes(), written_mark + text(200, 150).encode(codec),
                                 "the save at close")

    def test_names_compare_without_case_and_values_may_be_hex(self):
        # (label, section header, the four entries as stored, the frame they restore)
        cases = [
            ("lower-case section and keys", "form",
             [("x", "40"), ("y", "30"), ("w", "250"), ("h", "190")], Rect(40, 30, 250, 190)),
            ("dollar and 0x hexadecimal", "Form",
             [("X", "$20"), ("Y", "0x20"), ("W", "0X12C"), ("H", "$FA")], Rect(32, 32, 300, 250)),
            ("x, signs and leading zeros", "FORM",
             [("X", "x40"), ("Y", "+0x10"), ("W", "$0000012c"), ("H", "0xfa")],
             Rect(64, 16, 300, 250)),
            ("negative hexadecimal", "Form",
             [("X", "-$10"), ("Y", "-0x8"), ("W", "$f0"), ("H", "$b4")], Rect(-16, -8, 240, 180)),
            ("not a number or empty gives the default size", "Form",
             [("X", "70"), ("Y", "60"), ("W", "abc"), ("H", "")], Rect(70, 60, 200, 160)),
        ]
        for index, (label, section, entries, frame) in enumerate(cases):
            with self.subTest(label):
                folder = self.tmp / f"case-{index}"
                folder.mkdir()

                def text(values):
                    lines = "".join(f"{key}={value}\n" for (key, _), value in zip(entries, values))
                    return BOM_UTF8 + f"[{section}]\n{lines}\n".encode()

                stored = text([value for _, value in entries])
                app, window, ini = self.start_clock(folder, ini=stored)
                self.assertPlacedAt(window, frame)
                self.assertEqual(ini.read_bytes(), stored, "the start-up rewrite keeps the text")
                self.close_clock(app, window)
                self.assertEqual(ini.read_bytes(), text([frame.x, frame.y, frame.width,
                                                         frame.height]),
                                 "at close each entry, under its own spelling, holds the bound")

    def test_startup_rewrite_drops_comments_and_keeps_other_sections(self):
        form = placement_text(10, 20, 300, 200)
        cases = [
            ("comments, blank lines and text before the first section",
             b"text before any section\n; a comment\n\n[Other]\n  a = 1  \n;another\n\n"
             b"line without equals\n" + form.encode(),
             "[Other]\na=1\nline without equals\n\n" + form),
            ("CR LF line ends, tabs and spaces around names and values",
             BOM_UTF8 + b"[Form]\r\n X = 10 \r\nY=20\r\n\tW=300\t\r\nH=200\r\n\r\n"
             b"[ Tail ]\r\nz = 9\r\n",
             form + "[Tail]\nz=9\n\n"),
            ("CR line ends and no final line end",
             b"[Form]\rX=10\rY=20\rW=300\rH=200\r[Tail]\rz=9",
             form + "[Tail]\nz=9\n\n"),
            ("a second Form section is kept but not read",
             form.encode() + b"[form]\nX=500\nY=500\nW=250\nH=250\n",
             form + "[form]\nX=500\nY=500\nW=250\nH=250\n\n"),
        ]
        for index, (label, stored, rewritten) in enumerate(cases):
            with self.subTest(label):
                folder = self.tmp / f"case-{index}"
                folder.mkdir()
                app, window, ini = self.start_clock(folder, ini=stored)
                self.assertPlacedAt(window, Rect(10, 20, 300, 200))
                self.assertEqual(ini.read_bytes(), BOM_UTF8 + rewritten.encode(),
                                 "the start-up rewrite")
                self.close_clock(app, window)
                self.assertEqual(ini.read_bytes(), BOM_UTF8 + rewritten.encode(),
                                 "the save at close of an unchanged placement")


if __name__ == "__main__":
    unittest.main()
