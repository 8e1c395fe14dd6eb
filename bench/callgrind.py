"""Instruction counts of running programs under callgrind, zeroed and dumped from outside."""

from __future__ import annotations

import re
import subprocess
import time
from pathlib import Path


def callgrind_wrapper(outdir: Path, name: str) -> list[str]:
    return ["valgrind", "--tool=callgrind", "--compress-strings=no", "--compress-pos=no",
            f"--callgrind-out-file={outdir / (name + '.%p')}"]


def callgrind_control(action: str, pids: dict) -> dict:
    """Sends action to every callgrind run of pids (name -> pid) at once.

    Each run takes the command when its process next runs, and callgrind_control waits for the
    answer, so the command took effect between its start and its return: the middle of that
    span (a few tenths of a second) is returned for each name.
    """
    started = time.monotonic()
    running = {name: subprocess.Popen(["callgrind_control", action, str(pid)],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
               for name, pid in pids.items()}
    when = {}
    deadline = started + 120
    try:
        while len(when) < len(running):
            for name, proc in running.items():
                if name not in when and proc.poll() is not None:
                    if proc.returncode != 0:
                        raise RuntimeError(f"callgrind_control {action} {pids[name]} failed")
                    when[name] = (started + time.monotonic()) / 2
            if time.monotonic() > deadline:
                raise TimeoutError(f"callgrind_control {action} did not return")
            time.sleep(0.01)
    finally:
        for proc in running.values():
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    return when


def read_callgrind(path: Path) -> tuple[int, int]:
    """The total Ir of a callgrind dump and its calls to the program's window paint."""
    total = None
    paints = 0
    paint_target = False
    own_paint = re.compile(r"^TForm::PaintWindow\(")
    with open(path, errors="replace") as dump:
        for line in dump:
            if line.startswith("cfn="):
                paint_target = bool(own_paint.match(line[4:]))
            elif line.startswith("calls=") and paint_target:
                paints += int(line.split()[0][6:])
            elif line.startswith(("totals:", "summary:")):
                total = int(line.split()[1])
    if total is None:
        raise RuntimeError(f"no totals in {path}")
    return total, paints
