#!/usr/bin/python3
"""What Tokei costs as a whole process, beside xclock and the floors it stands on.

    /usr/bin/python3 bench/whole_process.py [--binary PATH] [--baseline PATH] [--seconds 60]
        [--rounds 3] [--fontconfig FILE] [--json PATH]

bench/README.md says what it runs, how each figure is measured and how to read the report.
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

BUILD = HERE.parent / "build"
DEFAULT_BINARY = BUILD / "src" / "tokei-clock"
FLOOR_DIR = BUILD / "bench" / "floor"

SCREEN = "1280x1024x24"
# Outer frame of Tokei's window, as in the placement file every launch gets.
TOKEI_OUTER = (0, 0, 200, 160)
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

    def __init__(self, workdir: Path, first_display: int = 60, screen: str = SCREEN):
        self.workdir = workdir
        width, height, depth = (int(v) for v in screen.split("x"))
        self.x = XSession(width, height, depth, first_display=first_display, timeout=START_TIMEOUT,
                          xvfb_args=("-wr", "-s", "0"), watch_paints=False)
        self.watch: Optional[WindowWatch] = None
        self.conn: Optional[XConnection] = None
        self.x.start()
        try:
            self.display = f":{self.x.display}"
            self.xvfb, self.openbox = self.x.xvfb, self.x.wm_proc
            self.watch = WindowWatch(self.display, record=True)
            self.conn = XConnection(self.display)
            runtime = workdir / f"runtime-{self.x.display}"
            runtime.mkdir(mode=0o700, exist_ok=True)
            config = workdir / f"config-{self.x.display}"
            config.mkdir(exist_ok=True)
            self.env = dict(XDG_RUNTIME_DIR=str(runtime), XDG_CONFIG_HOME=str(config),
                            LANG="C.UTF-8", LC_ALL="C.UTF-8")
        except BaseException:
            self.close()
            raise

    def client_window(self, pid: int, since: float):
        """The first mapped top-level window, made after since, that belongs to pid."""
        for w in sorted(self.watch.windows.values(), key=lambda v: v.created):
            if w.created < since:
                continue
            if w.mapped is None:
                # A window mapped before the watch's interest in it reached the server sends it
                # no MapNotify; it is seen mapped here, a little late.
                try:
                    if self.conn.window(w.wid).get_attributes().map_state != X.IsViewable:
                        continue
                except xerror.XError:  # gone meanwhile
                    continue
                w.mapped = time.monotonic()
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
               timeout: float = START_TIMEOUT, keep_damage: bool = False,
               env: Optional[dict] = None) -> "Launched":
        """Starts a program and waits for its window to be mapped and first painted.

        Damage on the window is given up after the first paint unless keep_damage, so that the
        events sent to this watcher do not weigh on what is measured alone.
        """
        self.watch.sync()
        self.watch.track_damage = True
        start = time.monotonic()
        app = self.x.launch(argv, cwd=cwd or self.workdir, env={**self.env, **(env or {})},
                            name=name)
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
# The programs, each in an X session of its own.

@dataclass
class Client:
    """One program measured: how to start it, and whether it has a window at all."""
    name: str
    label: str
    argv: Callable[[list[str]], list[str]]
    window: bool = True
    callgrind: bool = True
    session: Optional[Session] = None
    env: Optional[dict] = None


class Programs:
    """The clocks and the floors, each copied or found once, with a fresh placement per launch."""

    def __init__(self, binary: Path, baseline: Optional[Path], workdir: Path,
                 fontconfig: Optional[Path]):
        self.workdir = workdir
        self.env = {"FONTCONFIG_FILE": str(fontconfig)} if fontconfig else {}
        self.watch_damage = True
        self.outer = TOKEI_OUTER
        self.client_size = (TOKEI_OUTER[2], TOKEI_OUTER[3])
        self.xclock = shutil.which("xclock") or "/usr/bin/xclock"
        self.bare = FLOOR_DIR / "tokei_bare_window"
        self.waker = FLOOR_DIR / "tokei_waker"
        self.xcb_floor = FLOOR_DIR / "tokei_xcb_floor"
        self.clocks = {"tokei": self._install(binary, "tokei")}
        if baseline:
            self.clocks["old"] = self._install(baseline, "old")

    def _install(self, binary: Path, name: str) -> Path:
        folder = self.workdir / name
        folder.mkdir()
        copy = folder / binary.name
        shutil.copy2(binary, copy)
        return copy

    def clock_argv(self, name: str) -> Callable[[list[str]], list[str]]:
        def argv(wrapper: list[str]) -> list[str]:
            exe = self.clocks[name]
            x, y, w, h = self.outer
            text = f"[Form]\nX={x}\nY={y}\nW={w}\nH={h}\n\n"
            exe.with_suffix(".ini").write_bytes(b"\xEF\xBB\xBF" + text.encode())
            return [*wrapper, str(exe)]
        return argv

    def size(self) -> str:
        """The client size the others are given: Tokei's, as it was last seen."""
        return f"{self.client_size[0]}x{self.client_size[1]}"

    def clients(self) -> list[Client]:
        found = [Client("tokei", "Tokei", self.clock_argv("tokei"))]
        if "old" in self.clocks:
            found.append(Client("old", "old build", self.clock_argv("old")))
        found += [
            self.xclock_peer(),
            self.xclock_norender(),
            Client("bare", "bare Qt window", lambda wrap: [*wrap, str(self.bare), self.size()]),
            self.redraw(),
            self.toolkit_free(),
            Client("waker", "wake-up only", lambda wrap: [*wrap, str(self.waker)],
                   window=False, callgrind=False),
        ]
        return found

    def xclock_peer(self) -> Client:
        return Client("xclock", "xclock", lambda wrap: [*wrap, self.xclock, "-analog", "-update", "1",
                                                        "-geometry", f"{self.size()}+0+0"])

    def xclock_norender(self) -> Client:
        """xclock drawing with the core protocol, without antialiasing: a peer a user could pick."""
        return Client("xclock-norender", "xclock -norender",
                      lambda wrap: [*wrap, self.xclock, "-analog", "-norender", "-update", "1",
                                    "-geometry", f"{self.size()}+0+0"])

    def toolkit_free(self) -> Client:
        """The floor without a toolkit: xcb, a timerfd, a PutImage per band of the second hand."""
        return Client("xcb-floor", "toolkit-free floor",
                      lambda wrap: [*wrap, str(self.xcb_floor), self.size()])

    def redraw(self, shm: bool = False) -> Client:
        """The bare Qt window that redraws a second hand, with or without shared memory."""
        extra = ["--shm"] if shm else []
        return Client("redraw-shm" if shm else "redraw",
                      "bare Qt, hand redrawn, MIT-SHM" if shm else "bare Qt, hand redrawn",
                      lambda wrap: [*wrap, str(self.bare), "--redraw", *extra, self.size()])


def launch(client: Client, programs: Programs, tag: str, wrapper: list[str] = (),
           timeout: float = START_TIMEOUT, keep_damage: bool = False):
    """Starts client in its session (or, without a window, on its own); returns what runs."""
    argv = client.argv(list(wrapper))
    if client.window:
        return client.session.launch(argv, f"{client.name}-{tag}", timeout=timeout,
                                     keep_damage=keep_damage,
                                     env={**programs.env, **(client.env or {})})
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    return Launched(client.name, proc, 0, (0, 0), 0.0, 0.0)


def stop(client: Client, app) -> None:
    if client.window:
        client.session.stop(app.proc)
    else:
        stop_group(app.proc, grace=5.0)


# ---------------------------------------------------------------------------
# The phases of a round, one function each.

def per_minute(value: float, seconds: float) -> float:
    return value * 60.0 / seconds


def cpu_window(pids: dict, seconds: float, sessions: list[Session]) -> dict:
    """Samples pids (name -> pid) around a window of the given length, pumping every session."""
    for session in sessions:
        session.watch.sync()
        for w in session.watch.windows.values():
            w.damage_events.clear()
    before = {name: sample(pid) for name, pid in pids.items()}
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for session in sessions:
            session.watch.pump(min(0.05, max(0.0, end - time.monotonic())))
    after = {name: sample(pid) for name, pid in pids.items()}
    out = {}
    for name in pids:
        a, b = before[name], after[name]
        span = b.when - a.when
        out[name] = {
            "seconds": span,
            "cpu_ms_per_min": per_minute((b.cpu_ns - a.cpu_ns) / 1e6, span),
            "switches_per_s": (b.switches - a.switches) / span,
            "main_switches_per_s": (b.main_switches - a.main_switches) / span,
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


def phase_startup(clients: list[Client], programs: Programs, index: int, log: Callable,
                  launches: int = STARTUP_LAUNCHES) -> dict:
    """Each windowed client launched that many times, in turn, nothing else running."""
    log(f"round {index}: start-up, {launches} launches of each in turn")
    times = {c.name: [] for c in clients if c.window}
    for _ in range(launches):
        for client in clients:
            if client.window:
                app = launch(client, programs, f"startup-{index}")
                times[client.name].append((app.mapped_ms, app.painted_ms))
                stop(client, app)
    return {name: {"mapped_ms": statistics.median(t[0] for t in got),
                   "first_paint_ms": statistics.median(t[1] for t in got),
                   "startup_launches_ms": got} for name, got in times.items()}


def phase_steady(clients: list[Client], programs: Programs, idle: Session, seconds: float,
                 index: int, log: Callable) -> dict:
    """Every client at once, each in its own session, beside a session with no client.

    A client's X cost is its session's Xvfb and openbox time less the idle session's."""
    log(f"round {index}: all side by side, {seconds:g} s")
    # The watch on damage gets a raw rectangle for every request that draws, which costs the X
    # server a little for each: without it, what is measured is what a desktop without a
    # compositor pays, and no repaints are counted.
    running = {c.name: launch(c, programs, f"steady-{index}", keep_damage=programs.watch_damage)
               for c in clients}
    try:
        time.sleep(SETTLE_SECONDS)
        pids = {name: app.proc.pid for name, app in running.items()}
        servers = {"idle": idle, **{c.name: c.session for c in clients if c.window}}
        for name, session in servers.items():
            pids[f"{name}:Xvfb"] = session.xvfb.pid
            pids[f"{name}:wm"] = session.openbox.pid
        sessions = [idle] + [c.session for c in clients if c.window]
        window = cpu_window(pids, seconds, sessions)
        idle_x = window["idle:Xvfb"]["cpu_ms_per_min"] + window["idle:wm"]["cpu_ms_per_min"]
        result = {}
        for client in clients:
            app = running[client.name]
            own = window[client.name]
            figures = {k: own[k] for k in ("cpu_ms_per_min", "switches_per_s",
                                           "main_switches_per_s")}
            figures.update(memory_kb(app.proc.pid))
            if client.window:
                x = (window[f"{client.name}:Xvfb"]["cpu_ms_per_min"]
                     + window[f"{client.name}:wm"]["cpu_ms_per_min"])
                figures["server_ms_per_min"] = x - idle_x
                if programs.watch_damage:
                    rate, area = repaints(client.session.watch.windows[app.wid].damage_events,
                                          own["seconds"])
                    figures.update(repaints_per_s=rate, damaged_kpx_per_s=area)
            figures["total_cpu_ms_per_min"] = (figures["cpu_ms_per_min"]
                                               + figures.get("server_ms_per_min", 0.0))
            result[client.name] = figures
        result["tokei"]["objects"] = mapped_objects(running["tokei"].proc.pid)
        return result
    finally:
        for client in clients:
            stop(client, running[client.name])


def phase_callgrind(clients: list[Client], programs: Programs, workdir: Path, seconds: float,
                    index: int, log: Callable) -> dict:
    """Every windowed client at once under callgrind: instructions, and Tokei's paint calls."""
    chosen = [c for c in clients if c.callgrind]
    log(f"round {index}: side by side under callgrind, {seconds:g} s")
    outdir = workdir / f"callgrind-{index}"
    outdir.mkdir()
    running = {}
    try:
        for c in chosen:
            running[c.name] = launch(c, programs, f"callgrind-{index}",
                                     callgrind_wrapper(outdir, c.name),
                                     timeout=CALLGRIND_START_TIMEOUT)
        time.sleep(CALLGRIND_SETTLE_SECONDS)
        pids = {name: app.proc.pid for name, app in running.items()}
        opened = callgrind_control("--zero", pids)
        time.sleep(seconds)
        closed = callgrind_control("--dump", pids)
    finally:
        for c in chosen:
            if c.name in running:
                stop(c, running[c.name])
    result = {}
    for name, pid in pids.items():
        span = closed[name] - opened[name]
        dumps = sorted(outdir.glob(f"{name}.{pid}.*"))
        if not dumps:
            raise RuntimeError(f"callgrind wrote no dump for {name} in {outdir}")
        instructions, paints = read_callgrind(dumps[0])
        result[name] = {"instructions_per_min": per_minute(instructions, span),
                        "paint_calls_per_s": paints / span if name in programs.clocks else None}
    return result


def phase_strace(clients: list[Client], programs: Programs, workdir: Path, index: int,
                 log: Callable) -> dict:
    """Every client at once under strace for SYSCALL_SECONDS: system calls per tick."""
    log(f"round {index}: side by side under strace, {SYSCALL_SECONDS:g} s")
    outdir = workdir / f"strace-{index}"
    outdir.mkdir()
    running = {c.name: launch(c, programs, f"strace-{index}") for c in clients}
    try:
        time.sleep(SETTLE_SECONDS)
        return trace_syscalls({name: app.proc.pid for name, app in running.items()}, outdir,
                              SYSCALL_SECONDS)
    finally:
        for client in clients:
            stop(client, running[client.name])


def run_round(clients: list[Client], programs: Programs, idle: Session, seconds: float,
              workdir: Path, index: int, log: Callable) -> dict:
    phases = [phase_startup(clients, programs, index, log),
              phase_steady(clients, programs, idle, seconds, index, log),
              phase_callgrind(clients, programs, workdir, seconds, index, log),
              phase_strace(clients, programs, workdir, index, log)]
    result = {c.name: {} for c in clients}
    for phase in phases:
        for name, figures in phase.items():
            result[name].update(figures)
    return result


# ---------------------------------------------------------------------------
# The sweeps: the steady phase alone, over window sizes and scales.

# (outer size in logical pixels, QT_SCALE_FACTOR) of each case.
SIZE_SCALE_CASES = [(200, 1), (400, 1), (800, 1), (1600, 1), (3000, 1), (400, 1.5), (400, 2)]
SHM_SIZES = [400, 600, 800, 1000, 1200]
PEER_CASES = [(400, 1), (1600, 1)]
# The sizes and the scale at which a change to the tick's cost is judged against a baseline.
TARGET_CASES = [(400, 1), (1600, 1), (3000, 1), (400, 2)]
SWEEP_SCREEN = "3200x3200x24"    # room for the largest window and its frame

# (figure, label, unit, scale): what each case reports, as ratios.
SWEEP_FIGURES = [
    ("cpu_ms_per_min", "own CPU", "ms/min", 1),
    ("total_cpu_ms_per_min", "own + X", "ms/min", 1),
    ("wakeups_per_min", "wake-ups", "1/min", 1),
    ("private_kb", "USS", "MB", 1 / 1024),
]


def load_average() -> float:
    return float(Path("/proc/loadavg").read_text().split()[0])


def sweep_clients(programs: Programs, kind: str) -> list[Client]:
    """Tokei first, then what it is compared with: the baseline build and the bare Qt floor, or
    (kind "shm") Tokei with shared memory forced off and the floor without and with it."""
    tokei = Client("tokei", "Tokei", programs.clock_argv("tokei"))
    if kind == "peers":
        old = [Client("old", "baseline build", programs.clock_argv("old"))] if "old" in programs.clocks else []
        return [tokei, *old, programs.xclock_peer(), programs.xclock_norender(),
                Client("bare", "bare Qt window", lambda wrap: [*wrap, str(programs.bare), programs.size()]),
                programs.toolkit_free()]
    if kind == "shm":
        return [tokei,
                Client("tokei-noshm", "Tokei, QT_XCB_NO_MITSHM=1", programs.clock_argv("tokei"),
                       env={"QT_XCB_NO_MITSHM": "1"}),
                programs.redraw(), programs.redraw(shm=True)]
    return [tokei, Client("old", "baseline build", programs.clock_argv("old")), programs.redraw()]


def run_sweep(kind: str, programs: Programs, workdir: Path, seconds: float, rounds: int,
              log: Callable) -> tuple[list[Client], list, list[dict]]:
    """Every case of the sweep once per round, in turn, each as a steady phase of its own.

    Returns the clients, the cases and, per round, per case, the figures of each client."""
    cases = {"shm": [(size, 1) for size in SHM_SIZES], "peers": PEER_CASES,
             "target": TARGET_CASES}.get(kind, SIZE_SCALE_CASES)
    clients = sweep_clients(programs, kind)
    sessions: list[Session] = []
    results: list[dict] = []
    try:
        for client in clients:
            client.session = Session(workdir, first_display=60 + 2 * len(sessions),
                                     screen=SWEEP_SCREEN)
            sessions.append(client.session)
        idle = Session(workdir, first_display=60 + 2 * len(sessions), screen=SWEEP_SCREEN)
        sessions.append(idle)
        base_env = dict(programs.env)
        sizes = {}

        def set_case(case):
            size, scale = case
            programs.outer = (0, 0, size, size)
            programs.env = {**base_env, "QT_SCALE_FACTOR": f"{scale:g}"}
            if case in sizes:
                programs.client_size = sizes[case]

        # One unmeasured launch of Tokei per case: the caches warmed, and the client size it
        # gets, in logical pixels, for the floors.
        for case in cases:
            set_case(case)
            app = launch(clients[0], programs, "warmup")
            w, h = app.client_size
            sizes[case] = (round(w / case[1]), round(h / case[1]))
            stop(clients[0], app)
            log(f"{case[0]} px at scale {case[1]:g}: client area {w} x {h} device pixels")
        for index in range(1, rounds + 1):
            per_case = {}
            for case in cases:
                set_case(case)
                log(f"round {index}: {case[0]} px, scale {case[1]:g}")
                load_before = load_average()
                figures = phase_steady(clients, programs, idle, seconds, index, lambda _: None)
                figures["tokei"].pop("objects", None)
                for f in figures.values():
                    f["wakeups_per_min"] = f["switches_per_s"] * 60
                figures["load"] = {"before": load_before, "after": load_average()}
                per_case[case] = figures
            results.append(per_case)
    finally:
        programs.env = base_env if "base_env" in locals() else programs.env
        for session in sessions:
            session.close()
    return clients, cases, results


def sweep_report(kind: str, clients: list[Client], cases: list, results: list[dict]) -> str:
    """Per case: each figure of the first client and its ratios to each other client, and
    (sweeps with a baseline) the baseline's own ratio to the floor: the figures before."""
    def ratios(case, key, a, b):
        out = []
        for r in results:
            x, y = r[case][a].get(key), r[case][b].get(key)
            if x is not None and y:
                out.append(x / y)
        return _spread(out)

    def values(case, name, key, scale):
        return _spread([r[case][name][key] * scale for r in results])

    floor = clients[-1].name if kind != "shm" else "redraw"
    tables = []
    if kind == "peers":
        rows = []
        for case in cases:
            for key, label, unit, scale in SWEEP_FIGURES[:2]:
                for client in clients:
                    rows.append([f"{case[0]} px", label, client.label,
                                 values(case, client.name, key, scale) + f" {unit}",
                                 ratios(case, key, "tokei", client.name) if client.name != "tokei" else ""])
        tables.append("Tokei beside its peers and floors (scale 1)\n" + _table(
            ["case", "figure", "program", "value", "Tokei / it"], rows))
    elif kind != "shm":
        pairs = [("before", "old", [("old", "baseline build"), (floor, "floor")]),
                 ("after", "tokei", [("tokei", "Tokei"), ("old", "baseline"), (floor, "floor")])]
        for title, subject, against in pairs:
            rows = []
            for case in cases:
                for key, label, unit, scale in SWEEP_FIGURES:
                    row = [f"{case[0]} px x{case[1]:g}", label, values(case, subject, key, scale) + f" {unit}"]
                    row += [ratios(case, key, subject, other) for other, _ in against if other != subject]
                    rows.append(row)
            header = ["case", "figure", "value"] + [f"/ {lbl}" for other, lbl in against if other != subject]
            heading = {"before": "Before: the baseline build, against the bare Qt floor",
                       "after": "After: Tokei, against the baseline build and the bare Qt floor"}[title]
            tables.append(heading + "\n" + _table(header, rows))
    else:
        rows = []
        for case in cases:
            for key, label, unit, scale in SWEEP_FIGURES[:3]:
                rows.append([f"{case[0]} px", label,
                             values(case, "tokei-noshm", key, scale),
                             ratios(case, key, "tokei", "tokei-noshm"),
                             values(case, "redraw", key, scale),
                             ratios(case, key, "redraw-shm", "redraw")])
        tables.append("Shared memory on against off, per window size (scale 1)\n" + _table(
            ["case", "figure", "Tokei, off", "Tokei as chosen / off", "floor, off",
             "floor on / off"], rows))
    loads = [v for r in results for case in cases for v in r[case]["load"].values()]
    tables.append(f"load average (1 min) around the steady windows: median {statistics.median(loads):.1f}, "
                  f"range {min(loads):.1f}-{max(loads):.1f}, on {os.cpu_count()} cores")
    return "\n\n".join(tables)


# ---------------------------------------------------------------------------
# Start-up alone.

def run_startup(programs: Programs, workdir: Path, launches: int, log: Callable,
                builds: list[tuple[str, Path]]) -> dict:
    """Tokei, the baseline build (when given), the other builds and the bare Qt window, each in
    an X session of its own, launched in turn: per program, the launches' exec to mapped and to
    first paint."""
    clients = [c for c in programs.clients() if c.name in ("tokei", "old")]
    for index, (label, path) in enumerate(builds):
        name = f"build-{index}"
        programs.clocks[name] = programs._install(path, name)
        clients.append(Client(name, label, programs.clock_argv(name)))
    clients += [c for c in programs.clients() if c.name == "bare"]
    sessions: list[Session] = []
    try:
        for client in clients:
            client.session = Session(workdir, first_display=60 + 2 * len(sessions))
            sessions.append(client.session)
        # One unmeasured launch of each fills the font and file caches; the bare window gets
        # the client size Tokei has.
        tokei = launch(clients[0], programs, "warmup")
        programs.client_size = tokei.client_size
        stop(clients[0], tokei)
        for client in clients[1:]:
            stop(client, launch(client, programs, "warmup"))
        figures = phase_startup(clients, programs, 1, log, launches)
    finally:
        for session in sessions:
            session.close()
    return {c.label: figures[c.name] for c in clients}


def startup_report(figures: dict) -> str:
    rows = []
    for label, got in figures.items():
        mapped = [t[0] for t in got["startup_launches_ms"]]
        painted = [t[1] for t in got["startup_launches_ms"]]
        rows.append([label, "", _spread(mapped), _spread(painted)])
    return _table(["program", "", "exec to mapped, ms", "exec to first paint, ms"], rows)


# ---------------------------------------------------------------------------
# The report.

ROWS = [
    ("mapped_ms", "start-up: exec to window mapped", "ms", 1),
    ("first_paint_ms", "start-up: exec to first paint", "ms", 1),
    ("rss_kb", "resident memory (VmRSS)", "MB", 1 / 1024),
    ("pss_kb", "proportional memory (Pss)", "MB", 1 / 1024),
    ("anonymous_kb", "anonymous memory (heap, stacks)", "MB", 1 / 1024),
    ("cpu_ms_per_min", "own CPU", "ms/min", 1),
    ("server_ms_per_min", "X server + WM CPU caused", "ms/min", 1),
    ("total_cpu_ms_per_min", "own + X server + WM CPU", "ms/min", 1),
    ("switches_per_s", "voluntary ctx switches, all threads", "1/s", 1),
    ("main_switches_per_s", "voluntary ctx switches, main thread", "1/s", 1),
    ("repaints_per_s", "repaints (X damage bursts)", "1/s", 1),
    ("damaged_kpx_per_s", "damaged area", "kpx/s", 1),
    ("paint_calls_per_s", "paint calls (callgrind)", "1/s", 1),
    ("instructions_per_min", "instructions (callgrind)", "M/min", 1e-6),
    ("syscalls_per_s", "system calls, all threads (strace)", "1/s", 1),
    ("syscalls_per_tick", "system calls per tick (strace)", "1/tick", 1),
    ("zone_stats_per_tick", "stat of /etc/localtime per tick", "1/tick", 1),
]

# Tokei against each of the others: (figure, how, label); how is "ratio" or "difference".
COMPARISONS = [
    ("cpu_ms_per_min", "ratio", "own CPU"),
    ("total_cpu_ms_per_min", "ratio", "own + X CPU"),
    ("first_paint_ms", "difference", "first paint, ms later"),
    ("rss_kb", "difference", "resident memory, MB more"),
    ("main_switches_per_s", "ratio", "wake-ups of the main thread"),
]


def _fmt(value) -> str:
    if value is None:
        return "n/a"
    if abs(value) >= 100:
        return f"{value:.0f}"
    if abs(value) >= 10:
        return f"{value:.1f}"
    return f"{value:.2f}"


def _spread(values: list) -> str:
    """The median of the rounds and their range: 'median [min-max]'."""
    values = [v for v in values if v is not None]
    if not values:
        return "n/a"
    if len(values) == 1:
        return _fmt(values[0])
    return f"{_fmt(statistics.median(values))} [{_fmt(min(values))}-{_fmt(max(values))}]"


def _table(header: list[str], rows: list[list[str]]) -> str:
    table = [header, *rows]
    widths = [max(len(row[i]) for row in table) for i in range(len(header))]
    lines = []
    for n, row in enumerate(table):
        cells = [row[0].ljust(widths[0]), row[1].ljust(widths[1])]
        cells += [c.rjust(w) for c, w in zip(row[2:], widths[2:])]
        lines.append("  ".join(cells))
        if n == 0:
            lines.append("-" * len(lines[0]))
    return "\n".join(lines)


def report(rounds: list[dict], clients: list[Client]) -> str:
    """Each figure per client as the median of the rounds [their range], then Tokei's ratio to
    (or difference from) each of the others, taken within each round."""
    rows = []
    for key, label, unit, scale in ROWS:
        row = [label, unit]
        for c in clients:
            row.append(_spread([None if r[c.name].get(key) is None else r[c.name][key] * scale
                                for r in rounds]))
        rows.append(row)
    figures = _table(["figure", "unit", *(c.label for c in clients)], rows)
    rows = []
    for key, how, label in COMPARISONS:
        row = [label, how]
        for c in clients[1:]:
            per_round = []
            for r in rounds:
                t, o = r["tokei"].get(key), r[c.name].get(key)
                if t is None or o is None:
                    continue
                if how == "ratio":
                    per_round.append(t / o if o else None)
                else:
                    per_round.append((t - o) / (1024 if key.endswith("_kb") else 1))
            row.append(_spread(per_round))
        rows.append(row)
    comparisons = _table(["Tokei against", "", *(c.label for c in clients[1:])], rows)
    return figures + "\n\n" + comparisons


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
    parser.add_argument("--baseline", type=Path,
                        help="another build of the clock to run beside it, such as an older one")
    parser.add_argument("--seconds", type=float, default=60,
                        help="length of every steady window (default 60, at least 60 for "
                             "figures worth quoting)")
    parser.add_argument("--rounds", type=int, default=3, help="rounds to run (default 3)")
    parser.add_argument("--fontconfig", type=Path,
                        help="a fontconfig configuration (FONTCONFIG_FILE) for every program, "
                             "to measure against other fonts installed")
    parser.add_argument("--json", type=Path, help="also write every figure to this file")
    parser.add_argument("--no-damage-watch", action="store_true",
                        help="watch no damage in the steady phase: the X server then pays "
                             "nothing for the bench's own watch, and no repaints are counted")
    parser.add_argument("--sweep", choices=("size-scale", "target", "shm", "peers"),
                        help="only the steady phase, over window sizes and scales against "
                             "--baseline and the floor (size-scale; target: 400, 1600 and 3000 px "
                             "and 400 px at scale 2), with shared memory on "
                             "and off (shm), or at 400 and 1600 px beside xclock, xclock "
                             "-norender, the bare Qt window and the toolkit-free floor (peers)")
    parser.add_argument("--startup", type=int, metavar="LAUNCHES",
                        help="only the start-up phase, LAUNCHES launches of each of Tokei, the "
                             "--baseline build, every --build and the bare Qt window, in turn")
    parser.add_argument("--build", action="append", default=[], metavar="LABEL=PATH",
                        help="with --startup, one more build of the clock to launch beside the "
                             "others, named LABEL in the report; may be given again")
    args = parser.parse_args()
    if args.startup is not None and (args.sweep or args.startup < 1):
        parser.error("--startup takes a number of launches above 0, and no --sweep")
    builds = []
    for given in args.build:
        label, _, path = given.partition("=")
        if not (label and path) or args.startup is None:
            parser.error("--build takes LABEL=PATH, with --startup")
        builds.append((label, Path(path)))
    if args.sweep in ("size-scale", "target") and not args.baseline:
        parser.error(f"--sweep {args.sweep} compares with a --baseline build")
    for binary in (args.binary, args.baseline, *(path for _, path in builds),
                   FLOOR_DIR / "tokei_bare_window",
                   FLOOR_DIR / "tokei_waker", FLOOR_DIR / "tokei_xcb_floor"):
        if binary is not None and not (binary.is_file() and os.access(binary, os.X_OK)):
            parser.error(f"{binary} is not an executable file (scripts/build.sh builds the floors)")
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

    if args.sweep:
        with tempfile.TemporaryDirectory(prefix="tokei-bench-") as tmp:
            programs = Programs(args.binary.resolve(), args.baseline and args.baseline.resolve(),
                                Path(tmp), args.fontconfig)
            programs.watch_damage = not args.no_damage_watch
            clients, cases, results = run_sweep(args.sweep, programs, Path(tmp), args.seconds,
                                                args.rounds, log)
        print(f"Tokei {args.binary}" + (f" beside {args.baseline}" if args.baseline else "") +
              f", {args.rounds} round(s) of {args.seconds:g} s steady windows per case, each "
              f"program on an X server of its own; median [range] of the rounds, ratios taken "
              f"within each round\n")
        print(sweep_report(args.sweep, clients, cases, results))
        if args.json:
            args.json.write_text(json.dumps({
                "binary": str(args.binary), "baseline": str(args.baseline),
                "seconds": args.seconds, "sweep": args.sweep,
                "rounds": [{f"{c[0]}@{c[1]:g}": r[c] for c in cases} for r in results]},
                indent=2))
        return 0

    if args.startup:
        with tempfile.TemporaryDirectory(prefix="tokei-bench-") as tmp:
            programs = Programs(args.binary.resolve(), args.baseline and args.baseline.resolve(),
                                Path(tmp), args.fontconfig)
            figures = run_startup(programs, Path(tmp), args.startup, log,
                                  [(label, path.resolve()) for label, path in builds])
        print(f"Tokei {args.binary}" + (f" beside {args.baseline}" if args.baseline else "") +
              f", {args.startup} launches of each in turn, each program on an X server of its "
              f"own; median [range] of the launches\n")
        print(startup_report(figures))
        if args.json:
            args.json.write_text(json.dumps({"binary": str(args.binary),
                                             "baseline": str(args.baseline),
                                             "startup": figures}, indent=2))
        return 0

    rounds = []
    with tempfile.TemporaryDirectory(prefix="tokei-bench-") as tmp:
        workdir = Path(tmp)
        sessions: list[Session] = []
        try:
            programs = Programs(args.binary.resolve(), args.baseline and args.baseline.resolve(),
                                workdir, args.fontconfig)
            programs.watch_damage = not args.no_damage_watch
            clients = programs.clients()
            for client in clients:
                if client.window:
                    client.session = Session(workdir, first_display=60 + 2 * len(sessions))
                    sessions.append(client.session)
            idle = Session(workdir, first_display=60 + 2 * len(sessions))
            sessions.append(idle)
            log("X sessions: " + ", ".join(f"{c.name} {c.session.display}" for c in clients
                                           if c.window) + f", idle {idle.display}")
            # One unmeasured launch of each fills the font and file caches.
            tokei = launch(clients[0], programs, "warmup")
            programs.client_size = tokei.client_size
            stop(clients[0], tokei)
            for client in clients[1:]:
                stop(client, launch(client, programs, "warmup"))
            log(f"client area {programs.client_size[0]} x {programs.client_size[1]}")
            for index in range(1, args.rounds + 1):
                rounds.append(run_round(clients, programs, idle, args.seconds, workdir, index, log))
        finally:
            for session in sessions:
                session.close()

    fonts = f", FONTCONFIG_FILE={args.fontconfig}" if args.fontconfig else ""
    print(f"Tokei {args.binary}" + (f" beside {args.baseline}" if args.baseline else "") +
          f", {args.rounds} round(s) of {args.seconds:g} s windows, each program on an X "
          f"server of its own{fonts}; median [range] of the rounds\n")
    print(report(rounds, clients))
    print("\nShared objects Tokei maps at steady state (round 1), resident kB of each:")
    print(describe_objects(rounds[0]["tokei"].pop("objects"), linked_objects(args.binary)))
    for r in rounds[1:]:
        r["tokei"].pop("objects", None)
    if args.json:
        args.json.write_text(json.dumps({"binary": str(args.binary),
                                         "baseline": str(args.baseline), "seconds": args.seconds,
                                         "fontconfig": str(args.fontconfig), "rounds": rounds},
                                        indent=2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
