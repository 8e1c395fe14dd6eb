"""How often the clock waits on the X server while it saves its placement at a close.

Every wait for a reply is a round trip to the server, and over ``ssh -X`` one over the network.
The clock runs behind ``xtrace``, which relays its connection to the session's display and logs
every request and reply in the order they pass; from the close message the window manager
sends to the window's unmapping, which is the save and nothing else of the clock's, each batch
of requests that the clock then waits on is one round trip.

Run from tests/window: TOKEI_CLOCK=../../build/src/tokei-clock PYTHONPATH=.. /usr/bin/python3 -m unittest -v test_round_trips
"""

from __future__ import annotations

import re
import unittest
from pathlib import Path

from clockbase import TIMEOUT, ClockTestCase, placement_bytes
from clockbase.sessions import start_under_xtrace

# What a save at close may cost at most.
MAX_SAVE_ROUND_TRIPS = 8
LINE = re.compile(r"^(?P<conn>\d+):(?P<dir>[<>]):(?P<rest>.*)$")


def atom_bytes(trace: list[str], name: str) -> str:
    """The atom called name, as xtrace prints it inside client message data."""
    found = re.search(r'atom=0x([0-9a-f]+)\("' + re.escape(name) + r'"\)', "\n".join(trace))
    if not found:
        raise AssertionError(f"the trace never interns {name}")
    value = int(found.group(1), 16)
    return ",".join(f"0x{b:02x}" for b in value.to_bytes(4, "little"))


def save_round_trips(trace: list[str]) -> tuple[int, list[str]]:
    """The round trips, and the requests, of the connection that got the close message, from
    that message to the window's unmapping."""
    delete = atom_bytes(trace, "WM_DELETE_WINDOW")
    start = conn = None
    for index, line in enumerate(trace):
        if "ClientMessage" in line and 'WM_PROTOCOLS") data=' + delete in line and ":>:" in line:
            start, conn = index, line.split(":", 1)[0]
            break
    if start is None:
        raise AssertionError("the trace holds no WM_DELETE_WINDOW message to the clock")
    round_trips, requests, sent = 0, [], False
    for line in trace[start + 1:]:
        match = LINE.match(line)
        if not match or match["conn"] != conn:
            continue
        if match["dir"] == "<":
            if "UnmapWindow" in match["rest"]:
                return round_trips, requests
            requests.append(match["rest"].split("Request(", 1)[-1])
            sent = True
        elif "Reply to" in match["rest"] and sent:
            round_trips += 1
            sent = False
    raise AssertionError("the clock's window was never unmapped after the close message")


class SaveRoundTripTest(ClockTestCase):

    def start_traced(self, folder: Path, ini: bytes | None):
        exe, ini_path = self.install(folder, ini)
        trace = folder / "xtrace.log"
        app, pid = start_under_xtrace(self, exe, trace)
        return app, self.x.find_window(pid, timeout=TIMEOUT), ini_path, trace

    def test_a_save_at_close_waits_on_the_server_a_few_times(self):
        cases = [
            ("no placement file", None),
            ("a stored placement", placement_bytes(100, 80, 300, 250)),
        ]
        for index, (label, ini) in enumerate(cases):
            with self.subTest(label):
                folder = self.tmp / f"case-{index}"
                folder.mkdir()
                app, window, ini_path, trace = self.start_traced(folder, ini)
                frame = window.settle(timeout=TIMEOUT).frame
                window.close()
                self.assertEqual(app.wait(timeout=TIMEOUT), 0, app.stderr())
                # The save happened, and holds the frame as it was on the screen.
                self.assertEqual(ini_path.read_bytes(), placement_bytes(*frame.position, *frame.size))
                lines = trace.read_text(errors="replace").splitlines()
                round_trips, requests = save_round_trips(lines)
                self.assertTrue(any("GetGeometry" in r for r in requests),
                                f"no read of the window between the close and the unmapping: {requests}")
                self.assertLessEqual(round_trips, MAX_SAVE_ROUND_TRIPS,
                                     f"the save waited on the server {round_trips} times; its "
                                     f"requests: {requests}")


if __name__ == "__main__":
    unittest.main()
