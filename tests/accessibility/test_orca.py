"""What a blind user hears: the clock under Orca, the screen reader of GNOME and Debian.

Orca runs on the session's accessibility bus and speaks through speech-dispatcher's
dummy module; what it says is read from speech-dispatcher's log. The clock runs
as a user starts it beside a running screen reader (no accessibility variable
of Qt's), in an English locale, its time read from a file that the test
rewrites to turn the minute.

Run: TOKEI_CLOCK=build/src/tokei-clock python3 tests/accessibility/run.py -v test_orca
"""

from __future__ import annotations

import unittest

from clockbase import CAPTION, TIMEOUT, Face, angle_between, desktop_entry_key
from orcasession import OrcaSessionCase


class OrcaTest(OrcaSessionCase):
    """A clock per test, each focused as it appears."""

    def test_focus_and_where_am_i_say_the_name_and_the_time(self):
        name = desktop_entry_key("Name")
        window, _, mark = self.focused_clock("2026-03-01 13:30:15")
        after = self.wait_said(mark, [f"{name} frame.", "13:30."], "the name and time at focus")
        self.x.run(["xdotool", "key", "KP_Enter"])
        after = self.wait_said(after, [f"{name} frame 13:30."], "Where Am I")
        # Another key first: the same key again would be taken for a double press.
        self.x.run(["xdotool", "key", "space", "Insert+KP_Enter"])
        self.wait_said(after, [name], "the title read out")
        self.assertEqual(window.title(), CAPTION, "the caption is the window's title still")

    def test_each_new_minute_is_said_once(self):
        window, time_file, mark = self.focused_clock("2026-03-01 13:30:15")
        focused = self.wait_said(mark, ["13:30."], "the time at focus")

        time_file.write_text("2026-03-01 13:31:00\n")
        self.wait_said(focused, ["13:31"], "the new minute")
        # The hands move within the minute, and nothing is said for it.
        time_file.write_text("2026-03-01 13:31:30\n")
        client = window.settle(timeout=TIMEOUT).client
        self.wait_for_second_hand(window, Face(client.width, client.height),
                                  lambda a: abs(angle_between(a, 90)) <= 3,
                                  "the second hand at half past")
        time_file.write_text("2026-03-01 13:32:00\n")
        self.wait_said(focused, ["13:31", "13:32"], "the next minute")
        self.assertEqual(self.speech.spoken()[focused:focused + 2], ["13:31", "13:32"])


if __name__ == "__main__":
    unittest.main()
