"""The shown time follows a change of the system's time zone while the clock runs.

The clock runs in a private mount namespace (``unshare --mount``, inside a user namespace of its
own where the suite is not root), so the machine's zone is never touched. A zone changes in one
of the two ways a system changes it: the zone file that /etc/localtime shows is rewritten in
place (a file of the test's own bound over it), or the link /etc/localtime is replaced by one to
another zone (in an overlay of /etc), as timedatectl does.
The hour hand must turn by the difference of the zones' offsets, without a restart. The time
itself is the real one; TZ is removed from the clock's environment so that the C library reads
/etc/localtime.
"""

from __future__ import annotations

import datetime
import os
import shutil
import unittest
from pathlib import Path
from typing import Callable, Optional

from clockface import (TIMEOUT, ClockTestCase, Face, angle_between, hand_angles, hand_direction)
from xsession import Image, private_mounts, wait_until

ZONEINFO = Path("/usr/share/zoneinfo")
# From UTC to India's zone: +5:30, so the hour hand turns by 165 degrees, unmistakably.
FIRST_ZONE, FIRST_OFFSET = "Etc/UTC", datetime.timedelta(0)
SECOND_ZONE, SECOND_OFFSET = "Asia/Kolkata", datetime.timedelta(hours=5, minutes=30)
# The hour hand moves half a degree a minute: 3 degrees allow for six minutes of slack.
TOLERANCE = 3.0


def expected_hour_hand(offset: datetime.timedelta) -> float:
    """Where the hour hand points now, in a zone ``offset`` from UTC."""
    local = datetime.datetime.now(datetime.timezone.utc) + offset
    return hand_angles(local.hour, local.minute, local.second)["hour"]


class TimeZoneChangeTest(ClockTestCase):
    """A change of the system's zone under the running clock turns its hour hand."""

    def hour_hand(self, window, face: Face) -> Optional[float]:
        image = Image.load(window.screenshot(self.x.folder / "zone.png", timeout=TIMEOUT))
        found, score = hand_direction(image, face, "hour")
        return found if score >= 0.8 else None

    def assert_turns(self, shell: list[str], change: Callable[[], None], how: str) -> None:
        """Start the clock through ``shell`` in a private mount namespace, where it sees the
        first zone; ``change`` makes the second zone the system's; the hour hand must turn by
        the zones' difference. ``shell`` gets the clock's path as its last argument."""
        exe, _ini = self.install(self.tmp)
        app = self.launch(["env", "-u", "TZ", *private_mounts([*shell, str(exe)])],
                          cwd=self.tmp, name="tokei-clock")
        window = self.x.find_window(app, timeout=TIMEOUT)
        client = window.client_rect()
        face = Face(client.width, client.height)

        before = self.hour_hand(window, face)
        self.assertIsNotNone(before, "the hour hand before the change")
        self.assertLessEqual(abs(angle_between(expected_hour_hand(FIRST_OFFSET), before)),
                             TOLERANCE, f"the hour hand in {FIRST_ZONE}")

        change()

        def turned() -> Optional[list[float]]:
            found = self.hour_hand(window, face)
            # A list: a direction of 0 degrees is a real answer.
            return [found] if found is not None and abs(angle_between(
                expected_hour_hand(SECOND_OFFSET), found)) <= TOLERANCE else None

        try:
            (after,) = wait_until(turned, f"the hour hand to show {SECOND_ZONE}", TIMEOUT)
        except TimeoutError:
            self.fail(f"after {how} {SECOND_ZONE} the hour hand still points to "
                      f"{self.hour_hand(window, face)} deg; expected "
                      f"{expected_hour_hand(SECOND_OFFSET) % 360:.1f} deg")
        offset_turn = (SECOND_OFFSET - FIRST_OFFSET).total_seconds() / 3600 * 30
        self.assertLessEqual(abs(angle_between(before + offset_turn, after)), TOLERANCE,
                             "the hour hand's turn")
        self.assertTrue(app.running, app.stderr())

    def test_hour_hand_turns_by_the_zones_offset(self):
        zone = self.tmp / "localtime"
        shutil.copyfile(ZONEINFO / FIRST_ZONE, zone)
        # The C library tells a changed zone file by its inode and modification time in
        # seconds; an old time on the first content keeps the rewrite from looking unchanged.
        os.utime(zone, (0, 0))
        self.assert_turns(["sh", "-c", 'mount --bind "$0" /etc/localtime && exec "$1"', str(zone)],
                          lambda: zone.write_bytes((ZONEINFO / SECOND_ZONE).read_bytes()),
                          "the zone file became")

    def test_hour_hand_turns_when_the_link_is_replaced(self):
        upper, work, trigger = self.tmp / "upper", self.tmp / "work", self.tmp / "replace"
        upper.mkdir()
        work.mkdir()
        os.mkfifo(trigger)
        # In the namespace, /etc is an overlay whose link names the first zone; a shell left
        # behind there replaces the link with one to the second zone (a new link renamed over
        # it) once the test writes to the trigger.
        script = ('mount -t overlay overlay -o "lowerdir=/etc,upperdir=$0,workdir=$1" /etc '
                  '&& ln -sfn "$3" /etc/localtime '
                  '&& { (read line < "$2"; ln -sfn "$4" /etc/localtime.new '
                  '&& mv -T /etc/localtime.new /etc/localtime) & exec "$5"; }')
        self.assert_turns(["sh", "-c", script, str(upper), str(work), str(trigger),
                           str(ZONEINFO / FIRST_ZONE), str(ZONEINFO / SECOND_ZONE)],
                          lambda: trigger.write_text("now\n"),
                          "/etc/localtime was made a link to")


if __name__ == "__main__":
    unittest.main()
