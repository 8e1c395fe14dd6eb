"""Pictures, read in one way: decoded by ImageMagick into 8-bit RGBA samples."""

from __future__ import annotations

import os
import subprocess
from typing import Iterator

from .process import DEFAULT_TIMEOUT

Colour = tuple[int, int, int]


class Image:
    """Straight (not premultiplied) RGBA pixels, row by row, 8 bits a sample.

    ``pixel`` gives the colour without alpha, which is what a screenshot of a
    window has to say; ``rgba`` adds the alpha, for pictures that have one.
    ``data`` holds the RGB samples alone, three bytes a pixel.
    """

    def __init__(self, width: int, height: int, rgba: bytes):
        if len(rgba) != width * height * 4:
            raise ValueError(f"{len(rgba)} bytes of RGBA pixels for {width}x{height}")
        self.width = width
        self.height = height
        self.rgba_data = bytes(rgba)
        rgb = bytearray(width * height * 3)
        for channel in range(3):
            rgb[channel::3] = rgba[channel::4]
        self.data = bytes(rgb)

    @classmethod
    def from_pam(cls, blob: bytes) -> "Image":
        """Read a PAM (P7) of depth 4 and maxval 255, as ``convert ... pam:-`` writes it."""
        end = blob.find(b"ENDHDR\n")
        if not blob.startswith(b"P7\n") or end < 0:
            raise ValueError("not a PAM picture")
        header: dict[str, str] = {}
        for line in blob[3:end].decode("ascii").splitlines():
            line = line.strip()
            if line and not line.startswith("#"):
                key, _, value = line.partition(" ")
                header[key] = value.strip()
        try:
            width, height = int(header["WIDTH"]), int(header["HEIGHT"])
            depth, maxval = int(header["DEPTH"]), int(header["MAXVAL"])
        except (KeyError, ValueError) as error:
            raise ValueError(f"PAM header without {error}") from None
        if depth != 4 or maxval != 255:
            raise ValueError(f"not 8-bit RGBA: depth {depth}, maxval {maxval}")
        start = end + len(b"ENDHDR\n")
        return cls(width, height, blob[start:start + width * height * 4])

    @classmethod
    def load(cls, path: os.PathLike | str) -> "Image":
        """Read any picture ImageMagick knows (PNG, PPM, ...), alpha made explicit."""
        out = subprocess.run(["convert", str(path), "-alpha", "on", "-depth", "8", "pam:-"],
                             capture_output=True, check=True, timeout=DEFAULT_TIMEOUT)
        return cls.from_pam(out.stdout)

    def _at(self, x: int, y: int) -> int:
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise IndexError(f"({x}, {y}) outside {self.width}x{self.height}")
        return y * self.width + x

    def pixel(self, x: int, y: int) -> Colour:
        at = self._at(x, y) * 3
        d = self.data
        return (d[at], d[at + 1], d[at + 2])

    def rgba(self, x: int, y: int) -> tuple[int, int, int, int]:
        at = self._at(x, y) * 4
        return tuple(self.rgba_data[at:at + 4])

    def pixels(self) -> Iterator[tuple[int, int, tuple[int, int, int, int]]]:
        """Every pixel as (x, y, RGBA), row by row."""
        for y in range(self.height):
            for x in range(self.width):
                yield x, y, self.rgba(x, y)

    def colours(self) -> dict[Colour, int]:
        """How many pixels there are of each colour (alpha left out)."""
        counts: dict[Colour, int] = {}
        d = self.data
        for at in range(0, len(d), 3):
            key = (d[at], d[at + 1], d[at + 2])
            counts[key] = counts.get(key, 0) + 1
        return counts
