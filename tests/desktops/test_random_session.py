"""A seeded random session: the real clock through a long run of a desktop's events.

Events are drawn at random from a seed, each from those that make sense in the state the
session is in: the window moved and resized through the window manager (its own requests, or a
drag of the title bar), closed and started again, stopped (SIGSTOP) and continued, ended by a
termination signal; the manager killed, ended, or replaced by another (openbox, fluxbox, xfwm4,
mutter --x11, twm; ``--replace`` where the manager offers it), or none at all; the X
server lost, and a new session begun; between runs, ``QT_SCALE_FACTOR`` changed, the placement
file edited in the ways people edit it (other encodings and line ends, case, spaces, comments,
hexadecimal values, a value that is not a number, other sections) or removed.

After every event the test checks what a user would check:

- the clock is alive, or ended with the right status: 0 after a close or a termination signal,
  1 with one line naming the display after the X server was lost;
- it does not spin: the CPU time it consumes over a short idle interval, read from /proc,
  stays far below a core's worth (a threshold on CPU consumed, not on time taken, so a
  machine whose cores are all busy does not change it);
- the window goes where the user moved it, a move changes nothing but the position, and it stays
  there (nothing moves it back behind the user's back);
- each start restores the frame the file holds, and a start and a close with nothing between
  leave the values as they were;
- each close saves the frame on the screen, read as the user sees it (``_NET_FRAME_EXTENTS``
  around the client where the manager publishes them, the frame window under twm, the client
  itself when no manager runs); at scale s within one logical pixel;
- the file is whole: it parses, keeps its encoding and the other sections it held, holds
  ``[Form]`` with four integers after a close, and is not written at all when the clock ends
  by a signal or a lost display;
- nothing is left running (the clock's process group is empty once it ends) and nothing is
  left beside the executable but the file.

A check that fails does not end the run: it is recorded with the seed, the event's index and
what was seen, the session goes on from what is really on the screen and in the file (a clock
that hung or died is ended and started afresh), and the test fails at the end with every fault.
Each event's draws come from the seed and the event's index, and which events can be drawn
from the session's state (the clock running or not, the manager, the scale), so a failure is
replayed by running the same seed for at least as many events.

The CTest test runs a short session: ``DEFAULT_SEED``, 100 events. Any seed and length can be run by hand,
from tests/desktops, with the built clock::

    TOKEI_CLOCK=../../build/src/tokei-clock PYTHONPATH=.. \\
        /usr/bin/python3 test_random_session.py --seed 12345 --events 2000

or through unittest with ``TOKEI_RANDOM_SEED`` and ``TOKEI_RANDOM_EVENTS`` set. The run stops
early once ``TOKEI_RANDOM_MAX_FAULTS`` faults (``--max-faults``, 10 by default) are recorded.
Every event is logged on stderr as it runs, with its index.

kwin_x11 is not among the managers (see ``MANAGERS``); a move asked of the manager is sent with
the client's size (fluxbox grows a window by its title bar when the size is left out), and as a
client's ConfigureRequest where the root does not list ``_NET_MOVERESIZE_WINDOW``.

The session's state and the reading of the frame are in random_desktop.py, the draws and the
events in random_events.py; this module holds the loop, the checks after every event and the
test.
"""

from __future__ import annotations

import argparse
import contextlib
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import unittest
from pathlib import Path
from typing import Callable, Optional

from clockbase import BOM_UTF8, EXE_NAME, INI_NAME, TIMEOUT, placement_text
from clockbase.userfile import encode, saved_values, view_file
from xsession import wait_until
from xsession.process import cpu_seconds, group_members, stop_group

from random_desktop import (Broken, Clock, DEFAULT_EVENTS, DEFAULT_MAX_FAULTS, DEFAULT_SEED,
                            EVENTS_ENV, Fault, MANAGERS, MAX_FAULTS_ENV, SEED_ENV, SPIN_INTERVAL,
                            SPIN_LIMIT, run_settings)
from random_events import SessionEvents


class RandomSession(SessionEvents):
    """One seeded run: the loop over the events, and the checks after each."""

    # -- the loop

    def run(self) -> list[str]:
        try:
            self.new_session(self.rng.choice(MANAGERS))
            for self.index in range(self.count):
                if len(self.faults) >= self.max_faults:
                    self.log(f"stopping after {len(self.faults)} faults")
                    break
                self.rng = random.Random(f"{self.seed}/{self.index}")
                name, event = self.draw()
                self.step(name, event)
            self.index = self.count
            if self.clock is not None:
                self.step("the last close", self.close)
        finally:
            if self.session is not None:
                self.session.stop()
        self.check_nothing_left()
        return self.faults

    def step(self, name: str, event: Callable[[], Optional[str]]) -> None:
        try:
            detail = event()
            self.log(f"#{self.index} {name}{': ' + detail if detail else ''}")
            self.after_event()
        except Fault as fault:
            self.record(name, str(fault))
            if self.clock is None:
                self.resync_file()
        except Broken as broken:
            self.record(name, str(broken) + self.clock_outcome())
            self.restart_clock_afresh()
        except Exception:  # a harness step that failed: start the whole session again
            self.record(name, "error: " + traceback.format_exc())
            self.new_session("openbox")
            self.restart_clock_afresh()

    def clock_outcome(self) -> str:
        """For a fault's line: whether the clock ends by itself soon after, and how."""
        if self.clock is None:
            return ""
        try:
            status = self.clock.app.wait(1.0)
        except subprocess.TimeoutExpired:
            return "; the clock still runs"
        return f"; the clock ended with status {status}, stderr {self.clock.app.stderr()!r}"

    def record(self, name: str, what: str) -> None:
        line = (f"seed {self.seed}, event {self.index} ({name}; manager {self.wm or 'none'}, "
                f"scale {self.scale}): {what}")
        self.log("FAULT " + line)
        self.faults.append(line)

    def check_file_after_start(self, data: bytes) -> None:
        if self.absent:
            self.absent = False
            self.check(data == BOM_UTF8, f"a first start wrote {data!r}, not the byte-order mark")
            return
        view = view_file(data)
        self.check(view.encoding == self.encoding or (self.encoding == "utf-8" and
                                                       view.encoding == "utf-8-sig"),
                   f"the start-up rewrite is in {view.encoding}, the file was in {self.encoding}")
        for line in self.kept:
            self.check(line in view.text.splitlines(),
                       f"the start-up rewrite lost {line!r}: {data!r}")

    def wait_end(self, clock: Clock, after: str) -> int:
        """The clock's status once it ends; its process group must end with it."""
        self.clock = None
        try:
            status = clock.app.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            stop_group(clock.app.proc)
            raise Fault(f"the clock did not end within {TIMEOUT:g} s of {after}")
        try:
            wait_until(lambda: not group_members(clock.app.pid),
                       "the clock's process group to end", TIMEOUT)
        except TimeoutError:
            left = group_members(clock.app.pid)
            stop_group(clock.app.proc)
            raise Fault(f"processes {left} of the clock's group outlived it after {after}")
        self.ended_groups.append(clock.app.pid)
        return status

    def check_untouched(self, clock: Clock) -> None:
        """Nothing written since the start-up rewrite: neither the bytes nor the file itself."""
        data = self.ini.read_bytes()
        stamp = (self.ini.stat().st_mtime_ns, self.ini.stat().st_ino)
        self.check(data == clock.file_after_start and stamp == clock.stamp,
                   f"the file was written though the clock was not closed: {data!r}, "
                   f"after the start {clock.file_after_start!r}")
        view = view_file(data)
        self.encoding = view.encoding
        # The next start restores what the start before read, unless a close saved since.
        values = saved_values(view)
        self.expected = values if values is not None else self.expected

    # -- after every event

    def after_event(self) -> None:
        listing = sorted(os.listdir(self.folder))
        allowed = ([EXE_NAME], [EXE_NAME, INI_NAME])
        self.check(listing in allowed, f"the clock's folder holds {listing}")
        clock = self.clock
        if clock is None:
            # Checked once, after the event that ended it: a process id is given out again
            # in a long run, so an old group's id may later lead another one.
            ended, self.ended_groups = self.ended_groups, []
            for pgid in ended:
                self.check(not group_members(pgid), f"the clock's group {pgid} still runs")
            return
        if not clock.app.running:
            raise Broken(f"the clock ended with status {clock.app.poll()}; stderr: "
                         f"{clock.app.stderr()!r}")
        before = cpu_seconds(clock.app.pid)
        time.sleep(SPIN_INTERVAL)
        after = cpu_seconds(clock.app.pid)
        if after is None:
            raise Broken(f"the clock ended with status {clock.app.poll()} while idle")
        self.check(after - before < SPIN_LIMIT,
                   f"the clock used {after - before:.2f} s of CPU in {SPIN_INTERVAL:g} s idle")
        frame = self.settled_frame(clock.window)
        self.check(frame == clock.frame,
                   f"the window moved by itself from {clock.frame} to {frame}")

    def resync_file(self) -> None:
        """After a fault between runs: the next start restores what the file holds, if whole."""
        data = self.ini.read_bytes() if self.ini.exists() else None
        values = saved_values(view_file(data)) if data else None
        if values is None:
            self.restart_clock_afresh()
        else:
            self.expected, self.encoding = values, view_file(data).encoding

    def restart_clock_afresh(self) -> None:
        """After a clock that hung or died: end what is left, rewrite the file whole."""
        if self.clock is not None:
            # A stopped clock takes its SIGTERM only once it goes on.
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.clock.app.pid, signal.SIGCONT)
            stop_group(self.clock.app.proc)
            self.clock = None
        values = self.random_values(float(self.scale))
        self.ini.write_bytes(encode(placement_text(*values), "utf-8-sig"))
        self.expected, self.kept, self.encoding = values, (), "utf-8-sig"
        self.absent = False

    def check_nothing_left(self) -> None:
        for pgid in self.ended_groups[-1:]:
            if group_members(pgid):
                self.faults.append(f"seed {self.seed}: the clock's group {pgid} outlived the run")


class RandomSessionTest(unittest.TestCase):
    """A seeded run of a desktop's events against the real clock; every fault with its seed and
    event index."""

    def test_seeded_random_session(self):
        seed, events, max_faults = run_settings()
        folder = Path(self.tmp_folder())
        print(f"random session: seed {seed}, {events} events (replay: {SEED_ENV}={seed} "
              f"{EVENTS_ENV}={events})", file=sys.stderr, flush=True)
        run = RandomSession(seed, events, max_faults, folder,
                            lambda line: print(f"  [seed {seed}] {line}", file=sys.stderr,
                                               flush=True))
        faults = run.run()
        self.assertEqual(faults, [], f"{len(faults)} faults in the random session of seed "
                                     f"{seed}:\n" + "\n".join(faults))

    def tmp_folder(self) -> str:
        path = tempfile.mkdtemp(prefix="random-session-")
        os.chmod(path, 0o755)
        self.addCleanup(shutil.rmtree, path, True)
        return path


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, help=f"the seed (default {DEFAULT_SEED})")
    parser.add_argument("--events", type=int, help=f"how many events (default {DEFAULT_EVENTS})")
    parser.add_argument("--max-faults", type=int,
                        help=f"stop after this many faults (default {DEFAULT_MAX_FAULTS})")
    options, rest = parser.parse_known_args()
    for value, name in ((options.seed, SEED_ENV), (options.events, EVENTS_ENV),
                        (options.max_faults, MAX_FAULTS_ENV)):
        if value is not None:
            os.environ[name] = str(value)
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
