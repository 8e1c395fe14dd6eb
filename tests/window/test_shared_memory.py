"""Shared-memory images (MIT-SHM) for a window that opens large, the socket for a small one; the
clock's own segment for every window's ticks, unless the user turned shared memory off.

Run from tests/window: TOKEI_CLOCK=../../build/src/tokei-clock PYTHONPATH=.. /usr/bin/python3 -m unittest -v test_shared_memory
"""

import unittest
from pathlib import Path

from clockbase import TIMEOUT, ClockTestCase, Face, angle_between, dial_problems, placement_bytes


# The name of the segment the clock makes itself for the pixels a tick sends.
OWN_SEGMENT = "memfd:tokei-pixels"


def shared_mappings(pid: int) -> list[str]:
    """The clock's mappings of shared memory: a segment passed as a memfd or a System V one."""
    found = []
    for line in Path(f"/proc/{pid}/maps").read_text().splitlines():
        fields = line.split(None, 5)
        if len(fields) == 6 and fields[1].endswith("s") and ("memfd:" in fields[5]
                                                             or "SYSV" in fields[5]):
            found.append(fields[5])
    return found


def shared_images(pid: int) -> list[str]:
    """Qt's window images in memory shared with the X server: a segment the server made and
    passed, or a System V one; not the clock's own segment for its ticks."""
    return [m for m in shared_mappings(pid) if OWN_SEGMENT not in m]


def own_segments(pid: int) -> list[str]:
    return [m for m in shared_mappings(pid) if OWN_SEGMENT in m]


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

    def test_ticks_go_through_a_segment_of_the_clocks_own_unless_the_user_said_no(self):
        # A window whose second hand steps from 14 to 16 s past the minute, near 3 o'clock:
        # at 1000 pixels its bands are some 400 pixels wide; at 300, a small window's, whose
        # store Qt keeps out of shared memory.
        for side, env, own in ((1000, {}, True), (1000, {"QT_XCB_NO_MITSHM": "1"}, False), (300, {}, True)):
            with self.subTest(side=side, env=env):
                folder = self.tmp / f"{side}{'-off' if env else ''}"
                folder.mkdir()
                time_file = folder / "faketime"
                time_file.write_text("2026-03-01 10:09:14\n")
                app, window, _ = self.start_clock(folder, ini=placement_bytes(0, 0, side, side),
                                                  faketime=time_file, env={"TZ": "UTC0", **env})
                try:
                    client = window.client_rect()
                    face = Face(client.width, client.height)
                    for second, angle in ((15, 0), (16, 6)):
                        time_file.write_text(f"2026-03-01 10:09:{second}\n")
                        self.wait_for_second_hand(window, face,
                                                  lambda found: abs(angle_between(found, angle)) <= 2,
                                                  f"the second hand at {second} s")
                    self.assertEqual(own_segments(app.pid) != [], own, shared_mappings(app.pid))
                    self.assertFacePainted(window, f"ticked-{'-'.join(env)}")
                finally:
                    self.close_clock(app, window)


if __name__ == "__main__":
    unittest.main()
