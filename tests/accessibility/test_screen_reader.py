"""The clock as a screen reader finds it: through at-spi2-core's registry on a private bus.

The clock runs under Xvfb and openbox with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, as
a user's desktop with a screen reader starts it; the tree is read with pyatspi
under the clock's process id, and the X side with the X tools.

Run: TOKEI_CLOCK=build/src/tokei-clock python3 tests/accessibility/run.py
"""

from __future__ import annotations

import re
import time
import unittest
from typing import Mapping

from a11ybus import AccessibilityBus, ScreenReader, pump, wait_pumping
from clockbase import CAPTION, TIMEOUT, ClockTestCase, desktop_entry_key
from xsession import App, Rect, Window, bare_window_argv

DESCRIPTION_EVENT = "object:property-change:accessible-description"
# The variables that choose the user's language, none of them set.
NO_LANGUAGE = {"LANGUAGE": "", "LC_ALL": "", "LC_MESSAGES": "", "LANG": ""}
ENGLISH = dict(NO_LANGUAGE, LANG="C.UTF-8")


def box(rect: Rect) -> tuple[int, int, int, int]:
    return (rect.x, rect.y, rect.width, rect.height)


class ScreenReaderTest(ClockTestCase):
    """One X session, accessibility bus and listening screen reader; a clock per test."""

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.bus = AccessibilityBus(cls.x)
        cls.bus.start()
        cls.reader = ScreenReader()
        cls.addClassCleanup(cls.reader.stop)
        # A screen reader that follows windows is listening before the clock starts.
        cls.reader.listen(DESCRIPTION_EVENT)
        cls.pyatspi = cls.reader.pyatspi

    # -- helpers

    def start_reader_clock(self, faketime: str, language: Mapping[str, str] = ENGLISH
                           ) -> tuple[App, Window]:
        """Start a clock with the bridge on, in the given language; it and its painted window."""
        env = dict(self.bus.env, TZ="UTC0", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", **language)
        app, window, _ = self.start_clock(faketime=faketime, env=env)
        return app, window

    def clock_frame(self, app: App):
        """The clock's application in the registry and its frames, once it lists one."""
        try:
            return self.reader.wait_frames(app.pid, TIMEOUT)
        except TimeoutError as error:
            self.fail(str(error))

    def description_events(self, app: App, since: int = 0) -> list:
        """The description events recorded from index ``since`` on that came from the clock."""
        return [(at, e) for at, e in self.reader.events[since:]
                if e.source is not None and e.source.get_process_id() == app.pid]

    def wm_class(self, window: Window) -> list[str]:
        out = self.x.run(["xprop", "-id", window.hex_id, "WM_CLASS"]).stdout
        return re.findall(r'"([^"]*)"', out)

    # -- tests

    def test_window_is_a_frame_under_the_application(self):
        app, window = self.start_reader_clock("@2026-03-01 10:09:36")
        application, frames = self.clock_frame(app)
        self.assertEqual(application.getRole(), self.pyatspi.ROLE_APPLICATION)
        self.assertEqual(len(self.reader.children(application)), 1,
                         f"one window and nothing else:\n{self.reader.describe(application)}")
        frame = frames[0]
        self.assertEqual(frame.childCount, 0,
                         f"the face's parts are not objects of their own:\n"
                         f"{self.reader.describe(frame)}")

        states = self.reader.states(frame)
        self.assertLessEqual({"showing", "visible"}, states)
        self.assertEqual(self.reader.extents(frame), box(window.client_rect()),
                         "extents are the client area on screen")
        moved = window.move_frame_to(300, 200, timeout=TIMEOUT).client
        wait_pumping(lambda: self.reader.extents(frame) == box(moved),
                     f"the extents to follow the window to {moved}", TIMEOUT)

        # Active while it has the focus, and only then.
        other = self.launch(bare_window_argv(700, 500, title="other"), name="other")
        other_window = self.x.find_window(other, timeout=TIMEOUT)
        other_window.activate(timeout=TIMEOUT)
        wait_pumping(lambda: "active" not in self.reader.states(frame),
                     "the frame to stop being active with another window focused", TIMEOUT)
        window.activate(timeout=TIMEOUT)
        wait_pumping(lambda: "active" in self.reader.states(frame),
                     "the frame to be active once focused again", TIMEOUT)

    def test_frame_is_named_in_the_users_language_and_the_caption_stays(self):
        # The name a voice can say: the desktop entry's, in the language the desktop chose.
        rows = [
            ("no language set", NO_LANGUAGE, "Name"),
            ("English", ENGLISH, "Name"),
            ("Japanese", dict(NO_LANGUAGE, LANG="ja_JP.UTF-8"), "Name[ja]"),
            ("Japanese first in LANGUAGE", dict(ENGLISH, LANGUAGE="ja:en"), "Name[ja]"),
        ]
        for row, language, key in rows:
            with self.subTest(row):
                app, window = self.start_reader_clock("@2026-03-01 10:09:36", language)
                application, frames = self.clock_frame(app)
                self.assertEqual(frames[0].name, desktop_entry_key(key))
                self.assertEqual(application.name, desktop_entry_key("Name"),
                                 "the application is named as its desktop entry names it")
                # Naming the window for the reader must not touch what the window system shows.
                self.assertEqual(window.title(), CAPTION, "the X caption changed")
                self.assertEqual(self.wm_class(window)[-1:], [desktop_entry_key("StartupWMClass")],
                                 "WM_CLASS no longer matches the desktop entry")
                app.terminate()

    def test_description_is_the_shown_time_and_follows_the_minute(self):
        app, _ = self.start_reader_clock("@2026-03-01 13:30:35")
        started = time.monotonic()
        _, frames = self.clock_frame(app)
        frame = frames[0]
        before = frame.description
        read_after = time.monotonic() - started
        self.assertEqual(before, "13:30", f"read {read_after:.1f} s after the window was painted")
        # Whatever the clock sent before the reading is not the change to come.
        pump()
        mark = len(self.reader.events)

        wait_pumping(lambda: frame.description == "13:31", "the description to become 13:31",
                     25 + TIMEOUT)
        changed = wait_pumping(lambda: self.description_events(app, mark),
                               "the description's change event", TIMEOUT)
        self.assertEqual(changed[0][1].source.getRole(), self.pyatspi.ROLE_FRAME,
                         "the event comes from the window")
        self.assertEqual(changed[0][1].any_data, "13:31", "the event carries the new text")
        # The hands move twice a second; the description changes, and is announced, once.
        end = changed[0][0] + 3
        wait_pumping(lambda: time.monotonic() >= end, "3 s of the new minute", 3 + TIMEOUT)
        self.assertEqual(len(self.description_events(app, mark)), 1,
                         "one event for one change of the minute")


if __name__ == "__main__":
    unittest.main()
