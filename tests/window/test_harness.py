"""Checks the real-window harness itself, against xclock and bare Xlib windows.

Run from tests/window: PYTHONPATH=.. /usr/bin/python3 -m unittest -v test_harness
"""

import os
import subprocess
import tempfile
import time
import unittest
from datetime import datetime, timedelta
from pathlib import Path

from xsession import (WINDOW_MANAGERS, Image, Rect, XSession, XSessionTestCase,
                      bare_window_argv, copy_executable, free_display, is_root, pid_alive,
                      unprivileged_uid, wait_until)

XCLOCK = "/usr/bin/xclock"


class XclockTest(XSessionTestCase):
    """Finding, measuring and driving a real xclock window."""

    def start_xclock(self, geometry="150x120+40+60"):
        app = self.launch([XCLOCK, "-analog", "-update", "1", "-geometry", geometry])
        return app, self.x.find_window(app)

    def test_finds_window_by_pid_and_reads_its_placement(self):
        app, window = self.start_xclock("150x120+40+60")
        placement = window.settle()
        self.assertEqual(window.title(), "xclock")
        self.assertEqual(placement.client.size, (150, 120))
        e = placement.extents
        self.assertGreater(e.top, 0, "a decorated window has a title bar")
        self.assertGreaterEqual(min(e.left, e.right, e.bottom), 0)
        # xclock's -geometry asks for NorthWest gravity: the frame goes to +40+60.
        self.assertEqual(window.win_gravity(), "NorthWest")
        self.assertEqual(placement.frame.position, (40, 60))
        self.assertEqual(placement.client.position, (40 + e.left, 60 + e.top))
        self.assertEqual(placement.frame, window.frame_window_rect())
        self.assertEqual([w.id for w in self.x.windows_of(app.pid)], [window.id])

    def test_title_reads_utf8_and_falls_back_to_wm_name(self):
        _, window = self.start_xclock()
        cases = [
            ("japanese caption", "時計", "時計"),
            ("ascii", "Tokei", "Tokei"),
            ("quotes and commas", 'say "hi", then, go', 'say "hi", then, go'),
            ("accents and emoji", "horloge é 🕒", "horloge é 🕒"),
            ("empty", "", ""),
            ("unset falls back to WM_NAME", None, "xclock"),
        ]
        for label, net_wm_name, expected in cases:
            with self.subTest(label):
                if net_wm_name is None:
                    self.x.run(["xprop", "-id", window.hex_id, "-remove", "_NET_WM_NAME"])
                else:
                    self.x.run(["xprop", "-id", window.hex_id, "-f", "_NET_WM_NAME", "8u",
                                "-set", "_NET_WM_NAME", net_wm_name])
                self.assertEqual(window.title(), expected)

    def test_resize_sets_the_client_size_and_keeps_the_frame_corner(self):
        _, window = self.start_xclock("150x120+40+60")
        for width, height in [(260, 210), (90, 70), (400, 150), (150, 120)]:
            with self.subTest(size=(width, height)):
                placement = window.resize(width, height)
                e = placement.extents
                self.assertEqual(placement.client.size, (width, height))
                self.assertEqual(placement.frame.size,
                                 (width + e.left + e.right, height + e.top + e.bottom))
                self.assertEqual(placement.frame.position, (40, 60))
                self.assertEqual(placement.frame, window.frame_window_rect())

    def test_move_frame_to_puts_the_outer_frame_on_the_point(self):
        _, window = self.start_xclock()
        for x, y in [(0, 0), (300, 200), (-20, -10), (1000, 800)]:
            with self.subTest(point=(x, y)):
                placement = window.move_frame_to(x, y)
                self.assertEqual(placement.frame.position, (x, y))
                self.assertEqual(placement.client.size, (150, 120))
                self.assertEqual(placement.frame, window.frame_window_rect())

    def test_plain_move_of_a_north_west_window_places_its_frame(self):
        _, window = self.start_xclock("150x120+40+60")
        before = window.settle()
        window.move(250, 150)
        self.assertEqual(window.settle(changed_from=before).frame.position, (250, 150))

    def test_maximise_fills_the_screen_and_restores(self):
        _, window = self.start_xclock("150x120+40+60")
        before = window.settle()
        maximised = window.maximize()
        self.assertEqual(maximised.frame, Rect(0, 0, *self.screen))
        self.assertEqual(window.unmaximize().frame, before.frame)

    def test_minimise_hides_and_activate_brings_back(self):
        app, window = self.start_xclock()
        before = window.settle()
        window.minimize()
        self.assertEqual(window.wm_state(), "Iconic")
        self.assertIn("_NET_WM_STATE_HIDDEN", window.net_wm_state())
        self.assertEqual(self.x.windows_of(app.pid), [])
        self.assertTrue(app.running)
        self.assertEqual(window.activate(), before)
        self.assertEqual(window.wm_state(), "Normal")

    def test_polite_close_ends_xclock(self):
        app, window = self.start_xclock()
        window.close()
        self.assertEqual(app.wait(), 0)
        self.assertFalse(window.exists())

    def test_screenshots_have_the_window_size_and_show_the_face(self):
        _, window = self.start_xclock("150x120+40+60")
        placement = window.settle()
        for label, frame, rect in [("client", False, placement.client),
                                   ("with frame", True, placement.frame)]:
            with self.subTest(label):
                path = window.screenshot(self.tmp / f"{label}.png", frame=frame)
                self.assertEqual(path.read_bytes()[:8], b"\x89PNG\r\n\x1a\n")
                image = Image.load(path)
                self.assertEqual((image.width, image.height), rect.size)
                colours = image.colours()
                self.assertGreater(len(colours), 1, "the picture is one flat colour")
                self.assertTrue(any(sum(c) < 200 for c in colours),
                                "nothing dark: no ticks or hands")
                self.assertTrue(any(sum(c) > 600 for c in colours), "nothing light: no dial")

    def test_copy_executable_runs_from_a_fresh_temp_folder(self):
        self.assertEqual(os.listdir(self.tmp), [])
        exe = copy_executable(XCLOCK, self.tmp)
        self.assertEqual(exe, self.tmp / "xclock")
        self.assertTrue(os.access(exe, os.X_OK))
        app = self.launch([str(exe), "-geometry", "100x100+10+10"], cwd=self.tmp)
        self.x.find_window(app)
        self.assertEqual(Path(os.readlink(f"/proc/{app.pid}/exe")), exe)
        self.assertEqual(Path(os.readlink(f"/proc/{app.pid}/cwd")), self.tmp)


class BareWindowTest(XSessionTestCase):
    """Gravity handling, with windows that ask for it explicitly."""

    def test_gravity_decides_what_lands_on_a_requested_point(self):
        # Qt's windows ask for Static gravity; xclock's for NorthWest.
        for gravity, lands in [("NorthWest", "frame"), ("Static", "client")]:
            with self.subTest(gravity):
                app = self.launch(bare_window_argv(100, 100, 120, 90, gravity), name="bare")
                window = self.x.find_window(app)
                self.assertEqual(window.win_gravity(), gravity)
                placement = window.settle()
                landed = placement.frame if lands == "frame" else placement.client
                self.assertEqual(landed.position, (100, 100), "where the window was mapped")
                window.move(250, 180)
                placement = window.settle(changed_from=placement)
                landed = placement.frame if lands == "frame" else placement.client
                self.assertEqual(landed.position, (250, 180), "after a plain move")
                placement = window.move_frame_to(40, 30)
                self.assertEqual(placement.frame.position, (40, 30), "after move_frame_to")
                self.assertEqual(placement.client.size, (120, 90))


class LaunchTest(XSessionTestCase):
    """What launch hands the program: time, folder, environment, user."""

    SCRIPT = ('touch marker; date "+%Y-%m-%d %H:%M:%S"; pwd; '
              'echo "$EXTRA|$FAKETIME|$FAKETIME_DONT_FAKE_MONOTONIC|$NO_FAKE_STAT|$DISPLAY"')

    def run_script(self, **options):
        app = self.launch(["sh", "-c", self.SCRIPT], cwd=self.tmp, **options)
        self.assertEqual(app.wait(), 0, app.stderr())
        return app.stdout().splitlines()

    def test_faketime_folder_and_environment(self):
        self.assertEqual(os.listdir(self.tmp), [])
        start = datetime(2026, 3, 1, 13, 30, 15)
        for label, faketime, frozen in [("frozen", "2026-03-01 13:30:15", True),
                                        ("running", "@2026-03-01 13:30:15", False)]:
            with self.subTest(label):
                shown, folder, env = self.run_script(faketime=faketime, env={"EXTRA": label})
                when = datetime.strptime(shown, "%Y-%m-%d %H:%M:%S")
                if frozen:
                    self.assertEqual(when, start)
                else:
                    self.assertTrue(start <= when < start + timedelta(minutes=1), shown)
                self.assertEqual(Path(folder), self.tmp)
                self.assertEqual(env, f"{label}|{faketime}|1|1|:{self.x.display}")
        self.assertEqual(os.listdir(self.tmp), ["marker"])

    def test_without_faketime_the_clock_is_real(self):
        self.assertEqual(os.listdir(self.tmp), [])
        before = datetime.now().replace(microsecond=0)
        shown, _, env = self.run_script()
        self.assertGreaterEqual(datetime.strptime(shown, "%Y-%m-%d %H:%M:%S"), before)
        self.assertEqual(env, f"||||:{self.x.display}")

    def test_unprivileged_runs_without_privileges_in_folders_of_its_own(self):
        app = self.launch(["sh", "-c", 'id -u; id -G; test -O "$HOME" && '
                           'test -O "$XDG_RUNTIME_DIR" && touch "$HOME/written" && '
                           'xdpyinfo >/dev/null && echo ok'],
                          unprivileged=True, cwd=self.tmp)
        self.assertEqual(app.wait(), 0, app.stderr())
        uid, groups, reached = app.stdout().splitlines()
        self.assertEqual(int(uid), unprivileged_uid())
        self.assertNotEqual(int(uid), 0)
        self.assertNotIn("0", groups.split(), "in root's group")
        if is_root():
            self.assertEqual(groups.split(), [str(unprivileged_uid())], "groups kept")
        self.assertEqual(reached, "ok", "the home and runtime folder are its own, the display "
                         "answers")


class SessionBusTest(XSessionTestCase):
    """Programs get their user's private session bus, or none when asked."""

    # Prints the bus address, then the bus's id as the bus itself answers it.
    SCRIPT = ('echo "$DBUS_SESSION_BUS_ADDRESS"; dbus-send --session --print-reply '
              '--dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetId')

    def run_script(self, **options):
        app = self.launch(["sh", "-c", self.SCRIPT], cwd=self.tmp, **options)
        status = app.wait()
        return status, app.stdout().splitlines(), app.stderr()

    def test_each_user_reaches_a_bus_of_its_own(self):
        # Where the suite is not root, the user without privileges is the suite's own.
        cases = [("this user", False)] + ([("nobody", True)] if is_root() else [])
        ids = {}
        for label, unprivileged in cases:
            with self.subTest(label):
                status, lines, err = self.run_script(unprivileged=unprivileged)
                self.assertEqual(status, 0, err)
                bus = self.x.bus(unprivileged_uid() if unprivileged else None)
                self.assertEqual(lines[0], bus.address)
                ids[label] = lines[-1]
                # Nothing is activated on the private bus: no accessibility bus unless started.
                app = self.launch(["dbus-send", "--session", "--print-reply",
                                   "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                                  unprivileged=unprivileged)
                self.assertNotEqual(app.wait(), 0)
                self.assertIn("org.freedesktop.DBus.Error.ServiceUnknown", app.stderr())
        self.assertEqual(len(set(ids.values())), len(ids), f"users share a bus: {ids}")

    def test_without_a_bus_no_address_is_given(self):
        app = self.launch(["sh", "-c", 'echo "[$DBUS_SESSION_BUS_ADDRESS]"'], session_bus=False,
                          env={"KEPT": "1"})
        self.assertEqual(app.wait(), 0)
        self.assertEqual(app.stdout().strip(), "[]")


class FirstPaintTest(XSessionTestCase):
    """find_window and screenshots wait for a window's first paint."""

    def test_a_window_drawn_late_is_judged_only_once_drawn(self):
        # Without a background the server paints nothing; the window stays undrawn
        # (and framed) until the program fills it, ``delay`` seconds after mapping it.
        delay = 1.5
        began = time.monotonic()
        app = self.launch(bare_window_argv(50, 50, 60, 40, title="late", draw_after=delay),
                          name="late")
        window = self.x.find_window(app)
        returned = time.monotonic()
        self.assertTrue(window.painted())
        self.assertGreaterEqual(returned - began, delay, "find_window came back before the fill")
        image = Image.load(window.screenshot(self.tmp / "late.png"))
        self.assertEqual(image.colours(), {(0x33, 0x66, 0x99): 60 * 40}, "the fill is drawn")


class WindowManagerTest(unittest.TestCase):
    """Every window manager a session offers starts, frames a window and closes it politely."""

    def test_each_manager_frames_and_closes_xclock(self):
        for name, wm in WINDOW_MANAGERS.items():
            with self.subTest(name), XSession(800, 600, wm=name) as x:
                self.assertEqual(x.wm.name, name)
                if wm.ewmh:
                    self.assertIsNotNone(x.wm_check_window())
                    self.assertIn("_NET_FRAME_EXTENTS", x.supported())
                else:
                    self.assertIsNone(x.wm_check_window())
                app = x.launch([XCLOCK, "-geometry", "150x120+40+60"])
                window = x.find_window(app)
                placement = window.settle()
                self.assertEqual(placement.client.size, (150, 120))
                self.assertTrue(window.painted())
                if wm.ewmh:
                    self.assertEqual(placement.extents, window.net_frame_extents())
                else:
                    self.assertIsNone(window.net_frame_extents())
                    self.assertTrue(window.reparented(), "twm frames by reparenting")
                    self.assertEqual(placement.frame, window.frame_window_rect())
                    self.assertGreater(placement.extents.top, 0, "twm's title bar")
                window.close()
                status = app.wait()
                if name == "fluxbox" and status != 0:
                    # fluxbox reads a client's WM_PROTOCOLS only as it takes the window on, and
                    # xclock sets them just after it maps: when fluxbox was quicker, it closes
                    # by killing the client's connection.
                    self.assertIn("broken (explicit kill", app.stderr())
                else:
                    self.assertEqual(status, 0, f"xclock after a polite close under {name}")


class _Planned(Exception):
    pass


class SessionLifetimeTest(unittest.TestCase):
    """Sessions choose their own display and leave nothing behind."""

    def test_stop_ends_everything_even_when_the_body_fails(self):
        pids = {}
        with self.assertRaises(_Planned):
            with XSession(640, 480) as x:
                display, folder = x.display, x.folder
                pids["Xvfb"], pids["openbox"] = x.pids
                pids["session bus"] = x.bus().proc.pid
                clock = x.launch([XCLOCK, "-geometry", "100x100+0+0"])
                x.find_window(clock)
                pids["xclock"] = clock.pid
                shell = x.launch(["sh", "-c", "sleep 300 & echo $!; wait"])
                pids["shell"] = shell.pid
                pids["child of the shell"] = int(wait_until(
                    lambda: shell.stdout().strip(), "the shell to start its child"))
                for what, pid in pids.items():
                    self.assertTrue(pid_alive(pid), f"{what} (pid {pid}) should be running")
                raise _Planned()
        for what, pid in pids.items():
            with self.subTest(what):
                self.assertFalse(pid_alive(pid), f"{what} (pid {pid}) still runs")
        # Another session may already hold the freed display; only ours must be gone.
        try:
            owner = Path(f"/tmp/.X{display}-lock").read_text().strip()
        except FileNotFoundError:
            owner = None
        self.assertNotEqual(owner, str(pids["Xvfb"]))
        self.assertFalse(folder.exists())

    def test_sessions_side_by_side_get_their_own_display_and_screen(self):
        with XSession(640, 480) as a, XSession(800, 600) as b:
            self.assertNotIn(a.display, (0, b.display))
            self.assertNotEqual(b.display, 0)
            for session, size in [(a, "640x480"), (b, "800x600")]:
                with self.subTest(display=session.display):
                    info = session.run(["xdpyinfo"]).stdout
                    self.assertIn(f"name of display:    :{session.display}", info)
                    self.assertIn(f"dimensions:    {size} pixels", info)
                    self.assertIsNotNone(session.wm_check_window())
                    self.assertIn("_NET_FRAME_EXTENTS", session.supported())

    def test_free_display_skips_taken_numbers(self):
        with tempfile.TemporaryDirectory() as tmp:
            tmp = Path(tmp)
            (tmp / ".X11-unix").mkdir()
            (tmp / ".X11-unix" / "X10").touch()
            (tmp / ".X11-lock").touch()
            (tmp / ".X13-lock").touch()
            cases = [
                ("socket and lock files are skipped", dict(start=10), 12),
                ("a number tried already is skipped", dict(start=10, skip=[12]), 14),
                ("an untaken start is kept", dict(start=20), 20),
                ("display 0 is never chosen", dict(start=0), 1),
            ]
            for label, options, expected in cases:
                with self.subTest(label):
                    self.assertEqual(free_display(tmp=tmp, **options), expected)


class ImageTest(unittest.TestCase):
    """Pixels read back from files ImageMagick writes."""

    def test_pixels_are_read_at_their_coordinates(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = Path(tmp) / "dots.png"
            # 5 wide and 3 high, so a swapped x and y reads the wrong pixel or fails.
            subprocess.run(["convert", "-size", "5x3", "xc:rgb(10,20,30)",
                            "-fill", "rgb(200,100,50)", "-draw", "point 4,1",
                            "-fill", "rgb(0,255,0)", "-draw", "point 1,2", str(path)],
                           check=True, capture_output=True, timeout=30)
            image = Image.load(path)
            self.assertEqual((image.width, image.height), (5, 3))
            cases = [((4, 1), (200, 100, 50)), ((1, 2), (0, 255, 0)),
                     ((0, 0), (10, 20, 30)), ((4, 2), (10, 20, 30)), ((1, 1), (10, 20, 30))]
            for (x, y), colour in cases:
                with self.subTest(pixel=(x, y)):
                    self.assertEqual(image.pixel(x, y), colour)
            self.assertEqual(image.colours(), {(10, 20, 30): 13, (200, 100, 50): 1, (0, 255, 0): 1})
            with self.assertRaises(IndexError):
                image.pixel(5, 0)

    def test_alpha_is_kept_beside_the_colour(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = Path(tmp) / "half.png"
            # A transparent field with one opaque and one half-covered pixel, and a grey one:
            # ImageMagick stores that grey as a one-channel picture, which must still read.
            subprocess.run(["convert", "-size", "3x1", "xc:none",
                            "-fill", "rgb(200,100,50)", "-draw", "point 0,0",
                            "-fill", "rgba(0,0,255,0.5)", "-draw", "point 1,0", str(path)],
                           check=True, capture_output=True, timeout=30)
            grey = Path(tmp) / "grey.png"
            subprocess.run(["convert", "-size", "2x2", "xc:rgb(128,128,128)", str(grey)],
                           check=True, capture_output=True, timeout=30)
            image = Image.load(path)
            self.assertEqual(image.rgba(0, 0), (200, 100, 50, 255))
            self.assertEqual(image.rgba(1, 0)[2:], (255, 128))
            self.assertEqual(image.rgba(2, 0)[3], 0)
            self.assertEqual(image.pixel(0, 0), (200, 100, 50))
            self.assertEqual([p for _, _, p in Image.load(grey).pixels()],
                             [(128, 128, 128, 255)] * 4)

    def test_pam_header_is_read_and_checked(self):
        blob = b"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
        image = Image.from_pam(blob + bytes([1, 2, 3, 4, 5, 6, 7, 8]))
        self.assertEqual([image.rgba(0, 0), image.rgba(1, 0)], [(1, 2, 3, 4), (5, 6, 7, 8)])
        for label, bad in [("not a PAM", b"P6\n1 1\n255\n123"),
                           ("three channels", blob.replace(b"DEPTH 4", b"DEPTH 3") + bytes(6)),
                           ("16-bit samples", blob.replace(b"255", b"65535") + bytes(16)),
                           ("cut short", blob + bytes(7))]:
            with self.subTest(label), self.assertRaises(ValueError):
                Image.from_pam(bad)


if __name__ == "__main__":
    unittest.main()
