"""The icon's PNGs, installed beside the SVG and built into the program for its window, are
the SVG rendered at each size, so they cannot drift from it.

CTest runs this as install.IconSizes; by hand, from tests/install:

    TOKEI_SOURCE_DIR=../.. PYTHONPATH=.. /usr/bin/python3 -m unittest -v test_icon_sizes
"""

import tempfile
import unittest
from pathlib import Path

from clockbase.installs import APP_ID, ICON_SIZES, run, source_dir, tool
from xsession import Image


def rendered_icon(case, side, folder):
    """The SVG icon as rsvg-convert renders it at side x side."""
    png = Path(folder) / f"icon-{side}.png"
    result = run([tool("rsvg-convert"), "-w", str(side), "-h", str(side), "-o", str(png),
                  str(source_dir() / "data" / f"{APP_ID}.svg")])
    case.assertEqual(result.returncode, 0, result.stdout)
    return Image.load(png)


def icon_difference(a, b):
    """The largest difference of any channel of any pixel, premultiplied by alpha so that a
    transparent pixel's colour does not count."""
    assert (a.width, a.height) == (b.width, b.height)
    worst = 0
    for (_, _, p), (_, _, q) in zip(a.pixels(), b.pixels()):
        pa = [c * p[3] // 255 for c in p[:3]] + [p[3]]
        qa = [c * q[3] // 255 for c in q[:3]] + [q[3]]
        worst = max(worst, *(abs(x - y) for x, y in zip(pa, qa)))
    return worst


class IconSizesTest(unittest.TestCase):
    """The PNGs of each size, installed and built into the program, are the SVG rendered."""

    def test_each_size_is_the_svg_rendered_at_it(self):
        with tempfile.TemporaryDirectory() as tmp:
            for side in ICON_SIZES:
                with self.subTest(side=side):
                    committed = Image.load(source_dir() / "data" / "icons" / f"{side}.png")
                    self.assertEqual((committed.width, committed.height), (side, side))
                    # Another version of librsvg may antialias an edge a shade differently.
                    self.assertLessEqual(icon_difference(committed, rendered_icon(self, side, tmp)), 8)


if __name__ == "__main__":
    unittest.main()
