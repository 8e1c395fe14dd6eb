"""System calls per tick, from strace attached to running programs."""

from __future__ import annotations

import re
import signal
import subprocess
import time
from pathlib import Path

START_TIMEOUT = 10.0  # for strace to attach to every thread


_TRACE_LINE = re.compile(r"^(\d+)\s+(.*)$")
_CALL = re.compile(r"^([a-z_0-9]+)\((.*)$")
_RESUMED = re.compile(r"^<\.\.\. ([a-z_0-9]+) resumed>(.*)$")
_POLL_TIMEOUT = re.compile(r", (-?\d+)\)\s+= 0 \(Timeout\)$")
_ZERO_TIMESPEC = re.compile(r"\{tv_sec=0, tv_nsec=0\}|\{tv_sec=0, tv_usec=0\}")
STAT_CALLS = {"stat", "lstat", "newfstatat", "statx", "stat64", "lstat64", "fstatat64"}
ZONE_FILE = '"/etc/localtime"'


def trace_calls(path: Path) -> list[tuple[int, str, str]]:
    """The system calls in an ``strace -f -o`` file as (thread id, name, whole call text).

    A call another thread interrupted is split over an "<unfinished ...>" line and a
    "<... name resumed>" line; the two are joined again. Signals and exits are left out.
    """
    calls = []
    pending: dict[int, str] = {}
    with open(path, errors="replace") as trace:
        for raw in trace:
            match = _TRACE_LINE.match(raw.rstrip("\n"))
            if not match:
                continue
            tid, text = int(match.group(1)), match.group(2)
            resumed = _RESUMED.match(text)
            if resumed:
                if tid not in pending:
                    continue  # begun before the tracer attached
                text = pending.pop(tid) + resumed.group(2)
            elif text.endswith(" <unfinished ...>"):
                pending[tid] = text[:-len(" <unfinished ...>")]
                continue
            call = _CALL.match(text)
            if call:
                calls.append((tid, call.group(1), text))
    # Calls still unfinished at the detach were made all the same.
    for tid, text in pending.items():
        call = _CALL.match(text)
        if call:
            calls.append((tid, call.group(1), text))
    return calls


def timed_out_wait(name: str, text: str) -> bool:
    """Whether the call is a wait with a timeout other than zero that ended by it."""
    if name == "restart_syscall":
        # The wait the tracer interrupted as it attached, resumed.
        return text.endswith("= 0")
    if not text.endswith("= 0 (Timeout)"):
        return False
    if name == "poll":
        match = _POLL_TIMEOUT.search(text)
        return bool(match) and int(match.group(1)) != 0
    if name in ("ppoll", "select", "pselect6", "_newselect"):
        return not _ZERO_TIMESPEC.search(text)
    return False


def syscall_figures(path: Path, pid: int, seconds: float) -> dict:
    calls = trace_calls(path)
    ticks = sum(1 for tid, name, text in calls if tid == pid and timed_out_wait(name, text))
    zone_stats = sum(1 for _, name, text in calls if name in STAT_CALLS and ZONE_FILE in text)
    zone_opens = sum(1 for _, name, text in calls
                     if name in ("open", "openat", "openat2") and ZONE_FILE in text)
    by_name: dict[str, int] = {}
    for _, name, _ in calls:
        by_name[name] = by_name.get(name, 0) + 1
    per_tick = (lambda n: n / ticks) if ticks else (lambda n: None)
    return {
        "syscall_seconds": seconds,
        "ticks_per_s": ticks / seconds,
        "syscalls_per_s": len(calls) / seconds,
        "syscalls_per_tick": per_tick(len(calls)),
        "zone_stats_per_tick": per_tick(zone_stats),
        "zone_opens": zone_opens,
        "syscalls_by_name": dict(sorted(by_name.items(), key=lambda kv: -kv[1])),
    }


def trace_syscalls(pids: dict, outdir: Path, seconds: float) -> dict:
    """Attaches strace to every process of pids (name -> pid) for the given time."""
    tracers = {}
    try:
        for name, pid in pids.items():
            with open(outdir / f"{name}.strace-log", "wb") as log_file:
                tracers[name] = subprocess.Popen(
                    ["strace", "-f", "-qq", "-o", str(outdir / f"{name}.trace"), "-p", str(pid)],
                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log_file)
        # strace writes the first call of a process once it is attached to all its threads.
        deadline = time.monotonic() + START_TIMEOUT
        while not all((outdir / f"{name}.trace").exists() and
                      (outdir / f"{name}.trace").stat().st_size > 0 for name in pids):
            for name, tracer in tracers.items():
                if tracer.poll() is not None:
                    log_text = (outdir / f"{name}.strace-log").read_text(errors="replace")
                    raise RuntimeError(f"strace of {name} ended: {log_text[-1000:]}")
            if time.monotonic() > deadline:
                raise TimeoutError("strace wrote nothing within "
                                   f"{START_TIMEOUT:g} s")
            time.sleep(0.05)
        started = time.monotonic()
        time.sleep(seconds)
        span = time.monotonic() - started
        for tracer in tracers.values():
            tracer.send_signal(signal.SIGINT)  # detaches and leaves the program running
        for tracer in tracers.values():
            tracer.wait(timeout=30)
    finally:
        for tracer in tracers.values():
            if tracer.poll() is None:
                tracer.kill()
                tracer.wait()
    # The calls up to the first one written are not in the file; the window is counted from
    # there, so the rates are late by at most the 50 ms of one look at the files.
    return {name: syscall_figures(outdir / f"{name}.trace", pid, span)
            for name, pid in pids.items()}
