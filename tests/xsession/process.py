"""Processes: polling waits, process groups ended by id, and the programs a session launches."""

from __future__ import annotations

import contextlib
import ctypes
import glob
import os
import socket
import shutil
import signal
import subprocess
import time
from pathlib import Path
from typing import Callable, Iterable, Optional, Sequence, TypeVar

CLOCK_ENV = "TOKEI_CLOCK"

DEFAULT_TIMEOUT = 15.0
POLL_INTERVAL = 0.05

_T = TypeVar("_T")


def wait_until(condition: Callable[[], _T], what: str,
               timeout: float = DEFAULT_TIMEOUT, poll: float = POLL_INTERVAL,
               seen: Optional[Callable[[], str]] = None) -> _T:
    """Poll ``condition`` until it returns something truthy and return that.

    Raises ``TimeoutError`` mentioning ``what``, and what ``seen`` then describes (the last
    thing the condition saw), when ``timeout`` seconds pass.
    """
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            last = f"; {seen()}" if seen is not None else ""
            raise TimeoutError(f"timed out after {timeout:g} s waiting for {what}{last}")
        time.sleep(poll)


def pid_alive(pid: int) -> bool:
    """Whether ``pid`` is a live process; a zombie counts as ended."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except (FileNotFoundError, ProcessLookupError):
        return False
    # The state follows the parenthesised command name, which may hold spaces.
    return stat[stat.rindex(")") + 2] not in "ZX"


def remove_tree(path: os.PathLike | str) -> None:
    """Remove ``path`` and all in it, also folders left without permissions (an overlay's
    work folder is one: mode 000, and an ordinary user cannot list it to empty it)."""
    def unlock_and_retry(function, failed, _error) -> None:
        with contextlib.suppress(OSError):
            os.chmod(failed, 0o700)
            if function in (os.open, os.scandir, os.listdir):
                shutil.rmtree(failed, onerror=unlock_and_retry)
            else:
                function(failed)

    shutil.rmtree(path, onerror=unlock_and_retry)


def clock_binary() -> Path:
    """The clock executable named by ``TOKEI_CLOCK``.

    Raises ``LookupError`` when the variable is unset or names no executable
    file, so a misconfigured run fails loudly instead of testing nothing.
    """
    value = os.environ.get(CLOCK_ENV)
    if not value:
        raise LookupError(f"{CLOCK_ENV} is not set; it must name the built clock binary")
    path = Path(value)
    if not (path.is_file() and os.access(path, os.X_OK)):
        raise LookupError(f"{CLOCK_ENV}={value} is not an executable file")
    return path.resolve()


def copy_executable(source: os.PathLike | str, folder: os.PathLike | str,
                    name: Optional[str] = None) -> Path:
    """Copy an executable into ``folder`` (keeping its mode) and return the copy's path."""
    target = Path(folder) / (name or Path(source).name)
    shutil.copy2(source, target)
    return target


def faketime_library() -> Path:
    """The real path of libfaketime's multi-threaded preload library."""
    found = sorted(glob.glob("/usr/lib/*/faketime/libfaketimeMT.so.1"))
    if not found:
        raise FileNotFoundError("libfaketimeMT.so.1 not found under /usr/lib/*/faketime/")
    return Path(os.path.realpath(found[0]))


def free_display(start: int = 10, stop: int = 1000, skip: Iterable[int] = (),
                 tmp: os.PathLike | str = "/tmp") -> int:
    """The lowest display number >= ``start`` with neither a socket nor a lock file.

    Never 0. ``tmp`` is where the X server keeps ``.X11-unix/X<n>`` and
    ``.X<n>-lock``. A number found free may still be taken by another server
    before ours binds it; ``XSession`` then moves on to the next one.
    """
    tmp = Path(tmp)
    skipped = set(skip)
    for n in range(max(start, 1), stop):
        if n in skipped:
            continue
        if (tmp / ".X11-unix" / f"X{n}").exists() or (tmp / f".X{n}-lock").exists():
            continue
        return n
    raise RuntimeError(f"no free X display number in {start}..{stop - 1}")


def listen_as_display(start: int) -> tuple[socket.socket, int]:
    """A listening socket where X clients on Linux look first for display ``:n``, the abstract
    ``/tmp/.X11-unix/X<n>``, on the lowest free number >= ``start``; nothing is left on disk.
    Returns the socket and ``n``."""
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    while True:
        number = free_display(start)
        try:
            listener.bind(f"\0/tmp/.X11-unix/X{number}")
            break
        except OSError:
            start = number + 1
    listener.listen(8)
    return listener, number


_PR_SET_PDEATHSIG = 1
try:
    _prctl = ctypes.CDLL(None, use_errno=True).prctl
except (OSError, AttributeError):
    _prctl = None


def die_with_parent() -> None:
    """For ``preexec_fn``: the child gets SIGTERM when the process that started it ends.

    If the test runner is killed outright (a CTest timeout), the servers and
    programs it started go with it instead of lingering on the machine.
    """
    if _prctl is not None:
        _prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def child_running(pid: int, exe: os.PathLike | str) -> Optional[int]:
    """The child of ``pid`` that runs ``exe``; None while there is none. (strace may also
    have short-lived children of its own, which probe what the kernel offers.)"""
    for child in Path(f"/proc/{pid}/task/{pid}/children").read_text().split():
        try:
            if os.readlink(f"/proc/{child}/exe") == str(exe):
                return int(child)
        except OSError:
            continue
    return None


def cpu_seconds(pid: int) -> Optional[float]:
    """User and system time the process has used so far, from /proc; None once it has gone.

    A spin shows as CPU time consumed over an interval, whatever else the machine runs: a
    process that waits in its event loop consumes next to none however long the wait.
    """
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except (FileNotFoundError, ProcessLookupError):
        return None
    # The name in parentheses may hold spaces and ")" itself: the fields follow the last ")".
    fields = stat.rsplit(")", 1)[1].split()
    # utime and stime, fields 14 and 15 of proc(5), counted from the state (field 3).
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def process_state(pid: int) -> Optional[str]:
    """The one-letter state in /proc (R, S, T, Z, ...); None once the process has gone."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except (FileNotFoundError, ProcessLookupError):
        return None
    return stat[stat.rindex(")") + 2]


def group_members(pgid: int) -> list[int]:
    """Live processes (zombies excluded) in process group ``pgid``."""
    members = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        state, _ppid, pgrp = stat[stat.rindex(")") + 2:].split()[:3]
        if state not in "ZX" and int(pgrp) == pgid:
            members.append(int(entry.name))
    return members


def _signal_group(pgid: int, sig: int) -> None:
    with contextlib.suppress(ProcessLookupError, PermissionError):
        os.killpg(pgid, sig)


def stop_group(proc: subprocess.Popen, grace: float = 5.0) -> None:
    """End ``proc`` and whatever is left in its process group, by id.

    Every child is started as the leader of a new session, so its process
    group id is its pid and holds exactly what it spawned.
    """
    pgid = proc.pid
    if proc.poll() is None or group_members(pgid):
        _signal_group(pgid, signal.SIGTERM)
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline:
        if proc.poll() is not None and not group_members(pgid):
            return
        time.sleep(POLL_INTERVAL)
    _signal_group(pgid, signal.SIGKILL)
    proc.wait()


def spawn(argv: Sequence[str], *, env=None, cwd=None, stdout=None, stderr=None
          ) -> subprocess.Popen:
    """Start a program as the leader of its own session, tied to this process's life."""
    return subprocess.Popen(list(argv), cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=stdout, stderr=stderr, start_new_session=True,
                            preexec_fn=die_with_parent)


class App:
    """A program started under an ``XSession``, leader of its own process group."""

    def __init__(self, proc: subprocess.Popen, argv: Sequence[str],
                 stdout_path: Path, stderr_path: Path):
        self.proc = proc
        self.argv = list(argv)
        self.stdout_path = stdout_path
        self.stderr_path = stderr_path

    @property
    def pid(self) -> int:
        return self.proc.pid

    def poll(self) -> Optional[int]:
        return self.proc.poll()

    @property
    def running(self) -> bool:
        return self.proc.poll() is None

    def wait(self, timeout: float = DEFAULT_TIMEOUT) -> int:
        """The exit status; raises ``subprocess.TimeoutExpired`` if it does not end in time."""
        return self.proc.wait(timeout=timeout)

    def terminate(self, grace: float = 5.0) -> Optional[int]:
        """SIGTERM the process group, SIGKILL it after ``grace`` seconds; the exit status."""
        stop_group(self.proc, grace)
        return self.proc.returncode

    def stdout(self) -> str:
        return self.stdout_path.read_text(errors="replace")

    def stderr(self) -> str:
        return self.stderr_path.read_text(errors="replace")
