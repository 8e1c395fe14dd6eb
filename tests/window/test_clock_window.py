"""The clock's real window under Xvfb and openbox: caption, frame, hands, time running, close.

Run from tests/window: TOKEI_CLOCK=../../build/src/tokei-clock PYTHONPATH=.. /usr/bin/python3 -m unittest -v test_clock_window
"""

import os
import re
import shutil
import time
import unittest
from pathlib import Path

from clockbase import EXE_NAME, TIMEOUT, ClockTestCase, Face, angle_between
from xsession import Image, Rect, child_running, wait_until

RUNNING_FROM = "@2026-03-01 13:30:15"
DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


class ClockWindowTest(ClockTestCase):
    """One clock at a time, started from a folder without a placement file."""

    def let_time_pass(self, app, seconds):
        # Nothing on screen changes while the window is minimised, so there is no
        # condition to poll but the time itself; the clock must stay up meanwhile.
        end = time.monotonic() + seconds
        wait_until(lambda: not app.running or time.monotonic() >= end,
                   f"{seconds} s to pass", seconds + TIMEOUT)
        self.assertTrue(app.running, f"the clock ended while minimised: {app.stderr()}")

    def test_first_start_shows_the_caption_and_places_the_outer_frame(self):
        _, window, _ = self.start_clock()
        self.assertEqual(window.title(), "時計")
        placement = window.settle(timeout=TIMEOUT)
        e = placement.extents
        self.assertGreater(e.top, 0, "a decorated window has a title bar")
        self.assertEqual(placement.frame, Rect(0, 0, 200, 160),
                         "without a placement file the outer frame is 200x160 at (0, 0)")
        self.assertEqual(placement.client,
                         Rect(e.left, e.top, 200 - e.left - e.right, 160 - e.top - e.bottom),
                         "the client is the outer frame less the frame extents")
        self.assertEqual(window.frame_window_rect(), placement.frame,
                         "openbox's own frame window disagrees with the extents")

    def test_numerals_come_from_their_font_file_without_the_font_database(self):
        # Qt's font database would have fontconfig map its caches of every font installed;
        # the clock reads its one font file instead, so that the fonts installed cost nothing.
        app, _window, _ = self.start_clock()
        mapped = {line.split()[-1] for line in
                  Path(f"/proc/{app.pid}/maps").read_text().splitlines() if "/" in line}
        self.assertIn(DEJAVU_SANS, mapped, "the numerals' font file is not open")
        caches = sorted(path for path in mapped if "fontconfig" in path and ".cache" in path)
        self.assertEqual(caches, [], "fontconfig's font caches were loaded")

    def test_a_run_to_its_close_reads_no_font_configuration(self):
        # Drawing from its own font file, the clock needs none of fontconfig's configuration,
        # and must not have it read at the end either (Qt's font database destroys it on the
        # way out, and fontconfig would load it to destroy it): every file opened from start
        # to close, by any thread.
        exe, ini = self.install(self.tmp)
        log = self.tmp / "opened.strace"
        tracer = self.launch(["strace", "-f", "-qq", "-o", str(log), "-e", "trace=open,openat",
                              "--", str(exe)], cwd=self.tmp, name=EXE_NAME)
        clock = wait_until(lambda: tracer.running and child_running(tracer.pid, exe),
                           "the clock under strace", TIMEOUT)
        window = self.x.find_window(clock, timeout=TIMEOUT)
        self.close_clock(tracer, window)
        self.assertTrue(ini.read_bytes().startswith(b"\xef\xbb\xbf[Form]\n"),
                        "the close saved the placement: it ended in order")
        opened = re.findall(r'open(?:at)?\((?:[^,"]*, )?"([^"]*)"', log.read_text())
        self.assertIn(str(ini), opened, "strace saw the files the clock opened")
        configuration = [path for path in opened
                         if path.startswith("/etc/fonts") or path.endswith("fonts.conf")]
        self.assertEqual(configuration, [], "fontconfig's configuration was read")

    def test_frozen_time_turns_each_hand_to_it(self):
        # Each row sets a local time and a zone of its own (POSIX zone strings, so no
        # zone database is needed): a clock showing UTC or ignoring the zone is wrong. The
        # angles (degrees clockwise from 3 o'clock) are where each hand must point then: the
        # second and minute hands step 6 degrees, the hour hand half a degree a minute.
        cases = [
            ("13:30:15: 3, 6 and half-way between 1 and 2", "JST-9", 13, 30, 15,
             {"second": 0, "minute": 90, "hour": -45}),
            ("09:05:40 in the morning", "UTC0", 9, 5, 40,
             {"second": 150, "minute": -60, "hour": 182.5}),
            ("06:20:45 west of Greenwich", "XST+5", 6, 20, 45,
             {"second": 180, "minute": 30, "hour": 100}),
            ("22:10:25 late in the evening", "JST-9", 22, 10, 25,
             {"second": 60, "minute": -30, "hour": 215}),
            ("12:45:30: the twelfth hour stays 12", "XST+5", 12, 45, 30,
             {"second": 90, "minute": 180, "hour": 292.5}),
        ]
        for index, (label, zone, hour, minute, second, angles) in enumerate(cases):
            with self.subTest(label):
                folder = self.tmp / f"case-{index}"
                folder.mkdir()
                app, window, _ = self.start_clock(
                    folder, faketime=f"2026-03-01 {hour:02}:{minute:02}:{second:02}",
                    env={"TZ": zone})
                client = window.settle(timeout=TIMEOUT).client
                face = Face(client.width, client.height)
                image = self.face_image(window, f"frozen-{index}")
                for hand, expected in angles.items():
                    with self.subTest(hand=hand):
                        self.assertHandPoints(image, face, hand, expected)
                self.close_clock(app, window)

    def test_readme_screenshot(self):
        # The picture in the README is this window: a restored placement at 10:09:36. With
        # TOKEI_SCREENSHOT set, the checked screenshot is kept there.
        ini = b"\xef\xbb\xbf[Form]\nX=100\nY=100\nW=262\nH=285\n\n"
        app, window, _ = self.start_clock(ini=ini, faketime="2026-03-01 10:09:36",
                                          env={"TZ": "UTC0"})
        placement = window.settle(timeout=TIMEOUT)
        self.assertEqual(placement.frame, Rect(100, 100, 262, 285))
        face = Face(placement.client.width, placement.client.height)
        shot = window.screenshot(self.x.folder / "readme.png", timeout=TIMEOUT)
        image = Image.load(shot)
        for hand, expected in {"second": 126, "minute": -36, "hour": 214.5}.items():
            with self.subTest(hand=hand):
                self.assertHandPoints(image, face, hand, expected)
        target = os.environ.get("TOKEI_SCREENSHOT")
        if target:
            shutil.copyfile(shot, target)
        self.close_clock(app, window)

    def test_each_hand_is_drawn_with_its_stroke_width(self):
        # At 03:00:30 the hour hand points to 3, the minute hand to 12 and the second hand to
        # 6: each lies along a pixel row or column, so the ink across it, halfway along the
        # hand, adds up to its stroke's width in pixels however the stroke's edges are
        # antialiased over the dial's grey (224).
        app, window, _ = self.start_clock(faketime="2026-03-01 03:00:30", env={"TZ": "UTC0"})
        client = window.settle(timeout=TIMEOUT).client
        face = Face(client.width, client.height)
        image = self.face_image(window, "strokes")
        cx, cy = face.centre
        rows = {
            # hand: stroke width, the pixels across it, and the channel its colour empties
            "hour": (8, [(int(cx + face.hand_length("hour") / 2), y)
                         for y in range(int(cy) - 10, int(cy) + 11)], 0),
            "minute": (3, [(x, int(cy - face.hand_length("minute") / 2))
                           for x in range(int(cx) - 6, int(cx) + 7)], 0),
            "second": (1, [(x, int(cy + face.hand_length("second") / 2))
                           for x in range(int(cx) - 6, int(cx) + 7)], 1),
        }
        for hand, (width, across, channel) in rows.items():
            with self.subTest(hand=hand):
                ink = sum(max(0, 224 - image.pixel(x, y)[channel]) / 224 for x, y in across)
                self.assertAlmostEqual(ink, width, delta=0.6,
                                       msg=f"the {hand} hand's stroke across {across[0]} to "
                                           f"{across[-1]}")
        self.close_clock(app, window)

    def test_second_hand_moves_on_as_time_runs(self):
        app, window, _ = self.start_clock(faketime=RUNNING_FROM)
        client = window.settle(timeout=TIMEOUT).client
        face = Face(client.width, client.height)
        image = self.face_image(window, "running")
        self.assertHandPoints(image, face, "minute", 90)
        start = self.assertHandPoints(image, face, "second", 0, tolerance=60)
        moved = self.wait_for_second_hand(
            window, face, lambda a: abs(angle_between(start, a)) >= 3,
            "the second hand to move")
        turn = angle_between(start, moved)
        self.assertGreater(turn, 0, f"the second hand went back from {start:.1f} to {moved:.1f}")
        steps = turn / 6
        self.assertLessEqual(abs(steps - round(steps)), 0.35,
                             f"a turn of {turn:.1f} deg is not a whole number of seconds")
        self.assertTrue(app.running)

    def test_minimised_clock_keeps_running(self):
        app, window, _ = self.start_clock(faketime=RUNNING_FROM)
        before = window.settle(timeout=TIMEOUT)
        face = Face(before.client.width, before.client.height)
        start = self.assertHandPoints(self.face_image(window, "before"), face, "second", 0,
                                      tolerance=60)
        window.minimize(timeout=TIMEOUT)
        self.assertIn("_NET_WM_STATE_HIDDEN", window.net_wm_state())
        self.let_time_pass(app, 3)
        self.assertEqual(window.activate(timeout=TIMEOUT), before)
        # Three seconds went by while minimised: two of them at least must show.
        self.wait_for_second_hand(
            window, face, lambda a: angle_between(start, a) >= 12,
            "the second hand to have moved on by two seconds or more")

    def test_polite_close_ends_the_program_with_status_0(self):
        cases = [
            ("shown", lambda window: None),
            ("minimised", lambda window: window.minimize(timeout=TIMEOUT)),
            ("maximised", lambda window: window.maximize(timeout=TIMEOUT)),
        ]
        for index, (state, enter) in enumerate(cases):
            with self.subTest(state):
                folder = self.tmp / f"case-{index}"
                folder.mkdir()
                app, window, _ = self.start_clock(folder)
                enter(window)
                self.close_clock(app, window)


if __name__ == "__main__":
    unittest.main()
