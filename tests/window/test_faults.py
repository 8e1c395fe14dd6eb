"""Faults, on the real clock under Xvfb and openbox: the file must come out whole every time.

The faults kill the clock outright at random moments and at the very system calls that save the
file, replace or delete its executable while it runs, and end it with the termination signals.
Each starts from one file written by hand, whose start-up rewrite and save at a close are written
out (clockbase.robustness).

Run from tests/window: TOKEI_CLOCK=../../build/src/tokei-clock PYTHONPATH=.. /usr/bin/python3 -m unittest -v test_faults
"""

from __future__ import annotations

import dataclasses
import os
import random
import re
import shutil
import signal
import subprocess
import time
import unittest
from pathlib import Path
from typing import Callable, Iterable, TypeVar

from clockbase import EXE_NAME, INI_NAME, placement_bytes
from clockbase.robustness import (OLD_FILE, OLD_REWRITE, RobustnessTestCase, note,
                                  old_file_saved)
from xsession import clock_binary, wait_until

# What QSaveFile calls the file it writes before renaming it over the placement file.
TEMP_PATTERN = re.compile(re.escape(INI_NAME) + r"\.[A-Za-z0-9]{6}$")

_T = TypeVar("_T")


class KillTest(RobustnessTestCase):
    """A clock killed outright leaves the placement file whole, old or new."""

    def versions(self, ini: Path) -> str:
        return "absent" if not ini.exists() else repr(ini.read_bytes()[:80])

    def judge_leftovers(self, folder: Path, whole: Iterable[bytes]) -> list[str]:
        """Temporary files left beside the placement file, each a whole version; removed."""
        names = self.leftovers(folder)
        for name in names:
            self.assertRegex(name, TEMP_PATTERN, "something other than a temporary file")
            self.assertIn((folder / name).read_bytes(), list(whole),
                          f"{name} is not a whole version of the file")
            (folder / name).unlink()
        return names

    @staticmethod
    def seconds_until_replaced(ini: Path, act: Callable[[], _T]) -> tuple[float, _T]:
        """Seconds from ``act()`` until ``ini`` is replaced, watched closely, and what ``act``
        returned. The file's inode is read before ``act``, so that a replacement made before
        this process looks again is not missed.

        Only to spread the kills around that moment; nothing asserts it.
        """
        inode = ini.stat().st_ino
        began = time.monotonic()
        result = act()
        while ini.exists() and ini.stat().st_ino == inode:
            if time.monotonic() - began > 30:
                raise TimeoutError(f"{ini} was not replaced")
            time.sleep(0.001)
        return time.monotonic() - began, result

    def startup_rewrite_time(self, exe: Path, ini: Path) -> float:
        """How long after the start the start-up rewrite replaced the file, in one run."""
        ini.write_bytes(OLD_FILE)
        took, app = self.seconds_until_replaced(ini, lambda: self.launch([str(exe)],
                                                                         cwd=exe.parent))
        os.kill(app.pid, signal.SIGKILL)
        app.wait()
        return took

    def kill_at_random_moments(self, folder: Path, ini: Path, attempts: int, seed: int,
                               latest: float, kill_after: Callable[[float], tuple[bytes, bytes]]
                               ) -> str:
        """Runs ``kill_after(delay)`` ``attempts`` times from the old file, each delay drawn
        from 0..``latest`` s; it kills a clock that long into what is being varied and returns
        the file's old and new versions. Each run must leave one of the two, and no temporary
        file but a whole new version. What the runs left, for ``note``."""
        rng = random.Random(seed)
        outcomes = {"old": 0, "new": 0}
        temps = []
        for attempt in range(attempts):
            delay = rng.uniform(0, latest)
            with self.subTest(attempt=attempt, delay=round(delay, 4)):
                ini.write_bytes(OLD_FILE)
                old, new = kill_after(delay)
                found = ini.read_bytes() if ini.exists() else None
                self.assertIn(found, (old, new), self.versions(ini))
                outcomes["old" if found == old else "new"] += 1
                temps += self.judge_leftovers(folder, (new,))
        return (f"kills over 0..{latest * 1000:.0f} ms left the old file {outcomes['old']} "
                f"times and the new {outcomes['new']} times; temporary files left: "
                f"{temps or 'none'}")

    def test_kill_at_random_moments_of_start_up(self):
        folder = self.folder("start")
        exe, ini = self.install(folder, OLD_FILE)
        new = OLD_REWRITE
        rewrite_time = self.startup_rewrite_time(exe, ini)

        def kill_after(delay: float) -> tuple[bytes, bytes]:
            app = self.launch([str(exe)], cwd=folder)
            time.sleep(delay)  # the moment of the crash is the thing being varied
            os.kill(app.pid, signal.SIGKILL)
            app.wait()
            return OLD_FILE, new

        # Kills spread from the start to well after the rewrite usually happens.
        left = self.kill_at_random_moments(folder, ini, 30, 7, max(0.3, 2 * rewrite_time),
                                           kill_after)
        note(f"start-up rewrite {rewrite_time * 1000:.0f} ms after the start; {left}")

    def save_time(self, exe: Path, ini: Path) -> float:
        """How long after the close request the save replaced the file, in one run."""
        ini.write_bytes(OLD_FILE)
        app, window = self.start_exe(exe)
        window.settle()
        took, _ = self.seconds_until_replaced(ini, window.close)
        self.assertEqual(app.wait(), 0)
        return took

    def test_kill_right_after_asking_to_close(self):
        folder = self.folder("close")
        exe, ini = self.install(folder, OLD_FILE)
        save_time = self.save_time(exe, ini)

        def kill_after(delay: float) -> tuple[bytes, bytes]:
            app, window = self.start_exe(exe)
            old = self.assert_startup_rewrite(ini, OLD_REWRITE)
            new = old_file_saved(window.settle().frame)
            self.assertNotEqual(old, new)
            window.close()
            time.sleep(delay)  # the moment of the crash is the thing being varied
            with_kill = app.poll() is None
            if with_kill:
                os.kill(app.pid, signal.SIGKILL)
            status = app.wait()
            if not with_kill:
                self.assertEqual(status, 0, app.stderr())
            if ini.exists() and ini.read_bytes() == old:
                # Killed before the save; a clock that ended by itself must have saved.
                self.assertTrue(with_kill and status == -signal.SIGKILL, status)
            return old, new

        left = self.kill_at_random_moments(folder, ini, 20, 11, max(0.01, 2 * save_time),
                                           kill_after)
        note(f"save {save_time * 1000:.0f} ms after the close request; {left}")

    def strace_argv(self, call: str, when: int, log: Path, *target: str) -> list[str]:
        """strace killing ``target`` on entering its ``when``-th ``call`` (counted from
        the start, or from attaching with ``-p``), logging those calls to ``log``."""
        calls = {"rename": "rename,renameat,renameat2", "linkat": "linkat"}[call]
        return ["strace", "-f", "-qq", "-o", str(log), "-e", f"trace={calls}",
                "-e", f"inject={calls}:signal=SIGKILL:when={when}", *target]

    def killed_call(self, log: Path) -> str:
        """The call strace logged last before the kill, whole.

        When another thread makes a call meanwhile, strace splits the line in two: "pid
        call(args <unfinished ...>" and later "pid <... call resumed>) = ?". The first half
        is the one that names the call's arguments."""
        calls = [line for line in log.read_text().splitlines() if "+++" not in line]
        self.assertTrue(calls, "strace logged no call")
        last = calls[-1]
        resumed = re.match(r"^(\d+)\s+<\.\.\. (\w+) resumed>", last)
        if resumed:
            pid, call = resumed.groups()
            for line in reversed(calls[:-1]):
                if re.match(rf"^{pid}\s+{call}\(.*<unfinished \.\.\.>", line):
                    return line
        return last

    def test_kill_at_the_calls_that_save(self):
        # Random kills almost never land between the temporary file being named and its
        # rename; these land there on purpose. Each save writes an unnamed file, links it
        # to the placement file's name (which fails, as that exists) and then to a
        # temporary name, and renames that over the placement file. At close strace is
        # attached to the running clock, so that only the calls of the save are counted.
        if subprocess.run(["strace", "-o", "/dev/null", "true"], capture_output=True).returncode:
            self.skipTest("strace cannot trace here")
        scope = Path("/proc/sys/kernel/yama/ptrace_scope")
        if os.geteuid() != 0 and scope.exists() and scope.read_text().strip() != "0":
            self.skipTest("attaching strace to a running clock needs root here")
        cases = [
            # (label, system call, which one is killed, at close rather than at start-up)
            ("start-up, naming the temporary file", "linkat", 2, False),
            ("start-up, renaming it over the file", "rename", 1, False),
            ("close, naming the temporary file", "linkat", 2, True),
            ("close, renaming it over the file", "rename", 1, True),
        ]
        for label, call, when, at_close in cases:
            with self.subTest(label):
                folder = self.folder(label)
                exe, ini = self.install(folder, OLD_FILE)
                log = self.tmp / f"{folder.name}.strace"
                if at_close:
                    app, window = self.start_exe(exe)
                    old = self.assert_startup_rewrite(ini, OLD_REWRITE)
                    new = old_file_saved(window.settle().frame)
                    self.launch(self.strace_argv(call, when, log, "-p", str(app.pid)))
                    tasks = Path(f"/proc/{app.pid}/task")
                    wait_until(lambda: all(re.search(r"^TracerPid:\s*[1-9]", (t / "status")
                                                     .read_text(), re.M)
                                           for t in tasks.iterdir()),
                               "strace to attach to every thread of the clock")
                    window.close()
                    self.assertEqual(app.wait(), -signal.SIGKILL)
                else:
                    new = OLD_REWRITE
                    old = OLD_FILE
                    tracer = self.launch(self.strace_argv(call, when, log, str(exe)), cwd=folder)
                    tracer.wait()
                killed = self.killed_call(log)
                target = re.escape(f'"{ini}') + (r"\.[A-Za-z0-9]{6}\"" if call == "linkat"
                                                  else r'"')
                self.assertRegex(killed, rf"^\d+\s+{call}\(.*{target}", "killed at another call")
                self.assert_bytes(ini.read_bytes(), old, "the file after the kill")
                temps = self.judge_leftovers(folder, (new,))
                note(f"killed at {label}: the file kept its old content; temporary files "
                     f"left: {temps or 'none'}")


class ExecutableGoneTest(RobustnessTestCase):
    """An executable replaced while the clock runs (a new build renamed over it, as an install
    does) still gets the last placement saved beside it; one moved away gets it beside itself
    where it went; one deleted gets nothing written anywhere."""

    def test_replaced_moved_or_deleted_then_closed(self):
        def replace(exe: Path) -> Path:
            fresh = exe.with_name(EXE_NAME + ".upgrade")
            shutil.copy2(clock_binary(), fresh)
            os.replace(fresh, exe)
            return exe

        def move_away(exe: Path) -> Path:
            elsewhere = exe.parent.parent / f"{exe.parent.name}-elsewhere"
            elsewhere.mkdir()
            os.rename(exe, elsewhere / EXE_NAME)
            return elsewhere / EXE_NAME

        def delete(exe: Path) -> None:
            exe.unlink()

        cases = [("replaced", replace, [EXE_NAME, INI_NAME]),
                 ("moved away", move_away, [INI_NAME]),
                 ("deleted", delete, [INI_NAME])]
        for label, change, left in cases:
            with self.subTest(label):
                folder = self.folder(label)
                exe, ini = self.install(folder, OLD_FILE)
                app, window = self.start_exe(exe)
                startup = self.assert_startup_rewrite(ini, OLD_REWRITE)
                # Moved, so that a save holds other bounds than the start-up rewrite.
                before = window.settle()
                self.move_frame(window, before.frame.x + 150, before.frame.y + 100)
                now = change(exe)
                link = os.readlink(f"/proc/{app.pid}/exe")
                # The kernel's link follows a rename and marks a file no longer named.
                self.assertTrue(link.endswith("-elsewhere/" + EXE_NAME) if label == "moved away"
                                else link.endswith(" (deleted)"), link)
                at_close = self.close_clock(app, window)
                self.assertNotEqual(at_close.frame, before.frame, "the move did not happen")
                self.assertEqual(sorted(os.listdir(folder)), sorted(left))
                saved_here = now == exe
                expected = old_file_saved(at_close.frame) if saved_here else startup
                self.assert_bytes(ini.read_bytes(), expected, "the file after the close")
                # A moved executable's placement is a file of its own, beside it; nothing is
                # written anywhere else.
                saved_beside = [] if now is None else [now.with_name(INI_NAME)]
                self.assertEqual(sorted(self.tmp.glob(f"{folder.name}*/*.ini")),
                                 sorted({ini, *saved_beside}))
                if now is not None and not saved_here:
                    self.assert_bytes(now.with_name(INI_NAME).read_bytes(),
                                      placement_bytes(*dataclasses.astuple(at_close.frame)),
                                      "the file beside the moved executable")


class SignalTest(RobustnessTestCase):
    """SIGTERM, SIGINT and SIGHUP end the clock with status 0 and save nothing."""

    def test_termination_signals_end_without_saving(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(sig.name):
                folder = self.folder(sig.name)
                exe, ini = self.install(folder, OLD_FILE)
                app, window = self.start_exe(exe)
                startup = self.assert_startup_rewrite(ini, OLD_REWRITE)
                stamp = ini.stat().st_mtime_ns, ini.stat().st_ino
                # Moved, so that a save would change the file.
                before = window.settle()
                moved = self.move_frame(window, before.frame.x + 120, before.frame.y + 90)
                self.assertNotEqual(old_file_saved(moved.frame), startup)
                app.proc.send_signal(sig)
                self.assertEqual(app.wait(), 0, app.stderr())
                wait_until(lambda: not window.exists(), "the window to go")
                self.assert_bytes(ini.read_bytes(), startup, "the file after the signal")
                self.assertEqual((ini.stat().st_mtime_ns, ini.stat().st_ino), stamp)
                self.assertEqual(self.leftovers(folder), [])


if __name__ == "__main__":
    unittest.main()

