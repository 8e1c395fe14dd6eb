"""The face follows the real window's size: resized by xdotool, maximised and restored.

Run from tests/window: TOKEI_CLOCK=../../build/src/tokei-clock PYTHONPATH=.. /usr/bin/python3 -m unittest -v test_layout_window
"""

import unittest

from clockbase import (TIMEOUT, ClockTestCase, Face, dial_problems, hand_reach,
                       numeral_problems)

# Frozen, with the three hands far apart and none along an axis: 10:08:37, where the hands
# point to these angles (degrees clockwise from 3 o'clock).
FROZEN_AT = "2026-03-01 10:08:37"
ANGLES = {"second": 132, "minute": -42, "hour": 214}

# Client sizes in the order the running clock goes through them: square, wide, tall,
# large, then down below the face's smallest side of 24 in one and both directions,
# and back up.
SIZES = [
    (300, 300), (400, 200), (150, 350), (640, 480), (121, 97), (60, 60),
    (40, 25), (23, 60), (12, 30), (20, 20), (250, 250),
]

# Numerals are checked where they are large enough to be told apart from a smudge.
NUMERALS_FROM_SIDE = 100


class LayoutWindowTest(ClockTestCase):

    def assertFaceFits(self, window, name):
        """The screenshot shows the face laid out for the client size the window has now."""
        client = window.settle(timeout=TIMEOUT).client
        face = Face(client.width, client.height)
        image = self.face_image(window, name)
        self.assertEqual((image.width, image.height), client.size)
        problems = dial_problems(image, client.width, client.height)
        self.assertEqual(problems, [], f"dial of side {face.side:.0f} centred in "
                         f"{client.width}x{client.height}: {problems}")
        if face.side >= NUMERALS_FROM_SIDE:
            problems = numeral_problems(image, face)
            self.assertEqual(problems, [], f"numerals at side {face.side:.0f}: {problems}")
        for hand, expected in ANGLES.items():
            if not face.hand_visible(hand):
                continue
            with self.subTest(hand=hand):
                found = self.assertHandPoints(image, face, hand, expected)
                if hand == "second":
                    # A flat cap ends the one-pixel stroke half a pixel short of its length.
                    reach = hand_reach(image, face, hand, found)
                    self.assertAlmostEqual(reach, face.numeral_radius, delta=2.5,
                                           msg="the second hand's length against the "
                                           "numeral radius")
        return client

    def test_each_resize_lays_the_face_out_again(self):
        _, window, _ = self.start_clock(faketime=FROZEN_AT)
        self.assertFaceFits(window, "start")
        for width, height in SIZES:
            with self.subTest(size=f"{width}x{height}"):
                window.resize(width, height, timeout=TIMEOUT)
                self.assertFaceFits(window, f"{width}x{height}")

    def test_maximise_and_restore_lay_the_face_out_for_each_size(self):
        _, window, _ = self.start_clock(faketime=FROZEN_AT)
        window.resize(260, 180, timeout=TIMEOUT)
        before = self.assertFaceFits(window, "before")
        window.maximize(timeout=TIMEOUT)
        maximised = self.assertFaceFits(window, "maximised")
        self.assertGreater(min(maximised.size), min(before.size))
        window.unmaximize(timeout=TIMEOUT)
        self.assertEqual(self.assertFaceFits(window, "restored"), before)


if __name__ == "__main__":
    unittest.main()
