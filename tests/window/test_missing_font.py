"""With no font at all to draw the numerals, the clock says so in one line on stderr and keeps
running: the window opens, shows its dial and hands, and closes as usual.

The fonts are hidden in a private mount namespace (inside a user namespace of its own where the
suite is not root), so the machine's are never touched.

Run from tests/window: TOKEI_CLOCK=../../build/src/tokei-clock PYTHONPATH=.. /usr/bin/python3 -m unittest -v test_missing_font
"""

from clockbase import CAPTION, EXE_NAME, TIMEOUT, ClockTestCase, dial_problems
from xsession import private_mounts

FONTS = "/usr/share/fonts"
MESSAGE = (f"{EXE_NAME}: no font can draw the numerals "
           f"({FONTS}/truetype/dejavu/DejaVuSans.ttf is missing): the dial shows none\n")


class MissingFontTest(ClockTestCase):

    def test_no_font_is_said_once_and_the_clock_runs_on(self):
        exe, _ini = self.install(self.tmp)
        app = self.launch(private_mounts(["sh", "-c", f'mount -t tmpfs none {FONTS} && exec "$@"', "sh",
                                          str(exe)]), cwd=self.tmp, name=EXE_NAME)
        window = self.x.find_window(app, timeout=TIMEOUT)
        self.assertEqual(window.title(), CAPTION)
        client = window.client_rect()
        image = self.face_image(window, "no-font")
        self.assertEqual(dial_problems(image, client.width, client.height), [])
        self.assertTrue(app.running, app.stderr())
        self.close_clock(app, window)
        self.assertEqual(app.stderr(), MESSAGE)
