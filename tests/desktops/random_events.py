"""The events of a seeded random session, each drawn from those that make sense in the state
the session is in: the window moved, dragged and resized, the clock stopped, closed, ended by a
signal or by the loss of its display, the manager ended or replaced, the file edited between
runs, the scale changed. Each event returns what it did; the checks the events call
(``check_file_after_start``, ``check_untouched``, ``wait_end``) are the test's, in
test_random_session.py.
"""

from __future__ import annotations

import os
import signal
import time
from typing import Callable, Optional

from clockbase import EXE_NAME, placement_text
from clockbase.userfile import FileView, encode, saved_values, view_file
from xsession import Rect, Window, WindowGone
from xsession.process import process_state, stop_group

from random_desktop import (Clock, DEFAULT_VALUES, EDIT_STYLES, KEEP_ON_SCREEN, MANAGERS,
                            REPLACEABLE, REQUEST_TIMEOUT, RandomDesktop, SCALES, SCREEN, SIZES,
                            TERMINATION_SIGNALS, drag_ends)


class SessionEvents(RandomDesktop):
    """The draws and the events of a run."""

    # -- drawing the next event

    def draw(self) -> tuple[str, Callable[[], Optional[str]]]:
        running = self.clock is not None
        choices: list[tuple[float, str, Callable[[], Optional[str]]]] = []
        if running:
            choices += [(3, "move", self.move), (3, "resize", self.resize),
                        (3, "close", self.close), (1.5, "signal", self.terminate),
                        (1.5, "stop and continue", self.stop_and_continue),
                        (0.5, "X server lost", self.lose_display)]
        else:
            choices += [(4, "start", self.start), (2, "edit the file", self.edit),
                        (0.3, "remove the file", self.remove), (1, "scale", self.rescale),
                        (0.3, "new login", self.lose_display)]
        if self.wm is None:
            choices.append((2.5 if running else 1.5, "start a manager", self.start_manager))
        else:
            choices.append((1 if running else 0.5, "manager ends", self.end_manager))
            if self.wm in REPLACEABLE:
                choices.append((1.5 if running else 0.5, "manager replaced", self.replace_manager))
        total = sum(weight for weight, _, _ in choices)
        point = self.rng.uniform(0, total)
        for weight, name, event in choices:
            point -= weight
            if point <= 0:
                return name, event
        return choices[-1][1], choices[-1][2]

    # -- events while the clock runs

    def start(self) -> str:
        scale = float(self.scale)
        env = {} if self.scale == "1" else {"QT_SCALE_FACTOR": self.scale}
        app = self.session.launch([str(self.exe)], cwd=self.folder, name=EXE_NAME, env=env)
        self.clock = Clock(app, Window(self.session, 0), scale, self.expected, None, None)

        def named() -> Optional[Window]:
            for window in self.session.windows_of(app.pid):
                try:
                    if window.has_name():
                        return window
                except WindowGone:
                    pass
            return None

        window = self.wait_for(named, "the clock's window",
                               seen=lambda: self.session.describe_windows(app.pid))
        self.clock.window = window
        frame = self.settled_frame(window)
        self.wait_for(lambda: window.painted() and self.session.xconn.has_content(window.id),
                      "the clock's first paint")
        data = self.ini.read_bytes()
        self.clock.file_after_start = data
        self.clock.stamp = (self.ini.stat().st_mtime_ns, self.ini.stat().st_ino)
        self.clock.frame = frame
        self.check_file_after_start(data)
        where = self.expected
        if self.wm in KEEP_ON_SCREEN and not self.fits(where, scale):
            width_s, height_s = SCREEN[0] / scale, SCREEN[1] / scale
            x, y, w, h = where
            where = (min(max(x, 0), width_s - w), min(max(y, 0), height_s - h), w, h)
            # The manager moved it: the close saves where it is, not what the file held.
            self.clock.changed = True
        self.check(self.matches(frame, where, scale),
                   f"restored {frame} (logical {self.fmt(self.logical(frame, scale))}), "
                   f"the file says {self.expected}"
                   + (f", which {self.wm} keeps on the screen at {self.fmt(where)}"
                      if where != self.expected else ""))
        return f"{self.fmt(self.expected)} at scale {self.scale}, shown {frame}"

    def move(self) -> str:
        clock = self.clock
        window = clock.window
        before = self.settled_frame(window)
        width_s, height_s = self.logical_screen(clock.scale)
        lw, lh = self.logical(before, clock.scale)[2:]
        target = (round(self.rng.randint(0, max(0, int(width_s - lw) - 10)) * clock.scale),
                  round(self.rng.randint(0, max(0, int(height_s - lh) - 10)) * clock.scale))
        if target == before.position:
            target = (target[0] + 10, target[1] + 10)
        client = window.client_rect()
        if self.wm is None:
            how = "configure"
        elif self.wm == "twm":
            how = "drag"
        else:
            how = self.rng.choice(("moveresize", "configure", "drag"))
        if how == "drag":
            top = client.y - before.y
            if top <= 0:
                how = "moveresize" if self.wm != "twm" else "configure"
            else:
                self.drag(window, before, target, top)
        if how != "drag":
            how = self.request_move(window, before, target, how)
            self.wait_for(lambda: (f := self.frame_now(window)) is not None
                          and f.position == target,
                          f"the frame moved to {target} by {how}", REQUEST_TIMEOUT,
                          seen=lambda: f"the frame is at {self.frame_now(window)}")
        clock.changed = True
        clock.frame = self.settled_frame(window)
        self.check(clock.frame.size == before.size,
                   f"the move by {how} to {target} changed the frame from {before} to "
                   f"{clock.frame}")
        return f"{how} to {target}: {clock.frame}"

    def request_move(self, window: Window, before: Rect, target: tuple[int, int],
                     how: str) -> str:
        """Ask for the outer frame at ``target``: "moveresize" as a pager does, or
        "configure" from the client's side. Returns how it was asked."""
        client = window.client_rect()
        if how == "moveresize" and "_NET_MOVERESIZE_WINDOW" not in self.session.supported():
            # wmctrl would send a plain ConfigureRequest instead, read by the gravity. (openbox
            # deletes the root's list as it hands the screen over, also after the next manager
            # has set it.)
            how = "configure"
        if how == "configure":
            # A ConfigureRequest from the client's side, read by the window's gravity: with
            # Static (what Qt asks for) the client's corner lands on the point.
            static = window.win_gravity() == "Static"
            point = (target[0] + client.x - before.x, target[1] + client.y - before.y) \
                if static else target
            self.session.run(["xdotool", "windowmove", str(window.id), *map(str, point)])
        else:
            # _NET_MOVERESIZE_WINDOW with NorthWest gravity puts the outer frame on the point;
            # the client's size is given as it is (fluxbox mistakes an absent size).
            self.session.run(["wmctrl", "-i", "-r", window.hex_id, "-e",
                              f"1,{target[0]},{target[1]},{client.width},{client.height}"])
        return how

    def drag(self, window: Window, before: Rect, target: tuple[int, int], top: int) -> None:
        """The title bar dragged with the mouse, as a user moves the window."""
        x, y = before.x + before.width // 2, before.y + top // 2
        dx, dy = target[0] - before.x, target[1] - before.y
        argv = ["xdotool", "mousemove", str(x), str(y), "mousedown", "1", "sleep", "0.1"]
        for k in range(1, 9):
            argv += ["mousemove", str(x + dx * k // 8), str(y + dy * k // 8), "sleep", "0.03"]
        argv += ["mouseup", "1"]
        self.session.run(argv)
        self.wait_for(lambda: (f := self.frame_now(window)) is not None and f != before,
                      "the frame to move with the drag", REQUEST_TIMEOUT,
                      seen=lambda: f"the frame is at {self.frame_now(window)}")
        # A busy manager may still be catching up with the pointer, and a pause in its moves
        # would pass for a frame at rest: the wait is for the drag's end, the target, or the
        # screen's edge where the target is near enough for the manager to snap the frame to it.
        ends = drag_ends(target, before.size)
        self.wait_for(lambda: (f := self.frame_now(window)) is not None and f.position in ends,
                      f"the frame at the drag's end, one of {sorted(ends)}", REQUEST_TIMEOUT,
                      seen=lambda: f"the frame is at {self.frame_now(window)}")

    def resize(self) -> str:
        clock = self.clock
        window = clock.window
        before = self.settled_frame(window)
        client = window.client_rect()
        margins = (before.width - client.width, before.height - client.height)
        (min_w, min_h), (max_w, max_h) = SIZES
        room = ((SCREEN[0] - before.x) - margins[0] - 10, (SCREEN[1] - before.y) - margins[1] - 10)
        size = (self.rng.randint(round(min_w * clock.scale), max(round(min_w * clock.scale),
                                                                 min(round(max_w * clock.scale), room[0]))),
                self.rng.randint(round(min_h * clock.scale), max(round(min_h * clock.scale),
                                                                 min(round(max_h * clock.scale), room[1]))))
        if size == client.size:
            size = (size[0] + 10, size[1] + 10)
        how = "wmctrl" if self.wm not in (None, "twm") and self.rng.random() < 0.5 else "xdotool"
        if how == "wmctrl" and "_NET_MOVERESIZE_WINDOW" not in self.session.supported():
            how = "xdotool"
        if how == "wmctrl":
            self.session.run(["wmctrl", "-i", "-r", window.hex_id, "-e", f"1,-1,-1,{size[0]},{size[1]}"])
        else:
            self.session.run(["xdotool", "windowsize", str(window.id), *map(str, size)])
        if clock.scale == 1:
            self.wait_for(lambda: window.client_rect().size == size,
                          f"the client resized to {size} by {how}", REQUEST_TIMEOUT,
                          seen=lambda: f"the client is {window.client_rect()}")
        else:
            self.wait_for(lambda: window.client_rect().size != client.size,
                          f"the client resized from {client.size}", REQUEST_TIMEOUT)
        clock.changed = True
        clock.frame = self.settled_frame(window)
        return f"{how} client {size}: {clock.frame}"

    def stop_and_continue(self) -> str:
        clock = self.clock
        pid = clock.app.pid
        os.kill(pid, signal.SIGSTOP)
        self.wait_for(lambda: process_state(pid) == "T", "the clock stopped")
        moved = ""
        if self.wm not in (None, "twm") and self.rng.random() < 0.5:
            # The manager moves the frame of a client that cannot answer.
            before = self.settled_frame(clock.window)
            target = (before.x + self.rng.choice((-30, 30)), before.y + self.rng.choice((-20, 20)))
            # Kept wholly on the screen, where every manager leaves a frame as it is asked.
            target = (min(max(0, target[0]), SCREEN[0] - before.width),
                      min(max(0, target[1]), SCREEN[1] - before.height))
            self.request_move(clock.window, before, target, "moveresize")
            self.wait_for(lambda: (f := self.frame_now(clock.window)) is not None
                          and f.position == target, f"the stopped clock's frame at {target}",
                          REQUEST_TIMEOUT,
                          seen=lambda: f"the frame is at {self.frame_now(clock.window)}")
            clock.changed = True
            moved = f", moved to {target} meanwhile"
        time.sleep(self.rng.uniform(0.1, 0.8))
        os.kill(pid, signal.SIGCONT)
        self.wait_for(lambda: process_state(pid) not in ("T", None), "the clock going on")
        clock.frame = self.settled_frame(clock.window)
        return f"stopped{moved}, continued: {clock.frame}"

    def close(self) -> str:
        clock = self.clock
        window = clock.window
        frame = self.settled_frame(window)
        if self.wm is None or self.wm == "twm":
            self.session.xconn.send_delete_window(window.id)
        else:
            self.session.run(["wmctrl", "-i", "-c", window.hex_id])
        status = self.wait_end(clock, "a close")
        self.check(status == 0, f"status {status} after a close; stderr: {clock.app.stderr()!r}")
        data = self.ini.read_bytes()
        view = view_file(data)
        values = saved_values(view)
        self.check(values is not None, f"no [Form] with four integers after a close: {data!r}")
        self.adopt(view, values)
        self.check(self.matches(frame, values, clock.scale),
                   f"saved {values}, the frame shown was {frame} (logical "
                   f"{self.fmt(self.logical(frame, clock.scale))})")
        if not clock.changed:
            self.check(values == clock.started,
                       f"a start and a close with nothing between saved {values} over "
                       f"{clock.started}")
        self.check(view.text.endswith("\n\n") and "\r" not in view.text,
                   f"the file after a close is not as the clock writes it: {data!r}")
        self.check(view.encoding == self.encoding or self.encoding == "utf-8",
                   f"the close wrote {view.encoding} over {self.encoding}")
        for line in self.kept:
            self.check(line in view.text.splitlines(), f"the close lost {line!r}: {data!r}")
        return f"saved {values} for {frame}"

    def adopt(self, view: FileView, values: tuple[int, int, int, int]) -> None:
        """The file as it now is is what the next start restores."""
        self.expected = values
        self.encoding = view.encoding

    def terminate(self) -> str:
        clock = self.clock
        sig = self.rng.choice(TERMINATION_SIGNALS)
        clock.app.proc.send_signal(sig)
        status = self.wait_end(clock, signal.Signals(sig).name)
        self.check(status == 0, f"status {status} after {signal.Signals(sig).name}; stderr: "
                                f"{clock.app.stderr()!r}")
        self.check_untouched(clock)
        return signal.Signals(sig).name

    def lose_display(self) -> str:
        clock = self.clock
        display = self.session.display
        wm = self.rng.choice(MANAGERS)
        if clock is None:
            self.new_session(wm)
            return f"a new session under {wm}"
        stop_group(self.session.xvfb)
        status = self.wait_end(clock, "the X server's end")
        stderr = clock.app.stderr()
        self.check(status == 1, f"status {status} after the X server was lost; "
                                f"stderr: {stderr!r}")
        lines = stderr.splitlines()
        self.check(len(lines) == 1 and f'":{display}"' in lines[0],
                   f"not one line naming :{display} after the X server was lost: {stderr!r}")
        self.check_untouched(clock)
        self.new_session(wm)
        return f":{display} lost; a new session under {wm}"

    # -- events between runs

    def edit(self) -> str:
        style = self.rng.choice(sorted(EDIT_STYLES))
        values = self.random_values(float(self.scale))
        encoding, text, kept = EDIT_STYLES[style](values)
        expected = values
        if self.rng.random() < 0.15:
            # A width that is not a number gives the default width.
            encoding, text, kept = EDIT_STYLES[style]((values[0], values[1], "abc", values[3]))
            expected = (values[0], values[1], DEFAULT_VALUES[2], values[3])
            style += ", W not a number"
        self.ini.write_bytes(encode(text, encoding))
        self.expected, self.kept, self.encoding = expected, kept, encoding
        self.absent = False
        return f"{style}: {values}"

    def remove(self) -> str:
        self.ini.unlink(missing_ok=True)
        self.expected, self.kept, self.encoding = DEFAULT_VALUES, (), "utf-8-sig"
        self.absent = True
        return "the next start is a first one"

    def rescale(self) -> str:
        self.scale = self.rng.choice([s for s in SCALES if s != self.scale])
        if not self.fits(self.expected, float(self.scale)):
            values = self.random_values(float(self.scale))
            self.ini.write_bytes(encode(placement_text(*values), "utf-8-sig"))
            self.expected, self.kept, self.encoding = values, (), "utf-8-sig"
            return f"QT_SCALE_FACTOR={self.scale}; the file edited to fit: {values}"
        return f"QT_SCALE_FACTOR={self.scale}"
