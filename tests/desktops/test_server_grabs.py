"""The clock never grabs the X server: a client that holds it freezes every other program on
the display for as long as it is stopped or busy.

The clock runs behind ``xtrace``, which relays its connection and logs every request, on two
monitors of factors 1 and 2 under openbox, where Qt asks the window manager for size steps and
writes them anew as the window changes monitor. Over a start, a pager's moves onto the other
monitor and back, a drag, a resize and a close, the log holds no GrabServer request.
"""

from __future__ import annotations


from clockbase import TIMEOUT, ClockTestCase, placement_bytes
from clockbase.sessions import split_into_two_monitors, start_under_xtrace
from xsession import wait_until

MONITOR = (1280, 1024)


class ServerGrabTest(ClockTestCase):

    screen = (2 * MONITOR[0], MONITOR[1])

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        split_into_two_monitors(cls.x, *MONITOR)

    def test_no_server_grab_over_a_start_moves_a_resize_and_a_close(self):
        exe, ini = self.install(self.tmp, placement_bytes(300, 250, 321, 283))
        trace = self.tmp / "xtrace.log"
        app, clock = start_under_xtrace(self, exe, trace, env={"QT_SCREEN_SCALE_FACTORS": "1;2"})
        window = self.x.find_window(clock, timeout=TIMEOUT)
        placement = window.settle(timeout=TIMEOUT)
        # A user's drag by the title bar onto the scaled monitor and a resize there, to a client
        # size off the steps Qt asks for there; then a pager's moves (wmctrl, the frame's corner
        # given) back, over again and back.
        placement = window.drag_title_bar(1500 - placement.frame.x, 250 - placement.frame.y,
                                          timeout=TIMEOUT)
        self.assertEqual(placement.frame.position, (1500, 250), "the frame after the drag")
        placement = window.resize(401, 333, timeout=TIMEOUT)
        for target in ((250, 300), (1700, 150), (400, 120)):
            self.x.run(["wmctrl", "-i", "-r", window.hex_id, "-e", f"1,{target[0]},{target[1]},-1,-1"])
            # The manager's move and the clock's answer to it are two steps: the wait is for
            # the frame's end, and what rests after it must still be there.
            last = [placement]

            def arrived() -> bool:
                last[0] = window.placement() or last[0]
                return last[0].frame.position == target

            wait_until(arrived, f"the frame at {target} after the pager's move", TIMEOUT,
                       seen=lambda: f"the frame at {last[0].frame}")
            placement = window.settle(timeout=TIMEOUT)
            self.assertEqual(placement.frame.position, target, "the frame after the pager's move")
            self.assertEqual(placement.client.size, (401, 333), "the client after the pager's move")
        window.close()
        self.assertEqual(app.wait(timeout=TIMEOUT), 0, app.stderr())

        requests = [line for line in trace.read_text(errors="replace").splitlines() if ":<:" in line]
        # The log is the clock's: it mapped its window and configured it.
        self.assertTrue(any("MapWindow" in line for line in requests), "no MapWindow in the trace")
        self.assertTrue(any("ConfigureWindow" in line for line in requests),
                        "no ConfigureWindow in the trace")
        grabs = [line for line in requests if "GrabServer" in line]
        self.assertEqual(grabs, [], "the clock grabbed the X server")
