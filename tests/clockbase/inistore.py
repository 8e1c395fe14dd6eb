"""The start-up rewrite of a placement file as the clock's INI store makes it, through
tokei-ini-tool.

Only for input no table can spell out (random lines): every other real-window row writes its
expected bytes out. The tool (tests/support/IniStoreTool.cpp) is built from the clock's own rtl
library; the rows that use it first hold it to literal rows. CTest names the tool in
``TOKEI_INI_TOOL``.
"""

from __future__ import annotations

import os
import subprocess
from pathlib import Path

TOOL_ENV = "TOKEI_INI_TOOL"


def _tool() -> Path:
    value = os.environ.get(TOOL_ENV)
    if not value or not os.access(value, os.X_OK):
        raise LookupError(f"{TOOL_ENV}={value!r} must name the built tokei-ini-tool")
    return Path(value)


def startup_rewrite(data: bytes) -> bytes:
    """The file the clock writes back at start-up after reading ``data``."""
    result = subprocess.run([str(_tool()), "rewrite"], input=data, capture_output=True,
                            timeout=60)
    if result.returncode != 0:
        raise RuntimeError(f"tokei-ini-tool rewrite failed with {result.returncode}: "
                           f"{result.stderr.decode(errors='replace')}")
    return result.stdout
