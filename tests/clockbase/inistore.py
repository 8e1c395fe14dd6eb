"""The placement file as the clock's INI store reads and writes it, through tokei-ini-tool.

The tool (tests/support/IniStoreTool.cpp) is built from the clock's own rtl library, whose rules
the unit tests pin byte for byte (tests/rtl/IniRulesTest.cpp). A real-window case states its
input; the store says what the clock must then have read and written. CTest names the tool in
``TOKEI_INI_TOOL``.
"""

from __future__ import annotations

import os
import subprocess
from pathlib import Path
from typing import Optional

from clockbase.clock import DEFAULT_FRAME
from xsession import Rect

TOOL_ENV = "TOKEI_INI_TOOL"

SECTION = "Form"
KEYS = ("X", "Y", "W", "H")
DEFAULTS = dict(zip(KEYS, (DEFAULT_FRAME.x, DEFAULT_FRAME.y, DEFAULT_FRAME.width,
                           DEFAULT_FRAME.height)))


def _tool() -> Path:
    value = os.environ.get(TOOL_ENV)
    if not value or not os.access(value, os.X_OK):
        raise LookupError(f"{TOOL_ENV}={value!r} must name the built tokei-ini-tool")
    return Path(value)


def _run(data: bytes, *args: str, missing_ok: bool = False) -> Optional[bytes]:
    result = subprocess.run([str(_tool()), *args], input=data, capture_output=True, timeout=60)
    if missing_ok and result.returncode == 1:
        return None
    if result.returncode != 0:
        raise RuntimeError(f"tokei-ini-tool {' '.join(args)} failed with {result.returncode}: "
                           f"{result.stderr.decode(errors='replace')}")
    return result.stdout


def startup_rewrite(data: bytes) -> bytes:
    """The file the clock writes back at start-up after reading ``data``."""
    return _run(data, "rewrite")


def saved_after_close(startup: bytes, frame: Rect) -> bytes:
    """The file after a close, from the start-up rewrite and the outer frame at close."""
    values = (frame.x, frame.y, frame.width, frame.height)
    args = [part for key, value in zip(KEYS, values) for part in (SECTION, key, str(value))]
    return _run(startup, "write-integer", *args)


def read_string(data: bytes, section: str, ident: str) -> Optional[str]:
    """The value the store reads for ``ident`` in ``section``; None where there is none."""
    value = _run(data, "read", section, ident, missing_ok=True)
    return None if value is None else value.decode("utf-8")


def bounds(data: bytes) -> dict[str, int]:
    """The four bounds the clock restores from ``data``, defaults where the file has none."""
    return {key: int(_run(data, "read-integer", SECTION, key, str(DEFAULTS[key])))
            for key in KEYS}
