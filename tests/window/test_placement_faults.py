"""The placement file when the disk or the rights are against the clock: nothing is lost.

A full disk is a real one: a tmpfs just large enough for the clock, mounted in
a private mount namespace (held open by a sleeping process) and filled up;
the clock runs inside that namespace through nsenter. (Injecting ENOSPC with
strace fails every write(2), the event loop's wake-up writes among them, and
leaves the clock stuck at exit; a full disk fails only the file's writes.)
An ordinary user gets that namespace inside a user namespace of its own. The
permission cases run the clock as the user without privileges: nobody where
the suite runs as root, which no file mode stops, else the suite's own user.

Run from tests/window: TOKEI_CLOCK=../../build/src/tokei-clock PYTHONPATH=.. /usr/bin/python3 -m unittest -v test_placement_faults
"""

import errno
import os
import shutil
import unittest
from pathlib import Path
from typing import Optional

from clockbase import (INI_NAME, TIMEOUT, ClockTestCase, dial_problems,
                       placement_bytes)
from xsession import (Rect, clock_binary, enter_mounts, give_to_unprivileged, private_mounts,
                      wait_until)

STORED = Rect(140, 120, 260, 220)
STORED_BYTES = placement_bytes(*STORED.position, *STORED.size)
DEFAULT = Rect(0, 0, 200, 160)
MOVED_TO = (333, 244)


def listing(folder):
    return sorted(os.listdir(folder))


class SmallDisk:
    """A tmpfs of its own in a private mount namespace, reached from outside via /proc."""

    def __init__(self, test, mount_point: Path):
        self.mount_point = mount_point
        mount_point.mkdir()
        size = clock_binary().stat().st_size + 1024 * 1024
        self.holder = test.launch(private_mounts(
            ["sh", "-c",
             'mount -t tmpfs -o "size=$2,mode=0755" tokei-small-disk "$1" && : > "$1/.ready" '
             '&& exec sleep 100000', "sh", str(mount_point), str(size)]),
            name="small-disk")
        self.view = Path(f"/proc/{self.holder.pid}/root") / mount_point.relative_to("/")
        wait_until(lambda: not self.holder.running or (self.view / ".ready").exists(),
                   "the small disk to be mounted", TIMEOUT)
        if not self.holder.running:
            test.skipTest(f"cannot mount a tmpfs here: {self.holder.stderr().strip()}")
        (self.view / ".ready").unlink()
        shutil.copy2(clock_binary(), self.view / "tokei-clock")

    def clock_argv(self):
        return enter_mounts(self.holder.pid, [str(self.mount_point / "tokei-clock")])

    def fill(self):
        """Write a filler file until not one more byte fits."""
        fd = os.open(self.view / "filler", os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
        try:
            for chunk in (1 << 16, 1 << 12, 1):
                while True:
                    try:
                        os.write(fd, b"\0" * chunk)
                    except OSError as error:
                        if error.errno != errno.ENOSPC:
                            raise
                        break
        finally:
            os.close(fd)
        if os.statvfs(self.view).f_bavail != 0:
            raise RuntimeError("the small disk still has room after filling it")

    def free(self):
        (self.view / "filler").unlink()


class PlacementFaultsTest(ClockTestCase):

    def start_in(self, folder, argv=None, **options):
        app = self.launch(argv or [str(folder / "tokei-clock")], cwd=self.tmp,
                          name="tokei-clock", **options)
        return app, self.x.find_window(app, timeout=TIMEOUT)

    def assertRunsAndDraws(self, app, window, frame):
        placement = window.settle(timeout=TIMEOUT)
        self.assertEqual(placement.frame, frame)
        self.assertTrue(app.running)
        image = self.face_image(window, "face")
        client = placement.client
        self.assertEqual(dial_problems(image, client.width, client.height), [],
                         "the face is not drawn")

    def test_full_disk_never_costs_the_old_file(self):
        # (label, a stored file, full at start-up, full at close, the file at the end)
        cases = [
            ("full at start-up, room again at close", STORED_BYTES, True, False,
             placement_bytes(*MOVED_TO, *STORED.size)),
            ("room at start-up, full at close", STORED_BYTES, False, True, STORED_BYTES),
            ("full throughout", STORED_BYTES, True, True, STORED_BYTES),
            ("full throughout, without a file", None, True, True, None),
        ]
        for index, (label, stored, full_at_start, full_at_close, final) in enumerate(cases):
            with self.subTest(label):
                disk = SmallDisk(self, self.tmp / f"disk-{index}")
                ini = disk.view / INI_NAME
                if stored is not None:
                    ini.write_bytes(stored)
                if full_at_start:
                    disk.fill()
                app, window = self.start_in(disk.mount_point, disk.clock_argv())
                self.assertRunsAndDraws(app, window, STORED if stored else DEFAULT)
                if stored is None:
                    self.assertFalse(ini.exists(), "a file came out of a full disk")
                else:
                    self.assertEqual(ini.read_bytes(), stored, "after the start-up rewrite")
                if full_at_start and not full_at_close:
                    disk.free()
                if full_at_close and not full_at_start:
                    disk.fill()
                window.move_frame_to(*MOVED_TO, timeout=TIMEOUT)
                self.close_clock(app, window)
                if final is None:
                    self.assertFalse(ini.exists(), "a file came out of a full disk")
                else:
                    self.assertEqual(ini.read_bytes(), final, "after the save at close")
                expected = ["tokei-clock"] + ([INI_NAME] if final is not None else [])
                if full_at_close:
                    expected.append("filler")
                self.assertEqual(listing(disk.view), sorted(expected),
                                 "no temporary file is left behind")

    def clock_folder(self, name: str, stored: Optional[bytes] = None) -> tuple[Path, Path]:
        """A folder of the user without privileges, with a copy of the clock and, when
        ``stored`` is given, a placement file of that user's holding it; the folder and the
        file's path. The folder is made writable again for the clean-up."""
        folder = self.tmp / name
        folder.mkdir()
        give_to_unprivileged(folder)
        self.addCleanup(folder.chmod, 0o755)
        shutil.copy2(clock_binary(), folder / "tokei-clock")
        ini = folder / INI_NAME
        if stored is not None:
            ini.write_bytes(stored)
            give_to_unprivileged(ini)
        return folder, ini

    def test_unreadable_file_is_never_overwritten(self):
        folder, ini = self.clock_folder("unreadable", STORED_BYTES)
        ini.chmod(0o222)
        before = ini.stat()
        app, window = self.start_in(folder, unprivileged=True)
        # Nothing could be read, so the window takes the defaults.
        self.assertRunsAndDraws(app, window, DEFAULT)
        window.move_frame_to(*MOVED_TO, timeout=TIMEOUT)
        self.close_clock(app, window)
        after = ini.stat()
        self.assertEqual((after.st_ino, after.st_mode, after.st_uid, after.st_mtime_ns),
                         (before.st_ino, before.st_mode, before.st_uid, before.st_mtime_ns),
                         "the file was replaced or touched")
        # Readable again, for a suite that runs as the clock's own user.
        ini.chmod(0o644)
        self.assertEqual(ini.read_bytes(), STORED_BYTES)
        self.assertEqual(listing(folder), ["tokei-clock", INI_NAME])

    def test_unwritable_folder_is_left_alone(self):
        # (label, the stored file, the frame shown, whether the folder is read-only from the
        # start rather than made so while the clock runs)
        cases = [
            ("without a file", None, DEFAULT, True),
            ("with a readable file", STORED_BYTES, STORED, True),
            ("made read-only while running", STORED_BYTES, STORED, False),
        ]
        for index, (label, stored, frame, from_the_start) in enumerate(cases):
            with self.subTest(label):
                folder, ini = self.clock_folder(f"read-only-{index}", stored)
                if from_the_start:
                    folder.chmod(0o555)
                app, window = self.start_in(folder, unprivileged=True)
                self.assertRunsAndDraws(app, window, frame)
                # Made read-only after the start-up rewrite, the file keeps what it wrote.
                folder.chmod(0o555)
                window.move_frame_to(*MOVED_TO, timeout=TIMEOUT)
                self.close_clock(app, window)
                if stored is None:
                    self.assertEqual(listing(folder), ["tokei-clock"])
                else:
                    self.assertEqual(ini.read_bytes(), stored)
                    self.assertEqual(listing(folder), ["tokei-clock", INI_NAME])

    def test_directory_in_the_files_place_is_left_alone(self):
        shutil.copy2(clock_binary(), self.tmp / "tokei-clock")
        in_the_way = self.tmp / INI_NAME
        in_the_way.mkdir()
        (in_the_way / "inside.txt").write_bytes(b"untouched\n")
        app, window = self.start_in(self.tmp)
        self.assertRunsAndDraws(app, window, DEFAULT)
        window.move_frame_to(*MOVED_TO, timeout=TIMEOUT)
        self.close_clock(app, window)
        self.assertTrue(in_the_way.is_dir())
        self.assertEqual(listing(in_the_way), ["inside.txt"])
        self.assertEqual((in_the_way / "inside.txt").read_bytes(), b"untouched\n")
        self.assertEqual(listing(self.tmp), ["tokei-clock", INI_NAME])


if __name__ == "__main__":
    unittest.main()
