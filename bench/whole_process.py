#!/usr/bin/python3
"""What Tokei costs as a whole process, measured against xclock under one X server.

    /usr/bin/python3 bench/whole_process.py [--binary PATH] [--seconds 60] [--rounds 2] [--json PATH]

``--binary`` is the built clock (default ``build/src/tokei-clock`` beside this folder);
the peer is ``xclock -analog -update 1`` from Debian's x11-apps. It runs under Debian's
/usr/bin/python3 with python3-xlib, and uses the tests' X session (tests/xsession) and these
programs: Xvfb, openbox, dbus-daemon, xclock, valgrind, callgrind_control and strace.

The benchmark starts its own X session on a free display (never :0): Xvfb with a white root
and no screen saver, openbox, ready once it has framed a probe window, and a private D-Bus
session bus that both programs are given. Tokei is copied once into a temporary folder and every
launch gets a fresh placement file beside the copy (outer frame 200 x 160 at 0, 0); xclock is
given the same client size as Tokei's window, beside it. Each program is launched once,
unmeasured, to warm the caches. Then every round runs these phases, each with a steady window
of ``--seconds`` that starts a few seconds after the windows are up:

1. start-up: each program launched STARTUP_LAUNCHES times, in turn, nothing else running;
2. idle: no client at all, for the X server's and the window manager's own baseline;
3. Tokei alone, then xclock alone: the X server's and window manager's CPU over the window
   minus the idle baseline, which is the part the program causes;
4. side by side: own CPU, wake-ups, memory and repaints of both;
5. side by side under ``valgrind --tool=callgrind``: instructions and paint calls;
6. side by side under ``strace``, for SYSCALL_SECONDS rather than ``--seconds``: the system
   calls made per tick. Tracing slows every call down, so it has a phase of its own and none
   of the other figures is taken while a tracer is attached.

The figures, per round and as the median of the rounds, each of Tokei's as a ratio to
xclock's from the same round:

- start-up, exec to window mapped, the median of the round's launches: from just before the
  fork of the launch to the MapNotify of the program's top-level window (the first mapped
  window with WM_CLASS whose _NET_WM_PID, when set, is the launched process). Events are read
  as they arrive; about 1 ms.
- start-up, exec to first paint, the same median: from the same start to the first time the
  window's pixels, read back with XGetImage, hold at least DIAL_PIXELS dark pixels (every
  channel below 96), i.e. the dial's outline, numerals and hands are on screen. The screen's root is white and
  neither program's background is dark, so an unpainted window never passes. The pixels are
  read on every Damage event of the window and at least every 5 ms, so the figure is late by
  at most the time of one read-back (under 1 ms at these sizes) after a Damage event.
- resident (VmRSS of /proc/PID/status), proportional (Pss), private (Private_Clean +
  Private_Dirty) and anonymous memory of /proc/PID/smaps_rollup at the end of the side-by-side
  window. Pss and private memory depend on what else on the machine maps the same libraries
  (a library page no other process maps counts as private), so on a shared machine they move
  between rounds; resident and anonymous memory do not.
- own CPU per minute: the run time of all the process's threads from /proc/PID/task/*/schedstat
  (nanoseconds), over the side-by-side window; utime + stime of /proc/PID/stat (10 ms ticks)
  is kept in the JSON as a check.
- X server + WM CPU per minute: Xvfb's and openbox's schedstat run time over the window in
  which the program ran alone, minus the same over the idle window of that round.
- voluntary context switches per second: the sum over the process's threads of
  voluntary_ctxt_switches (/proc/PID/task/*/status) over the side-by-side window; each is a
  sleep the process woke from, so this is the wake-up rate. The main thread's alone is shown
  too.
- repaints per second: XDamage events on the program's window, grouped into one repaint when
  less than REPAINT_GAP_MS of server time apart; the damaged area per second (the sum of the
  reported rectangles) is shown beside it.
- paint calls per second (Tokei only): callgrind's count of calls to ``TForm::PaintWindow``, the
  one place the window is painted, over the callgrind window; xclock is stripped, so for it "n/a".
- instructions per minute: callgrind's total Ir over the callgrind window, which is opened with
  ``callgrind_control --zero`` and closed with ``callgrind_control --dump``. These counts do
  not depend on the machine's load.
- ticks per second, system calls per tick and stats of /etc/localtime per tick: ``strace -f
  -qq -o FILE -p PID`` attached to each running program (all its threads) a few seconds after
  its window is up, and detached with SIGINT after SYSCALL_SECONDS. A tick is a wait of the
  main thread for its timer that ended by the timeout: a poll, ppoll, select or pselect6 with a
  timeout other than zero that returned 0; Tokei's timer runs every 500 ms, xclock's every
  second. Every system call of every thread is counted, the waits themselves included. A stat
  of /etc/localtime is a stat, lstat, newfstatat or statx call naming that path: the C library
  makes one when asked to look for a change of the system's time zone; an open of the file (a
  zone read again) is kept in the JSON, with the count of each system call by name.

Everything the benchmark starts is ended by its pid when it finishes, fails or is interrupted.
It is a measurement, not a test: it asserts nothing and runs outside CTest.
"""

from __future__ import annotations

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Optional

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests"))

from Xlib import X  # noqa: E402  (python3-xlib, with the session below)
from Xlib import error as xerror  # noqa: E402
from xsession import WindowWatch, XConnection, XSession, stop_group  # noqa: E402
from callgrind import callgrind_control, callgrind_wrapper, read_callgrind  # noqa: E402
from procstat import linked_objects, mapped_objects, memory_kb, sample  # noqa: E402
from syscalls import trace_syscalls  # noqa: E402
DEFAULT_BINARY = HERE.parent / "build" / "src" / "tokei-clock"

SCREEN = "1280x1024x24"
# Outer frame of Tokei's window, as in the placement file every launch gets.
TOKEI_OUTER = (0, 0, 200, 160)
XCLOCK_GAP = 40          # logical pixels between Tokei's frame and xclock's
SETTLE_SECONDS = 3.0     # after the windows are up, before a steady window opens
CALLGRIND_SETTLE_SECONDS = 8.0
DIAL_PIXELS = 100        # dark pixels that mean the face is on screen
DARK_LEVEL = 96
REPAINT_GAP_MS = 20
START_TIMEOUT = 30.0
CALLGRIND_START_TIMEOUT = 180.0
POLL_SECONDS = 0.005
STARTUP_LAUNCHES = 5     # per program and round; the median is reported
SYSCALL_SECONDS = 20.0   # of each round's strace phase


# ---------------------------------------------------------------------------
# Reading a window's pixels.

_DARK = bytes(1 if b < DARK_LEVEL else 0 for b in range(256))


def dark_pixels(conn: XConnection, wid: int) -> Optional[int]:
    """How many pixels of the window are dark in every channel; None when unreadable."""
    window = conn.window(wid)
    try:
        if window.get_attributes().map_state != X.IsViewable:
            return None
        geometry = window.get_geometry()
        image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
    except xerror.XError:  # gone, or not viewable after all
        return None
    if image.depth != 24 or len(image.data) != geometry.width * geometry.height * 4:
        raise RuntimeError(f"unexpected image of depth {image.depth}, {len(image.data)} bytes")
    dark = image.data.translate(_DARK)
    # One byte per channel, 0 or 1: AND-ing the three channel planes as big integers leaves a
    # 1 exactly where all three are dark.
    b = int.from_bytes(dark[0::4], "little")
    g = int.from_bytes(dark[1::4], "little")
    r = int.from_bytes(dark[2::4], "little")
    return (b & g & r).bit_count()


# ---------------------------------------------------------------------------
# The X session and the programs in it.

class Session:
    """The tests' X session (Xvfb, openbox, a private bus) and a watch on its windows.

    Everything launched is ended by pid on close. The watch is pumped by this thread: every
    top-level window gets a Damage object reporting raw rectangles as soon as it is created.
    """

    def __init__(self, workdir: Path):
        self.workdir = workdir
        width, height, depth = (int(v) for v in SCREEN.split("x"))
        self.x = XSession(width, height, depth, first_display=60, timeout=START_TIMEOUT,
                          xvfb_args=("-wr", "-s", "0"), watch_paints=False)
        self.watch: Optional[WindowWatch] = None
        self.conn: Optional[XConnection] = None
        self.x.start()
        try:
            self.display = f":{self.x.display}"
            self.xvfb, self.openbox = self.x.xvfb, self.x.wm_proc
            self.watch = WindowWatch(self.display, record=True)
            self.conn = XConnection(self.display)
            runtime = workdir / "runtime"
            runtime.mkdir(mode=0o700, exist_ok=True)
            config = workdir / "config"
            config.mkdir(exist_ok=True)
            self.env = dict(XDG_RUNTIME_DIR=str(runtime), XDG_CONFIG_HOME=str(config),
                            LANG="C.UTF-8", LC_ALL="C.UTF-8")
        except BaseException:
            self.close()
            raise

    def client_window(self, pid: int, since: float):
        """The first mapped top-level window, made after since, that belongs to pid."""
        for w in sorted(self.watch.windows.values(), key=lambda v: v.created):
            if w.created < since or w.mapped is None:
                continue
            try:
                if self.conn.property(w.wid, "WM_CLASS") is None:
                    continue  # a window manager's frame
                owner = self.conn.cardinals(w.wid, "_NET_WM_PID")
            except Exception:  # gone meanwhile
                continue
            if owner is not None and owner[0] != pid:
                continue
            return w
        return None

    def launch(self, argv: list[str], name: str, cwd: Optional[Path] = None,
               timeout: float = START_TIMEOUT, keep_damage: bool = False) -> "Launched":
        """Starts a program and waits for its window to be mapped and first painted.

        Damage on the window is given up after the first paint unless keep_damage, so that the
        events sent to this watcher do not weigh on what is measured alone.
        """
        self.watch.sync()
        self.watch.track_damage = True
        start = time.monotonic()
        app = self.x.launch(argv, cwd=cwd or self.workdir, env=self.env, name=name)
        proc = app.proc
        window = None
        painted = None
        count = None
        deadline = start + timeout
        while painted is None:
            if proc.poll() is not None:
                raise RuntimeError(f"{name} ended with status {proc.returncode} during start-up: "
                                   f"{app.stderr()[-2000:]}")
            if time.monotonic() > deadline:
                seen = (f"window 0x{window.wid:x}, {count} dark pixels last read"
                        if window is not None else "no mapped window of its own")
                raise TimeoutError(f"{name} showed no painted window within {timeout:g} s "
                                   f"({seen})")
            # Back at once on any event, a Damage one above all; at the latest after the poll.
            self.watch.pump_once(POLL_SECONDS)
            if window is None:
                window = self.client_window(proc.pid, start)
            if window is not None:
                count = dark_pixels(self.conn, window.wid)
                if count is not None and count >= DIAL_PIXELS:
                    painted = time.monotonic()
        # Frames and the program's other windows made meanwhile are not watched for damage.
        for other in list(self.watch.windows.values()):
            if other.created >= start and (other is not window or not keep_damage):
                self.watch.stop_damage(other.wid)
        self.watch.track_damage = False
        geometry = self.conn.window(window.wid).get_geometry()
        return Launched(name, proc, window.wid, (geometry.width, geometry.height),
                        (window.mapped - start) * 1000, (painted - start) * 1000)

    def stop(self, proc: subprocess.Popen):
        stop_group(proc, grace=20.0)
        self.x.apps = [app for app in self.x.apps if app.proc is not proc]
        self.watch.sync()

    def close(self):
        for connection in (self.watch, self.conn):
            if connection is not None:
                try:
                    connection.close()
                except Exception as error:  # keep ending the rest
                    print(f"could not close an X connection: {error}", file=sys.stderr)
        self.x.stop()


@dataclass
class Launched:
    name: str
    proc: subprocess.Popen
    wid: int
    client_size: tuple
    mapped_ms: float
    painted_ms: float


# ---------------------------------------------------------------------------
# The two programs.

class Programs:
    def __init__(self, binary: Path, workdir: Path):
        self.dir = workdir / "tokei"
        self.dir.mkdir()
        self.tokei = self.dir / binary.name
        shutil.copy2(binary, self.tokei)
        self.xclock = shutil.which("xclock") or "/usr/bin/xclock"
        self.client_size = None

    def fresh_placement(self):
        x, y, w, h = TOKEI_OUTER
        text = f"[Form]\nX={x}\nY={y}\nW={w}\nH={h}\n\n"
        self.tokei.with_suffix(".ini").write_bytes(b"\xEF\xBB\xBF" + text.encode())

    def tokei_argv(self, wrapper: list[str] = ()) -> list[str]:
        self.fresh_placement()
        return [*wrapper, str(self.tokei)]

    def xclock_argv(self, wrapper: list[str] = ()) -> list[str]:
        w, h = self.client_size
        x = TOKEI_OUTER[0] + TOKEI_OUTER[2] + XCLOCK_GAP
        return [*wrapper, self.xclock, "-analog", "-update", "1", "-geometry", f"{w}x{h}+{x}+0"]


# ---------------------------------------------------------------------------
# The phases of a round.

def per_minute(value: float, seconds: float) -> float:
    return value * 60.0 / seconds


def steady_window(session: Session, seconds: float, pids: dict) -> dict:
    """Samples pids (name -> pid) around a window of the given length, pumping X meanwhile."""
    session.watch.sync()
    for w in session.watch.windows.values():
        w.damage_events.clear()
    before = {name: sample(pid) for name, pid in pids.items()}
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        session.watch.pump(min(0.1, max(0.0, end - time.monotonic())))
    after = {name: sample(pid) for name, pid in pids.items()}
    session.watch.sync()
    out = {}
    for name in pids:
        a, b = before[name], after[name]
        span = b.when - a.when
        out[name] = {
            "seconds": span,
            "cpu_ms_per_min": per_minute((b.cpu_ns - a.cpu_ns) / 1e6, span),
            "ticks_cpu_ms_per_min": per_minute((b.ticks - a.ticks) * 1000 / os.sysconf("SC_CLK_TCK"), span),
            "switches_per_s": (b.switches - a.switches) / span,
            "main_switches_per_s": (b.main_switches - a.main_switches) / span,
            "threads": [a.threads, b.threads],
        }
    return out


def repaints(events: list, seconds: float) -> tuple[float, float]:
    """Repaints per second and damaged kilopixels per second from a window's Damage events."""
    bursts = 0
    last = None
    area = 0
    for stamp, pixels in sorted(events):
        if last is None or stamp - last >= REPAINT_GAP_MS:
            bursts += 1
        last = stamp
        area += pixels
    return bursts / seconds, area / 1000 / seconds


def run_round(session: Session, programs: Programs, seconds: float, workdir: Path,
              index: int, log: Callable) -> dict:
    result = {"tokei": {}, "xclock": {}}
    server = {"Xvfb": session.xvfb.pid, "openbox": session.openbox.pid}

    log(f"round {index}: start-up, {STARTUP_LAUNCHES} launches of each in turn")
    launches = {"tokei": [], "xclock": []}
    for _ in range(STARTUP_LAUNCHES):
        for name, argv in (("tokei", programs.tokei_argv), ("xclock", programs.xclock_argv)):
            app = session.launch(argv(), f"{name}-startup-{index}")
            launches[name].append((app.mapped_ms, app.painted_ms))
            session.stop(app.proc)
    for name, times in launches.items():
        result[name]["mapped_ms"] = statistics.median(t[0] for t in times)
        result[name]["first_paint_ms"] = statistics.median(t[1] for t in times)
        result[name]["startup_launches_ms"] = times

    time.sleep(SETTLE_SECONDS)  # whatever the last launch left for openbox to do is done
    log(f"round {index}: idle baseline, {seconds:g} s")
    idle = steady_window(session, seconds, server)

    for name, argv in (("tokei", programs.tokei_argv), ("xclock", programs.xclock_argv)):
        app = session.launch(argv(), f"{name}-alone-{index}")
        log(f"round {index}: {name} alone, {seconds:g} s")
        time.sleep(SETTLE_SECONDS)
        alone = steady_window(session, seconds, {**server, name: app.proc.pid})
        session.stop(app.proc)
        xvfb = alone["Xvfb"]["cpu_ms_per_min"] - idle["Xvfb"]["cpu_ms_per_min"]
        wm = alone["openbox"]["cpu_ms_per_min"] - idle["openbox"]["cpu_ms_per_min"]
        result[name].update(xvfb_ms_per_min=xvfb, wm_ms_per_min=wm, server_ms_per_min=xvfb + wm,
                            alone_cpu_ms_per_min=alone[name]["cpu_ms_per_min"])

    log(f"round {index}: side by side, {seconds:g} s")
    tokei = session.launch(programs.tokei_argv(), f"tokei-side-{index}", keep_damage=True)
    xclock = session.launch(programs.xclock_argv(), f"xclock-side-{index}", keep_damage=True)
    time.sleep(SETTLE_SECONDS)
    side = steady_window(session, seconds, {"tokei": tokei.proc.pid, "xclock": xclock.proc.pid})
    for name, app in (("tokei", tokei), ("xclock", xclock)):
        figures = side[name]
        rate, area = repaints(session.watch.windows[app.wid].damage_events, figures["seconds"])
        result[name].update(cpu_ms_per_min=figures["cpu_ms_per_min"],
                            ticks_cpu_ms_per_min=figures["ticks_cpu_ms_per_min"],
                            switches_per_s=figures["switches_per_s"],
                            main_switches_per_s=figures["main_switches_per_s"],
                            threads=figures["threads"], repaints_per_s=rate,
                            damaged_kpx_per_s=area, **memory_kb(app.proc.pid))
    result["tokei_objects"] = mapped_objects(tokei.proc.pid)
    session.stop(xclock.proc)
    session.stop(tokei.proc)

    log(f"round {index}: side by side under callgrind, {seconds:g} s")
    outdir = workdir / f"callgrind-{index}"
    outdir.mkdir()
    tokei = session.launch(programs.tokei_argv(callgrind_wrapper(outdir, "tokei")),
                           f"tokei-callgrind-{index}", timeout=CALLGRIND_START_TIMEOUT)
    xclock = session.launch(programs.xclock_argv(callgrind_wrapper(outdir, "xclock")),
                            f"xclock-callgrind-{index}", timeout=CALLGRIND_START_TIMEOUT)
    time.sleep(CALLGRIND_SETTLE_SECONDS)
    pids = {"tokei": tokei.proc.pid, "xclock": xclock.proc.pid}
    opened = callgrind_control("--zero", pids)
    time.sleep(seconds)
    closed = callgrind_control("--dump", pids)
    for name, pid in pids.items():
        span = closed[name] - opened[name]
        dumps = sorted(outdir.glob(f"{name}.{pid}.*"))
        if not dumps:
            raise RuntimeError(f"callgrind wrote no dump for {name} in {outdir}")
        instructions, paints = read_callgrind(dumps[0])
        result[name]["instructions_per_min"] = per_minute(instructions, span)
        result[name]["paint_calls_per_s"] = paints / span if name == "tokei" else None
        result[name]["callgrind_seconds"] = span
    session.stop(xclock.proc)
    session.stop(tokei.proc)

    log(f"round {index}: side by side under strace, {SYSCALL_SECONDS:g} s")
    outdir = workdir / f"strace-{index}"
    outdir.mkdir()
    tokei = session.launch(programs.tokei_argv(), f"tokei-strace-{index}")
    xclock = session.launch(programs.xclock_argv(), f"xclock-strace-{index}")
    time.sleep(SETTLE_SECONDS)
    traced = trace_syscalls({"tokei": tokei.proc.pid, "xclock": xclock.proc.pid}, outdir,
                            SYSCALL_SECONDS)
    for name in traced:
        result[name].update(traced[name])
    session.stop(xclock.proc)
    session.stop(tokei.proc)
    return result


# ---------------------------------------------------------------------------
# The report.

ROWS = [
    ("mapped_ms", "start-up: exec to window mapped", "ms", 1),
    ("first_paint_ms", "start-up: exec to first paint", "ms", 1),
    ("rss_kb", "resident memory (VmRSS)", "MB", 1 / 1024),
    ("pss_kb", "proportional memory (Pss)", "MB", 1 / 1024),
    ("private_kb", "private memory (USS)", "MB", 1 / 1024),
    ("anonymous_kb", "anonymous memory (heap, stacks)", "MB", 1 / 1024),
    ("cpu_ms_per_min", "own CPU", "ms/min", 1),
    ("xvfb_ms_per_min", "X server CPU caused", "ms/min", 1),
    ("wm_ms_per_min", "window manager CPU caused", "ms/min", 1),
    ("total_cpu_ms_per_min", "own + X server + WM CPU", "ms/min", 1),
    ("switches_per_s", "voluntary ctx switches, all threads", "1/s", 1),
    ("main_switches_per_s", "voluntary ctx switches, main thread", "1/s", 1),
    ("repaints_per_s", "repaints (X damage bursts)", "1/s", 1),
    ("damaged_kpx_per_s", "damaged area", "kpx/s", 1),
    ("paint_calls_per_s", "paint calls (callgrind)", "1/s", 1),
    ("instructions_per_min", "instructions (callgrind)", "M/min", 1e-6),
    ("ticks_per_s", "ticks (timer waits timed out, strace)", "1/s", 1),
    ("syscalls_per_s", "system calls, all threads (strace)", "1/s", 1),
    ("syscalls_per_tick", "system calls per tick (strace)", "1/tick", 1),
    ("zone_stats_per_tick", "stat of /etc/localtime per tick", "1/tick", 1),
]


def _fmt(value) -> str:
    if value is None:
        return "n/a"
    if abs(value) >= 100:
        return f"{value:.0f}"
    if abs(value) >= 10:
        return f"{value:.1f}"
    return f"{value:.2f}"


def _ratio(a, b):
    if a is None or b is None or b == 0:
        return None
    return a / b


def report(rounds: list[dict]) -> str:
    for r in rounds:
        for name in ("tokei", "xclock"):
            f = r[name]
            f["total_cpu_ms_per_min"] = f["cpu_ms_per_min"] + f["server_ms_per_min"]
    header = ["figure", "unit"]
    for i in range(len(rounds)):
        header += [f"R{i + 1} Tokei", f"R{i + 1} xclock", f"R{i + 1} ratio"]
    header += ["median Tokei", "median xclock", "median ratio"]
    table = [header]
    for key, label, unit, scale in ROWS:
        row = [label, unit]
        ratios, tokeis, xclocks = [], [], []
        for r in rounds:
            t = r["tokei"].get(key)
            x = r["xclock"].get(key)
            t = None if t is None else t * scale
            x = None if x is None else x * scale
            q = _ratio(t, x)
            row += [_fmt(t), _fmt(x), _fmt(q)]
            if t is not None:
                tokeis.append(t)
            if x is not None:
                xclocks.append(x)
            if q is not None:
                ratios.append(q)
        for values in (tokeis, xclocks, ratios):
            row.append(_fmt(statistics.median(values)) if values else "n/a")
        table.append(row)
    widths = [max(len(row[i]) for row in table) for i in range(len(header))]
    lines = []
    for n, row in enumerate(table):
        cells = [row[0].ljust(widths[0]), row[1].ljust(widths[1])]
        cells += [c.rjust(w) for c, w in zip(row[2:], widths[2:])]
        lines.append("  ".join(cells))
        if n == 0:
            lines.append("-" * len(lines[0]))
    return "\n".join(lines)


SUSPECT = [
    ("imageformats/", "image format plugin"),
    ("platforminputcontexts/", "input-method plugin"),
    ("iconengines/", "icon engine"),
    ("wayland", "Wayland"),
    ("xcbglintegrations/", "GL integration plugin"),
    ("libGL", "OpenGL"), ("libEGL", "EGL"), ("libGLX", "GLX"), ("libOpenGL", "OpenGL"),
    ("libQt6OpenGL", "Qt OpenGL"), ("libQt6DBus", "Qt D-Bus"), ("libdbus", "D-Bus"),
    ("atspi", "accessibility"), ("accessib", "accessibility"),
    ("libQt6Network", "Qt Network"), ("libQt6Svg", "SVG"), ("libxkbcommon", "keyboard maps"),
    ("libicu", "ICU"), ("libglib", "GLib event loop"), ("libgthread", "GLib"),
]


def describe_objects(objects: list, linked: set[str]) -> str:
    loaded = [(path, kb) for path, kb in objects if os.path.realpath(path) not in linked]
    lines = [f"  {len(objects)} objects, {sum(kb for _, kb in objects) / 1024:.1f} MB of them "
             f"resident; {len(loaded)} loaded at run time (plugins and what they need), "
             f"{sum(kb for _, kb in loaded) / 1024:.1f} MB resident"]
    for heading, group in (("loaded at run time", loaded),
                           ("linked", [o for o in objects if o not in loaded])):
        lines.append(f"  {heading}:")
        for path, kb in group:
            notes = sorted({why for needle, why in SUSPECT if needle in path})
            lines.append(f"    {kb:6d} kB  {path}" + (f"   <- {', '.join(notes)}" if notes else ""))
    return "\n".join(lines)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", type=Path, default=DEFAULT_BINARY,
                        help=f"the built clock (default {DEFAULT_BINARY})")
    parser.add_argument("--seconds", type=float, default=60,
                        help="length of every steady window (default 60, at least 60 for "
                             "figures worth quoting)")
    parser.add_argument("--rounds", type=int, default=2, help="rounds to run (default 2)")
    parser.add_argument("--json", type=Path, help="also write every figure to this file")
    args = parser.parse_args()
    if not (args.binary.is_file() and os.access(args.binary, os.X_OK)):
        parser.error(f"{args.binary} is not an executable file")
    for tool in ("Xvfb", "openbox", "xclock", "valgrind", "callgrind_control", "strace"):
        if not shutil.which(tool):
            parser.error(f"{tool} is not installed (scripts/setup.sh installs it)")

    def log(message: str):
        print(f"[{time.strftime('%H:%M:%S')}] {message}", file=sys.stderr, flush=True)

    # A termination signal unwinds like an error, so that everything started is ended.
    def interrupted(signum, frame):
        raise SystemExit(128 + signum)
    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGHUP, interrupted)

    rounds = []
    with tempfile.TemporaryDirectory(prefix="tokei-bench-") as tmp:
        workdir = Path(tmp)
        session = None
        try:
            session = Session(workdir)
            log(f"Xvfb {session.display} (pid {session.xvfb.pid}), openbox (pid "
                f"{session.openbox.pid}); logs in {session.x.folder}")
            programs = Programs(args.binary.resolve(), workdir)
            # One unmeasured launch of each fills the font and file caches.
            tokei = session.launch(programs.tokei_argv(), "tokei-warmup")
            programs.client_size = tokei.client_size
            session.stop(tokei.proc)
            xclock = session.launch(programs.xclock_argv(), "xclock-warmup")
            session.stop(xclock.proc)
            log(f"Tokei's client area is {tokei.client_size[0]} x {tokei.client_size[1]}; "
                f"xclock's is {xclock.client_size[0]} x {xclock.client_size[1]}")
            for index in range(1, args.rounds + 1):
                rounds.append(run_round(session, programs, args.seconds, workdir, index, log))
        finally:
            if session:
                session.close()

    print(f"Tokei {args.binary} against xclock -analog -update 1, {args.rounds} round(s) of "
          f"{args.seconds:g} s windows; ratio = Tokei / xclock\n")
    print(report(rounds))
    print("\nShared objects Tokei maps at steady state (round 1), resident kB of each:")
    print(describe_objects(rounds[0]["tokei_objects"], linked_objects(args.binary)))
    if args.json:
        args.json.write_text(json.dumps({"binary": str(args.binary), "seconds": args.seconds,
                                         "rounds": rounds}, indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
