"""What the X server shows after the clock's ticks equals a whole paint of the same moment.

A tick sends the window system only the bands of rows that the hands' old and new places cross,
painted into the part of the window it repaints. A clock whose time file steps it across a change
of minute, second by second, must then show exactly what a clock started at the last of those
seconds shows: pixel for pixel, through shared memory and, where the user turned that off, down
the X socket, under openbox alone and with a compositor (picom) drawing the screen. The pixels are
read from the root window, which is what the screen shows, compositor or not.

Run from tests/window: TOKEI_CLOCK=../../build/src/tokei-clock PYTHONPATH=.. /usr/bin/python3 -m unittest -v test_band_updates
"""

from __future__ import annotations

import subprocess
import unittest

from clockbase import TIMEOUT, ClockTestCase, Face, angle_between
from xsession import Image, wait_until

# The moment a clock starts at, then the steps it ticks through, in UTC, each with its second
# hand, clockwise from 3 o'clock. Seconds 57 to 03 around 10:10: 58 s is 258 degrees, 03 s 288.
ACROSS_A_MINUTE = list(zip([f"2026-03-01 10:09:{second}" for second in (57, 58, 59)] +
                           [f"2026-03-01 10:10:0{second}" for second in range(4)],
                           [252, 258, 264, 270, 276, 282, 288]))
# Seconds 12 to 17, the second hand near 3 o'clock: its bands are as wide as it is long.
AROUND_A_QUARTER = list(zip([f"2026-03-01 10:09:{second}" for second in range(12, 18)],
                            [342, 348, 354, 0, 6, 12]))


def placement(width: int, height: int) -> bytes:
    return b"\xef\xbb\xbf[Form]\nX=0\nY=0\nW=%d\nH=%d\n\n" % (width, height)


class BandUpdateRows:
    """The rows, under whatever draws the screen in the class's session."""

    def screen_pixels(self, window) -> Image:
        """The client area as the screen shows it, once two grabs agree."""
        rect = window.client_rect()
        path = self.tmp / "screen.png"
        previous: list[object] = [None]

        def twice_alike() -> bool:
            subprocess.run(["import", "-window", "root", "-crop",
                            f"{rect.width}x{rect.height}+{rect.x}+{rect.y}", f"png:{path}"],
                           env=self.x.env, check=True, timeout=TIMEOUT)
            shot = Image.load(path).data
            same = shot == previous[0]
            previous[0] = shot
            return same

        wait_until(twice_alike, "two identical grabs of the screen", TIMEOUT)
        return Image.load(path)

    def test_a_clock_ticked_second_by_second_shows_what_one_started_then_shows(self):
        # (how the pixels go, outer side, the steps, the environment): a small window's ticks
        # through the clock's own segment, and down the socket where the user turned shared
        # memory off; a larger one's store in shared memory with Qt; ticks of many pixels,
        # which fill a half of the clock's segment every other tick.
        cases = (("through the clock's own segment", 420, ACROSS_A_MINUTE, {}),
                 ("down the socket", 420, ACROSS_A_MINUTE, {"QT_XCB_NO_MITSHM": "1"}),
                 ("through shared memory", 840, ACROSS_A_MINUTE, {}),
                 ("ticks of many pixels", 1000, AROUND_A_QUARTER, {}))
        for label, side, steps, env in cases:
            with self.subTest(label):
                folder = self.tmp / f"{side}{'-'.join(env)}"
                folder.mkdir()
                time_file = folder / "faketime"
                time_file.write_text(steps[0][0] + "\n")
                app, window, _ = self.start_clock(folder, ini=placement(side, side),
                                                  faketime=time_file, env={"TZ": "UTC0", **env})
                client = window.client_rect()
                face = Face(client.width, client.height)
                for moment, angle in steps[1:]:
                    time_file.write_text(moment + "\n")
                    self.wait_for_second_hand(window, face,
                                              lambda found: abs(angle_between(found, angle)) <= 2,
                                              f"the second hand at {moment}")
                ticked = self.screen_pixels(window)
                self.close_clock(app, window)

                app, window, _ = self.start_clock(folder, ini=placement(side, side),
                                                  faketime=steps[-1][0], env={"TZ": "UTC0"})
                self.assertEqual(window.client_rect(), client, "the second clock's client area")
                started = self.screen_pixels(window)
                self.close_clock(app, window)
                differing = sum(a != b for a, b in zip(ticked.data, started.data))
                self.assertEqual((ticked.width, ticked.height), (started.width, started.height))
                self.assertEqual(differing, 0, f"{differing} samples differ between the clock that "
                                 f"ticked to {steps[-1][0]} and the one started then")


class OpenboxBandUpdateTest(BandUpdateRows, ClockTestCase):
    """Under openbox, which draws no screen of its own."""


class CompositedBandUpdateTest(BandUpdateRows, ClockTestCase):
    """Under openbox with picom compositing the screen, as a desktop with effects has it."""

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        picom = cls.x.launch(["picom", "--backend", "xrender", "--no-fading-openclose",
                              "--config", "/dev/null"], name="picom")
        cls.addClassCleanup(picom.terminate)
        display = cls.x.xconn.display
        selection = display.intern_atom("_NET_WM_CM_S0")
        wait_until(lambda: picom.running and display.get_selection_owner(selection) != 0,
                   "picom to own the compositor's selection", TIMEOUT)
        if not picom.running:
            raise RuntimeError(f"picom ended: {picom.stderr()}")


if __name__ == "__main__":
    unittest.main()
