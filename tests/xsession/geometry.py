"""Rectangles on the screen and the frame a window manager puts around a client."""

from __future__ import annotations

import dataclasses


@dataclasses.dataclass(frozen=True)
class Rect:
    x: int
    y: int
    width: int
    height: int

    @property
    def position(self) -> tuple[int, int]:
        return (self.x, self.y)

    @property
    def size(self) -> tuple[int, int]:
        return (self.width, self.height)


@dataclasses.dataclass(frozen=True)
class Extents:
    """A frame's margins around the client, in ``_NET_FRAME_EXTENTS`` order."""
    left: int
    right: int
    top: int
    bottom: int

    @classmethod
    def between(cls, frame: Rect, client: Rect) -> "Extents":
        """The margins of ``frame`` around ``client`` (both in root coordinates)."""
        return cls(client.x - frame.x, frame.x + frame.width - client.x - client.width,
                   client.y - frame.y, frame.y + frame.height - client.y - client.height)


@dataclasses.dataclass(frozen=True)
class Placement:
    """Where a managed window is: its client area and the frame around it."""
    client: Rect
    extents: Extents

    @property
    def frame(self) -> Rect:
        """The outer frame: the client less the extents on each side."""
        c, e = self.client, self.extents
        return Rect(c.x - e.left, c.y - e.top,
                    c.width + e.left + e.right, c.height + e.top + e.bottom)
