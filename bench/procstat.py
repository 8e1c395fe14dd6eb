"""What /proc says about a process and its threads: CPU time, wake-ups, memory, libraries."""

from __future__ import annotations

import os
import re
import subprocess
import time
from dataclasses import dataclass
from pathlib import Path


def _tasks(pid: int) -> list[str]:
    try:
        return os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return []


def cpu_ns(pid: int) -> int:
    """Run time of all of pid's threads so far, in nanoseconds."""
    total = 0
    for tid in _tasks(pid):
        try:
            total += int(Path(f"/proc/{pid}/task/{tid}/schedstat").read_text().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def cpu_ticks(pid: int) -> int:
    """utime + stime of the whole process, in clock ticks."""
    stat = Path(f"/proc/{pid}/stat").read_text()
    fields = stat[stat.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])


def _status_field(path: str, name: str) -> int:
    for line in Path(path).read_text().splitlines():
        if line.startswith(name + ":"):
            return int(line.split()[1])
    raise KeyError(name)


def voluntary_switches(pid: int) -> tuple[int, int]:
    """Voluntary context switches of all of pid's threads, and of its main thread."""
    total = 0
    for tid in _tasks(pid):
        try:
            total += _status_field(f"/proc/{pid}/task/{tid}/status", "voluntary_ctxt_switches")
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total, _status_field(f"/proc/{pid}/status", "voluntary_ctxt_switches")


def memory_kb(pid: int) -> dict:
    rollup = {}
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines()[1:]:
        name, value = line.split(":", 1)
        rollup[name] = int(value.split()[0])
    return {
        "rss_kb": _status_field(f"/proc/{pid}/status", "VmRSS"),
        "pss_kb": rollup["Pss"],
        "private_kb": rollup["Private_Clean"] + rollup["Private_Dirty"],
        "anonymous_kb": rollup["Anonymous"],
    }


def mapped_objects(pid: int) -> list[tuple[str, int]]:
    """The shared objects mapped into pid, in the order first mapped, with the resident kB of
    each (all its mappings)."""
    resident: dict[str, int] = {}
    current = None
    for line in Path(f"/proc/{pid}/smaps").read_text().splitlines():
        head = line.split(None, 5)
        if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
            current = head[5] if len(head) == 6 and ".so" in head[5] else None
            if current is not None:
                resident.setdefault(current, 0)
        elif current is not None and line.startswith("Rss:"):
            resident[current] += int(line.split()[1])
    return list(resident.items())


def linked_objects(binary: Path) -> set[str]:
    """The real paths of the shared objects the dynamic linker loads for binary before main."""
    out = subprocess.run(["ldd", str(binary)], capture_output=True, text=True, check=True).stdout
    found = set()
    for line in out.splitlines():
        match = re.search(r"(/\S+) \(0x", line)
        if match:
            found.add(os.path.realpath(match.group(1)))
    return found


@dataclass
class Sample:
    when: float
    cpu_ns: int
    ticks: int
    switches: int
    main_switches: int
    threads: int


def sample(pid: int) -> Sample:
    total, main = voluntary_switches(pid)
    return Sample(time.monotonic(), cpu_ns(pid), cpu_ticks(pid), total, main, len(_tasks(pid)))
