"""What the real-window suites share: starting the clock, its placement file, and reading its face
from a screenshot. Suites import it by name (``from clockbase import ClockTestCase``), with
``tests`` on the path as CTest sets it.

- clockbase.face: the expected geometry of the face and the reading of a screenshot;
- clockbase.clock: the clock's names, its placement file's bytes and ClockTestCase;
- clockbase.robustness: the base of the robustness suites and the file their faults start from;
- clockbase.inistore: the start-up rewrite the clock's INI store makes of random input;
- clockbase.sessions: the bases of suites that run under sway, GNOME's compositor, or in a
  session of each row's own, and what those suites share.
"""

from clockbase.clock import (BOM_UTF8, CAPTION, DEFAULT_FRAME, DESKTOP_ENTRY, EXE_NAME, INI_NAME,
                             TIMEOUT, UTF16_MARKS, ClockTestCase, desktop_entry_key, frame_bytes,
                             placement_bytes, placement_text)
from clockbase.face import (DIAL_GREY, HAND_COLOURS, HOUR_HAND_THICKNESS, MIN_FACE_SIDE,
                            NUMERAL_BOX_PER_SIDE, RIM_DARKNESS, Colour, Face, angle_between,
                            dial_problems, hand_direction, hand_reach, is_black,
                            is_blue, is_ink, is_red, lightness, numeral_marks, numeral_problems)

__all__ = [
    "BOM_UTF8", "CAPTION", "DEFAULT_FRAME", "DESKTOP_ENTRY", "EXE_NAME", "INI_NAME", "TIMEOUT",
    "UTF16_MARKS", "ClockTestCase", "desktop_entry_key", "frame_bytes", "placement_bytes",
    "placement_text", "DIAL_GREY", "HAND_COLOURS", "HOUR_HAND_THICKNESS", "MIN_FACE_SIDE",
    "NUMERAL_BOX_PER_SIDE", "RIM_DARKNESS", "Colour", "Face", "angle_between", "dial_problems",
    "hand_direction", "hand_reach", "is_black", "is_blue", "is_ink", "is_red",
    "lightness", "numeral_marks", "numeral_problems",
]
