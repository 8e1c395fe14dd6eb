"""Shared-memory images (MIT-SHM) for a window that opens large, the socket for a small one.

Run from tests/window: TOKEI_CLOCK=../../build/src/tokei-clock PYTHONPATH=.. /usr/bin/python3 -m unittest -v test_shared_memory
"""

import unittest
from pathlib import Path

from clockbase import TIMEOUT, ClockTestCase, dial_problems, placement_bytes


def shared_images(pid: int) -> list[str]:
    """The clock's mappings of shared memory it shares with the X server: a segment the server
    made and passed (memfd) or a System V one."""
    found = []
    for line in Path(f"/proc/{pid}/maps").read_text().splitlines():
        fields = line.split(None, 5)
        if len(fields) == 6 and fields[1].endswith("s") and ("memfd:" in fields[5]
                                                             or "SYSV" in fields[5]):
            found.append(fields[5])
    return found


class SharedMemoryTest(ClockTestCase):

    def assertFacePainted(self, window, name):
        client = window.settle(timeout=TIMEOUT).client
        image = self.face_image(window, name)
        self.assertEqual(dial_problems(image, client.width, client.height), [])

    def test_the_opening_size_chooses_how_pixels_are_sent(self):
        # (outer size in the placement file, environment, whether shared memory is used)
        cases = [
            (300, {}, False),
            (1000, {}, True),
            (1000, {"QT_XCB_NO_MITSHM": "1"}, False),
            (450, {"QT_SCALE_FACTOR": "2"}, True),
            (450, {}, False),
        ]
        for side, env, shared in cases:
            with self.subTest(side=side, env=env):
                app, window, _ = self.start_clock(ini=placement_bytes(0, 0, side, side), env=env)
                try:
                    self.assertFacePainted(window, f"{side}-{'-'.join(env)}")
                    mapped = shared_images(app.pid)
                    if shared:
                        self.assertNotEqual(mapped, [], "no image in shared memory")
                    else:
                        self.assertEqual(mapped, [], "an image in shared memory")
                finally:
                    self.close_clock(app, window)

    def test_a_window_resized_large_keeps_the_way_it_started_with(self):
        app, window, _ = self.start_clock(ini=placement_bytes(0, 0, 300, 300))
        try:
            window.resize(1000, 980, timeout=TIMEOUT)
            self.assertFacePainted(window, "resized")
            self.assertEqual(shared_images(app.pid), [])
        finally:
            self.close_clock(app, window)


if __name__ == "__main__":
    unittest.main()
