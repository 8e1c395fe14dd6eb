"""The outer bounds in Wayland sessions: where Qt draws the frame, and where the compositor
places an X11 window itself.

- Natively under GNOME's compositor (mutter), which draws no frames, Qt draws the title bar and
  borders: they are part of the outer size, as a window manager's frame is on X11. What the
  compositor is told is read from the clock's own Wayland requests (``WAYLAND_DEBUG=client``):
  the window geometry it sets (xdg_surface.set_window_geometry) covers Qt's frame.
- Through Xwayland under sway, the compositor centres a new X11 window wherever it asked to be.
  The clock did not go where it asked and nobody moved it: the close writes back the X and Y it
  read. A move by a program or the user after the compositor's placement is saved as any move
  is, however soon it comes.
"""

from __future__ import annotations

import re
import time
import unittest
from typing import Optional

from clockbase import CAPTION, EXE_NAME, INI_NAME, TIMEOUT, placement_bytes
from clockbase.sessions import APP_ID, GnomeWaylandTestCase, SwayClockCase
from xsession import clock_binary, copy_executable, give_to_unprivileged, wait_until

STORED = (240, 180, 333, 262)
# How soon after the window shows a program (an autostart script, a window-rule tool) moves it:
# the row is about a move that soon.
PROGRAM_DELAY = 0.1
_WINDOW_GEOMETRY = re.compile(r"xdg_surface@\d+\.set_window_geometry\((-?\d+), (-?\d+), (\d+), (\d+)\)")


class GnomeWaylandNativeTest(GnomeWaylandTestCase):
    """Natively on Wayland under mutter, Qt's own frame counts in W and H."""

    def test_the_window_is_as_large_as_the_file_says(self):
        for scale in ("1", "2"):
            with self.subTest(scale=scale):
                folder = self.tmp / f"scale-{scale}"
                folder.mkdir()
                stored = placement_bytes(*STORED)
                exe, ini = self.install(folder, stored)
                app = self.launch([str(exe)], cwd=folder,
                                  env={"QT_QPA_PLATFORM": "wayland", "WAYLAND_DEBUG": "client",
                                       "QT_SCALE_FACTOR": scale})

                def acknowledged() -> Optional[list[tuple[int, ...]]]:
                    if not app.running:
                        raise AssertionError(f"the clock ended: {app.stderr()[-2000:]}")
                    err = app.stderr()
                    # Asked for, drawn into a buffer and configured by the compositor.
                    if "xdg_toplevel" not in err or not re.search(r"xdg_toplevel@\d+\.configure\([1-9]", err):
                        return None
                    found = [tuple(map(int, m.groups())) for m in _WINDOW_GEOMETRY.finditer(err)]
                    return found or None

                geometries = wait_until(acknowledged, "the compositor to configure the clock's window",
                                        TIMEOUT)
                # Each window geometry set, the first and the last, is the outer size stored, in
                # the compositor's pixels: Qt's logical ones times its factor.
                factor = int(scale)
                self.assertEqual({g[2:] for g in geometries}, {(STORED[2] * factor, STORED[3] * factor)},
                                 f"the window geometries the clock set: {geometries}")
                self.assertEqual(app.terminate(), 0, app.stderr()[-2000:])
                self.assertEqual(ini.read_bytes(), stored)


class SwayXwaylandTest(SwayClockCase):
    """sway with its Xwayland; the clock left to choose its platform runs on X11 there."""

    SWAY_RULES = (f'for_window [class="{APP_ID}"] floating enable',
                  'for_window [instance="tokei-clock"] floating enable')
    XWAYLAND = True

    def test_a_place_the_compositor_did_not_give_is_kept_until_a_program_moves_it(self):
        exe = copy_executable(clock_binary(), self.tmp, EXE_NAME)
        ini = self.tmp / INI_NAME
        stored = placement_bytes(*STORED)
        ini.write_bytes(stored)
        give_to_unprivileged(ini)
        for run in (1, 2):
            proc, view = self.start_in_sway(exe, run)
            # Where sway put it is not where it asked to be: the row is about that case.
            self.assertNotEqual((view["rect"]["x"], view["rect"]["y"]), STORED[:2],
                                f"run {run}: sway honoured the position; {view['rect']}")
            self.kill_in_sway(proc, run)
            self.assertEqual(ini.read_bytes(), stored, f"run {run}: the file after the close")
        # Moved by a program a tenth of a second after it shows, it is saved where it was put:
        # the compositor's placement is its first answer after the map, and this move comes
        # after it.
        proc, view = self.start_in_sway(exe, 3)
        time.sleep(PROGRAM_DELAY)
        self.sway.msg(f'[title="{CAPTION}"] move position 400 300')
        # sway draws the title bar above the X11 window and a border around it.
        moved = wait_until(lambda: (v := self.sway.view_of(proc.pid)) and
                           (v["deco_rect"]["x"], v["deco_rect"]["y"]) == (400, 300) and v or None,
                           "the window moved to (400, 300)", TIMEOUT)
        self.kill_in_sway(proc, 3)
        text = ini.read_bytes().decode("utf-8-sig")
        # sway's window_rect is the X11 window inside the border it draws.
        x = moved["rect"]["x"] + moved["window_rect"]["x"]
        y = moved["rect"]["y"] + moved["window_rect"]["y"]
        self.assertIn(f"X={x}\nY={y}\n", text, f"the file after a move by a program: {moved}")


if __name__ == "__main__":
    unittest.main()
