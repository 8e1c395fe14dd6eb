"""Orca hears the clock wherever a session legitimately names the accessibility bus.

The clock checks the accessibility bus before Qt's bridge looks for one, and hands the bridge
what it found. Where at-spi2-core's launcher has put the bus on the root window, the other Orca
tests hear the clock; here the bus is found as the session bus answers it, with nothing on the
root window, and through a session bus recorded on the display (a socket of the user's own), as
with ``ssh -X``. A class of its own, with an Orca of its own: Orca that has just read keys out
may take a new window's activation for the effect of a key grab and say nothing of it.

Run: TOKEI_CLOCK=build/src/tokei-clock python3 tests/accessibility/run.py -v test_orca_buses
"""

from __future__ import annotations

import unittest

from Xlib import Xatom

from clockbase import TIMEOUT, desktop_entry_key
from orcasession import ENGLISH, OrcaSessionCase
from xsession.bus import record_on_display


class OrcaBusesTest(OrcaSessionCase):
    """Each way the bus is found is a row: the clock focused, and what Orca says."""

    def test_the_bus_found_each_way_a_session_names_it_is_used(self):
        # The accessibility bus comes from the root window (test_orca), from the session bus
        # alone, or from a session bus recorded on the display: the clock is heard alike.
        name = desktop_entry_key("Name")
        display = self.x.xconn.display
        atom = display.intern_atom("AT_SPI_BUS")
        on_root = self.x.xconn.root.get_full_property(atom, Xatom.STRING).value

        def root_address_removed():
            self.x.xconn.root.delete_property(atom)
            display.sync()
            self.addCleanup(self.x.xconn.root.change_property, atom, Xatom.STRING, 8, on_root)
            return {}

        def bus_recorded_on_the_display():
            # The session bus is a socket of this user's own.
            recorder = record_on_display(self.x.xconn, self.bus.env["DBUS_SESSION_BUS_ADDRESS"])
            self.addCleanup(display.sync)
            self.addCleanup(recorder.destroy)
            return {"session_bus": False}

        for row, arrange in (("the session bus's answer alone", root_address_removed),
                             ("a session bus recorded on the display", bus_recorded_on_the_display)):
            with self.subTest(row):
                options = arrange()
                time_file = self.tmp / "faketime"
                time_file.write_text("2026-03-01 13:30:15\n")
                mark = len(self.speech.spoken())
                exe, _ini = self.install(self.tmp)
                env = dict(TZ="UTC0", **ENGLISH)
                if options.get("session_bus", True):
                    env.update(self.bus.env)
                app = self.launch([str(exe)], cwd=self.tmp, faketime=time_file, env=env,
                                  name="tokei-clock", **options)
                window = self.x.find_window(app, timeout=TIMEOUT)
                window.activate(timeout=TIMEOUT)
                self.wait_said(mark, [f"{name} frame.", "13:30."], "the name and time at focus")
                self.close_clock(app, window)



if __name__ == "__main__":
    unittest.main()
