"""A top-level window made straight through Xlib, with no toolkit, that just sits there.

    python3 bare_window.py X Y WIDTH HEIGHT GRAVITY TITLE [DRAW_AFTER]

It asks for (X, Y) and its size with USPosition and USSize, for the named
win_gravity, sets _NET_WM_PID so that it can be found by pid, draws a small
dark square in its corner whenever it is exposed (so that its first paint is
seen), and ignores WM_DELETE_WINDOW: end it with a signal. With DRAW_AFTER
(seconds) it has no background, so that nothing at all is drawn into it until
it fills itself with FILL (#336699) that long after mapping, and on every
exposure after.
"""

import os
import select
import sys
import time

from Xlib import X, Xatom, Xutil
from Xlib.display import Display

from xproto import GRAVITIES  # beside this file, on the path of a script run by name

# The late window's colour, as a 24-bit TrueColor pixel.
FILL = 0x336699


def main() -> int:
    x, y, width, height = (int(a) for a in sys.argv[1:5])
    gravity, title = GRAVITIES[sys.argv[5]], sys.argv[6]
    draw_after = float(sys.argv[7]) if len(sys.argv) > 7 else None
    display = Display()
    screen = display.screen()
    background = ({"background_pixel": screen.white_pixel} if draw_after is None
                  else {"background_pixmap": X.NONE})
    window = screen.root.create_window(x, y, width, height, 0, screen.root_depth,
                                       event_mask=X.ExposureMask, **background)
    window.set_wm_normal_hints(flags=Xutil.USPosition | Xutil.USSize | Xutil.PWinGravity,
                               x=x, y=y, width=width, height=height, win_gravity=gravity)
    window.set_wm_name(title)
    window.set_wm_class("bare", "Bare")
    window.change_property(display.intern_atom("_NET_WM_PID"), Xatom.CARDINAL, 32, [os.getpid()])
    ink = window.create_gc(foreground=screen.black_pixel)
    fill = window.create_gc(foreground=FILL)
    window.map()
    display.flush()
    if draw_after is not None:
        time.sleep(draw_after)
        # The exposures that came meanwhile are answered by this one fill.
        while display.pending_events():
            display.next_event()
        window.fill_rectangle(fill, 0, 0, width, height)
        display.flush()
    gc, mark = ((fill, (width, height)) if draw_after is not None
                else (ink, (min(4, width), min(4, height))))
    while True:
        if not display.pending_events():
            select.select([display.fileno()], [], [])
        event = display.next_event()
        if event.type == X.Expose and event.count == 0:
            window.fill_rectangle(gc, 0, 0, *mark)
            display.flush()


if __name__ == "__main__":
    sys.exit(main())
