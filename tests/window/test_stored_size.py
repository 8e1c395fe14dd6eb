"""A stored size stands: larger than the screen, it comes back as stored; only a side larger than
the clock makes a client (4096 pixels of the X server) is cut, and a cut size is not saved unless
the user then resizes the window.

On one 1280x1024 screen under openbox, which gives a window the size it asks for, larger than the
screen too.
"""

from __future__ import annotations

from clockbase import TIMEOUT, ClockTestCase, placement_bytes
from xsession import Rect


class StoredSizeTest(ClockTestCase):

    def test_a_size_larger_than_the_screen_comes_back_as_stored(self):
        stored = Rect(10, 20, 2000, 1500)
        exe, ini = self.install(self.tmp, placement_bytes(*stored.position, *stored.size))
        for run in (1, 2):
            app, window = self.start_exe(exe)
            self.assertEqual(window.settle(timeout=TIMEOUT).frame, stored, f"run {run}: the frame")
            self.close_clock(app, window)
            self.assertEqual(ini.read_bytes(), placement_bytes(10, 20, 2000, 1500),
                             f"run {run}: the file after the close")

    def test_a_size_the_user_made_larger_than_the_screen_comes_back(self):
        exe, ini = self.install(self.tmp, placement_bytes(10, 20, 300, 250))
        app, window = self.start_exe(exe)
        placement = window.settle(timeout=TIMEOUT)
        e = placement.extents
        # The user makes the frame 1602x1227, as on a larger monitor since unplugged; openbox
        # keeps the corner of a frame larger than the screen on it.
        made = window.resize(1602 - e.left - e.right, 1227 - e.top - e.bottom, timeout=TIMEOUT).frame
        self.assertEqual(made.size, (1602, 1227), "the frame the user made")
        self.close_clock(app, window)
        self.assertEqual(ini.read_bytes(), placement_bytes(*made.position, 1602, 1227), "the file after the resize")
        app, window = self.start_exe(exe)
        self.assertEqual(window.settle(timeout=TIMEOUT).frame, Rect(*made.position, 1602, 1227),
                         "the frame at the next start")
        self.close_clock(app, window)
        self.assertEqual(ini.read_bytes(), placement_bytes(*made.position, 1602, 1227), "the file after the next close")

    def test_a_size_beyond_the_clocks_bound_is_cut_and_not_saved_so(self):
        exe, ini = self.install(self.tmp, placement_bytes(10, 20, 5000, 300))
        app, window = self.start_exe(exe)
        placement = window.settle(timeout=TIMEOUT)
        # The client is cut to 4096 wide; its height stands.
        self.assertEqual(placement.client.size, (4096, 300 - placement.extents.top - placement.extents.bottom))
        self.assertEqual(placement.frame.position, (10, 20))
        self.close_clock(app, window)
        self.assertEqual(ini.read_bytes(), placement_bytes(10, 20, 5000, 300), "the file after a close")
        # A resize of the user's own is saved.
        app, window = self.start_exe(exe)
        placement = window.settle(timeout=TIMEOUT)
        e = placement.extents
        window.resize(700 - e.left - e.right, 300 - e.top - e.bottom, timeout=TIMEOUT)
        self.close_clock(app, window)
        self.assertEqual(ini.read_bytes(), placement_bytes(10, 20, 700, 300), "the file after the user's resize")


if __name__ == "__main__":
    import unittest
    unittest.main()
