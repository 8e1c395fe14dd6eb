"""Reading the clock's face from a screenshot.

The face is read by geometry, not compared with stored pictures, so that a
change of font version or antialiasing does not break the suites:

- the face is a square of side max(min(client width, height), 24) centred in
  the client area, with the dial's black rim on its inscribed circle;
- a numeral's box has the side of the text "12" at a font size of side / 8,
  about 0.159 x side in DejaVu Sans, and is centred on a circle of radius
  side / 2 - box / 2 - 2 (the numeral radius);
- the hands pivot on the face's centre; the second hand (red) is as long as
  the numeral radius, the minute hand (blue) 0.8 times that and the hour
  hand (black) 0.6 times;
- the hub is a disc of diameter 0.2 x the numeral radius, or the hour hand's
  thickness + 3 where that would be thinner than the hour hand.

Angles are in degrees, clockwise on screen, 0 pointing to 3 o'clock.
"""

from __future__ import annotations

import dataclasses
import math
from typing import Callable

from xsession import Image

# The dial's fill.
DIAL_GREY = (0xE0, 0xE0, 0xE0)
# The face never gets smaller than this, so a smaller client shows only its middle.
MIN_FACE_SIDE = 24
# The hour hand's stroke; the hub is never thinner than it.
HOUR_HAND_THICKNESS = 8

# The width of "12" at a font size of side / 8, over the side, in the DejaVu Sans that
# the set-up script installs.
NUMERAL_BOX_PER_SIDE = 0.159

Colour = tuple[int, int, int]


def lightness(colour: Colour) -> float:
    return sum(colour) / 3


def is_red(colour: Colour) -> bool:
    r, g, b = colour
    return r >= 100 and r - max(g, b) >= 50


def is_blue(colour: Colour) -> bool:
    r, g, b = colour
    return b >= 100 and b - max(r, g) >= 50


def is_black(colour: Colour) -> bool:
    return max(colour) <= 90


def is_ink(colour: Colour) -> bool:
    """Dark and grey: numerals and the rim, not an antialiased red or blue hand."""
    return max(colour) <= 110 and max(colour) - min(colour) <= 40


# The rim is a black stroke one pixel wide; some pixel on every ray across it is
# at least half covered. The panel's own border is far lighter (about 190).
RIM_DARKNESS = 150


def angle_between(a: float, b: float) -> float:
    """The smaller turn from a to b, in degrees, signed (positive = clockwise)."""
    return (b - a + 180.0) % 360.0 - 180.0


@dataclasses.dataclass(frozen=True)
class Face:
    """The expected geometry of the face in a client area, in client pixels."""
    client_width: int
    client_height: int

    @property
    def side(self) -> float:
        return float(max(min(self.client_width, self.client_height), MIN_FACE_SIDE))

    @property
    def centre(self) -> tuple[float, float]:
        return (self.client_width / 2, self.client_height / 2)

    @property
    def box(self) -> float:
        return NUMERAL_BOX_PER_SIDE * self.side

    @property
    def numeral_radius(self) -> float:
        return self.side / 2 - self.box / 2 - 2

    def hand_length(self, hand: str) -> float:
        return self.numeral_radius * {"second": 1.0, "minute": 0.8, "hour": 0.6}[hand]

    @property
    def hub_radius(self) -> float:
        # As the layout sizes the hub: a fifth of the numeral radius across, unless that
        # is thinner than the hour hand, which it must cover.
        diameter = self.numeral_radius * 0.2
        if not diameter >= HOUR_HAND_THICKNESS:
            diameter = HOUR_HAND_THICKNESS + 3.0
        return diameter / 2

    def point(self, angle: float, distance: float) -> tuple[float, float]:
        cx, cy = self.centre
        rad = math.radians(angle)
        return (cx + distance * math.cos(rad), cy + distance * math.sin(rad))

    def numeral_centre(self, n: int) -> tuple[float, float]:
        return self.point((n - 3) * 30.0, self.numeral_radius)

    def hand_visible(self, hand: str) -> bool:
        """Whether the 40 % to 70 % stretch of the hand lies clear of the hub."""
        return 0.4 * self.hand_length(hand) >= self.hub_radius + 2


HAND_COLOURS: dict[str, Callable[[Colour], bool]] = {
    "second": is_red, "minute": is_blue, "hour": is_black,
}


def _near(image: Image, x: float, y: float, matches: Callable[[Colour], bool]) -> bool:
    """Whether any of the (up to) four pixels around the point matches."""
    left, top = math.floor(x - 0.5), math.floor(y - 0.5)
    for px in (left, left + 1):
        for py in (top, top + 1):
            if 0 <= px < image.width and 0 <= py < image.height and matches(image.pixel(px, py)):
                return True
    return False


def hand_direction(image: Image, face: Face, hand: str, step: float = 0.5
                   ) -> tuple[float, float]:
    """The direction in which the hand's colour runs from the centre, and how fully.

    Every direction in ``step`` degrees is scored by the share of points from
    40 % to 70 % of the hand's expected length that show its colour; the
    result is the middle of the best-scoring run of directions and that score.
    """
    matches = HAND_COLOURS[hand]
    length = face.hand_length(hand)
    distances = [length * 0.4 + k * 0.5 for k in range(int(length * 0.3 / 0.5) + 1)]
    count = int(round(360 / step))
    scores = []
    for k in range(count):
        angle = k * step
        hits = sum(_near(image, *face.point(angle, d), matches) for d in distances)
        scores.append(hits / len(distances))
    best = max(scores)
    # The best directions form one run around the hand; average them as vectors so
    # that a run across 0 degrees comes out right.
    sx = sum(math.cos(math.radians(k * step)) for k, s in enumerate(scores) if s == best)
    sy = sum(math.sin(math.radians(k * step)) for k, s in enumerate(scores) if s == best)
    return (math.degrees(math.atan2(sy, sx)) % 360.0, best)


def hand_reach(image: Image, face: Face, hand: str, angle: float) -> float:
    """How far from the centre the hand's colour goes along ``angle`` (gaps up to 2 px bridged)."""
    matches = HAND_COLOURS[hand]
    reach, gap, d = 0.0, 0.0, face.hub_radius + 1
    limit = face.side / 2 + 5
    while d <= limit:
        if _near(image, *face.point(angle, d), matches):
            reach, gap = d, 0.0
        else:
            gap += 0.25
            if reach and gap > 2:
                break
        d += 0.25
    return reach


def _distance_to_edge(x: float, y: float, dx: float, dy: float,
                      width: int, height: int) -> float:
    """How far one can go from (x, y) along the unit vector (dx, dy) and stay in the client."""
    limits = []
    if dx > 1e-9:
        limits.append((width - x) / dx)
    elif dx < -1e-9:
        limits.append(-x / dx)
    if dy > 1e-9:
        limits.append((height - y) / dy)
    elif dy < -1e-9:
        limits.append(-y / dy)
    return min(limits)


def dial_problems(image: Image, client_width: int, client_height: int,
                  rays: int = 36) -> list[str]:
    """Where the dial's rim is not on the circle of the expected face, one line per ray.

    Along each ray from the expected centre the outermost rim-dark pixel must
    lie within about 2 px of the face's half side. A ray that leaves the client
    area before the rim (a face larger than the client, cut off by its edge)
    must instead show no rim at the edge. Rays that meet the edge within 1.5 px
    of the rim are left out: there the rim and the edge cannot be told apart.
    """
    face = Face(client_width, client_height)
    half = face.side / 2
    cx, cy = face.centre
    problems = []
    for k in range(rays):
        angle = k * 360.0 / rays
        dx, dy = math.cos(math.radians(angle)), math.sin(math.radians(angle))
        edge = _distance_to_edge(cx, cy, dx, dy, client_width, client_height)
        if edge >= half + 1.5:
            found = None
            d = min(half + 4, edge - 0.01)
            while d >= half - 4:
                # The rim crosses pixels partly; of the four around a point one is dark.
                if _near(image, cx + d * dx, cy + d * dy,
                         lambda colour: lightness(colour) < RIM_DARKNESS):
                    found = d
                    break
                d -= 0.25
            if found is None:
                problems.append(f"{angle:.0f} deg: no rim between {half - 4:.1f} and "
                                f"{half + 4:.1f} px from the centre")
            elif not half - 2.5 <= found <= half + 1.5:
                problems.append(f"{angle:.0f} deg: rim at {found:.2f} px, expected {half:.1f}")
        elif edge <= half - 1.5:
            x, y = cx + (edge - 0.5) * dx, cy + (edge - 0.5) * dy
            x, y = min(max(x, 0), client_width - 1), min(max(y, 0), client_height - 1)
            colour = image.pixel(int(x), int(y))
            if lightness(colour) < 80:
                problems.append(f"{angle:.0f} deg: rim-dark {colour} at the client's edge, "
                                f"where a face of side {face.side:.0f} overhangs")
    return problems


def numeral_marks(image: Image, face: Face) -> dict[int, tuple[float, float, int, int]]:
    """For each numeral: the centroid, width and pixel count of the ink inside its expected box."""
    half = face.box / 2 - 1
    # The corners of an oblique numeral's box reach past the rim; keep the rim out.
    within = face.side / 2 - 2
    cx, cy = face.centre
    marks = {}
    for n in range(1, 13):
        ex, ey = face.numeral_centre(n)
        xs, ys = [], []
        rows = range(max(0, math.ceil(ey - half)), min(image.height, math.floor(ey + half) + 1))
        columns = range(max(0, math.ceil(ex - half)), min(image.width, math.floor(ex + half) + 1))
        for py in rows:
            for px in columns:
                if (math.hypot(px + 0.5 - cx, py + 0.5 - cy) < within
                        and is_ink(image.pixel(px, py))):
                    xs.append(px + 0.5)
                    ys.append(py + 0.5)
        if xs:
            marks[n] = (sum(xs) / len(xs), sum(ys) / len(ys),
                        int(max(xs) - min(xs)) + 1, len(xs))
        else:
            marks[n] = (ex, ey, 0, 0)
    return marks


def numeral_problems(image: Image, face: Face) -> list[str]:
    """Numerals missing from their places on the circle, off-centre there, or of the wrong width."""
    problems = []
    marks = numeral_marks(image, face)
    tolerance = 1.5 + 0.15 * face.box
    for n, (x, y, width, count) in marks.items():
        ex, ey = face.numeral_centre(n)
        if count < face.box * 0.5:
            problems.append(f"numeral {n}: only {count} ink pixels in its box at "
                            f"({ex:.1f}, {ey:.1f})")
        elif math.hypot(x - ex, y - ey) > tolerance:
            problems.append(f"numeral {n}: ink centred at ({x:.1f}, {y:.1f}), "
                            f"expected ({ex:.1f}, {ey:.1f})")
    if not problems:
        # 10, 11 and 12 have two digits: each is wider than any one-digit numeral.
        widest_single = max(marks[n][2] for n in range(1, 10))
        for n in (10, 11, 12):
            if marks[n][2] <= widest_single:
                problems.append(f"numeral {n}: ink {marks[n][2]} px wide, not wider than the "
                                f"widest one-digit numeral ({widest_single} px)")
    return problems
