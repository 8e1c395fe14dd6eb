"""The window carries the clock's own icon: _NET_WM_ICON holds the project's icon at each size
from 16 to 256 pixels, as the SVG renders, so title bars and task bars show the clock.

Run from tests/window: TOKEI_CLOCK=../../build/src/tokei-clock PYTHONPATH=.. /usr/bin/python3 -m unittest -v test_window_icon
"""

import shutil
import subprocess
from pathlib import Path

from clockbase import TIMEOUT, ClockTestCase
from xsession import Image, wait_until

SVG = Path(__file__).resolve().parents[2] / "data" / "org.tokei.Tokei.svg"
SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def icons_of(values):
    """_NET_WM_ICON's values as {side: [ARGB, ...]}: width, height, then the pixels, per size."""
    icons, at = {}, 0
    while at + 2 <= len(values):
        width, height = values[at], values[at + 1]
        pixels = values[at + 2:at + 2 + width * height]
        icons[(width, height)] = pixels
        at += 2 + width * height
    return icons


class WindowIconTest(ClockTestCase):

    def rendered(self, side):
        png = self.tmp / f"svg-{side}.png"
        rsvg = shutil.which("rsvg-convert")
        self.assertIsNotNone(rsvg, "rsvg-convert is missing; scripts/setup.sh installs librsvg2-bin")
        subprocess.run([rsvg, "-w", str(side), "-h", str(side), "-o", str(png), str(SVG)],
                       check=True, timeout=TIMEOUT)
        return Image.load(png)

    def test_the_window_shows_the_clocks_icon_at_every_size(self):
        app, window, _ = self.start_clock()
        values = wait_until(lambda: self.x.xconn.cardinals(window.id, "_NET_WM_ICON"),
                            "_NET_WM_ICON on the clock's window", TIMEOUT)
        icons = icons_of(values)
        self.assertEqual(sorted(icons), [(n, n) for n in SIZES])
        for side in (16, 48, 256):
            with self.subTest(side=side):
                expected = self.rendered(side)
                worst = 0
                for (x, y, (r, g, b, a)), argb in zip(expected.pixels(), icons[(side, side)]):
                    got = ((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, (argb >> 24) & 0xFF)
                    # Colours weighed by their coverage: a clear pixel's colour says nothing.
                    want = (r * a // 255, g * a // 255, b * a // 255, a)
                    have = (got[0] * got[3] // 255, got[1] * got[3] // 255, got[2] * got[3] // 255, got[3])
                    worst = max(worst, *(abs(p - q) for p, q in zip(want, have)))
                self.assertLessEqual(worst, 8, f"the {side} px icon differs from the SVG by {worst}")
        self.close_clock(app, window)
