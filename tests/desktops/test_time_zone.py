"""The shown time follows a change of the system's time zone while the clock runs.

The clock runs in a private mount namespace (``unshare --mount``, inside a user namespace of its
own where the suite is not root), so the machine's zone is never touched. A zone changes in the
ways a system changes it: the zone file that /etc/localtime shows is rewritten in place (a file
of the test's own bound over it), or the link /etc/localtime is replaced by one to another zone
(in an overlay of /etc), as timedatectl does. And in the shapes a link can take: one that names
a file still to be made, a chain of links whose middle one is replaced, a target whose folder is
removed and made again after a while, a link to /etc itself, and a link followed where the
limit of inotify watches leaves none to watch it with (set in a user namespace of the row's own).
The hour hand must turn by the difference of the zones' offsets, without a restart. The time
itself is the real one; TZ is removed from the clock's environment so that the C library reads
/etc/localtime.
"""

from __future__ import annotations

import datetime
import os
import shlex
import shutil
import time
import unittest
from pathlib import Path
from typing import Callable, Optional

from clockbase import (TIMEOUT, ClockTestCase, Face, angle_between, hand_angles, hand_direction)
from clockbase.sessions import overlay_folders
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

    def assert_turns(self, shell: list[str], change: Callable[[], None], how: str,
                     own_users: bool = False) -> None:
        """Start the clock through ``shell`` in a private mount namespace, where it sees the
        first zone; ``change`` makes the second zone the system's; the hour hand must turn by
        the zones' difference. ``shell`` gets the clock's path as its last argument. With
        ``own_users`` the namespace is always inside a user namespace of its own, root or not,
        whose limits the row may set."""
        exe, _ini = self.install(self.tmp)
        argv = [*shell, str(exe)]
        wrapped = (["unshare", "--user", "--map-root-user", "--mount", "--propagation", "private",
                    *argv] if own_users else private_mounts(argv))
        app = self.launch(["env", "-u", "TZ", *wrapped], cwd=self.tmp, name="tokei-clock")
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

    def relink(self, first: Path, how: str) -> None:
        """/etc/localtime a link to ``first`` in the namespace's overlay of /etc, replaced on
        the test's word by one to the second zone (a new link renamed over it), as timedatectl
        does."""
        upper, work = overlay_folders(self, self.tmp)
        trigger = self.tmp / "replace"
        os.mkfifo(trigger)
        # A shell left behind in the namespace replaces the link once the test writes to the
        # trigger.
        script = ('mount -t overlay overlay -o "lowerdir=/etc,upperdir=$0,workdir=$1" /etc '
                  '&& ln -sfn "$3" /etc/localtime '
                  '&& { (read line < "$2"; ln -sfn "$4" /etc/localtime.new '
                  '&& mv -T /etc/localtime.new /etc/localtime) & exec "$5"; }')
        self.assert_turns(["sh", "-c", script, str(upper), str(work), str(trigger),
                           str(first), str(ZONEINFO / SECOND_ZONE)],
                          lambda: trigger.write_text("now\n"), how)

    def test_hour_hand_turns_when_the_link_is_replaced(self):
        self.relink(ZONEINFO / FIRST_ZONE, "/etc/localtime was made a link to")

    def test_hour_hand_turns_when_a_link_to_etc_itself_is_replaced(self):
        # A link to the folder that holds it: no zone (UTC), and the zone file and its folder
        # are one and the same to inotify.
        self.relink(Path("/etc"), "/etc/localtime, a link to /etc, was made a link to")

    def overlay_shell(self, setup: str) -> list[str]:
        """A shell that makes /etc an overlay of the row's own, runs ``setup`` there, and then
        the clock (its last argument)."""
        upper, work = overlay_folders(self, self.tmp)
        options = shlex.quote(f"lowerdir=/etc,upperdir={upper},workdir={work}")
        return ["sh", "-c", f"mount -t overlay overlay -o {options} /etc && {setup} && exec \"$0\""]

    def link_etc_to(self, target: Path) -> str:
        return f"ln -sfn {shlex.quote(str(target))} /etc/localtime"

    def test_hour_hand_turns_when_a_dangling_link_gets_its_file(self):
        zones = self.tmp / "zones"
        zones.mkdir()
        # The link names a file still to be made: the C library reads no zone, which is UTC.
        self.assert_turns(self.overlay_shell(self.link_etc_to(zones / "zone")),
                          lambda: shutil.copyfile(ZONEINFO / SECOND_ZONE, zones / "zone"),
                          "the file that /etc/localtime named was made as")

    def test_hour_hand_turns_when_the_targets_folder_comes_back(self):
        zones = self.tmp / "zones"
        zones.mkdir()
        shutil.copyfile(ZONEINFO / FIRST_ZONE, zones / "zone")

        def remove_and_make_again() -> None:
            shutil.rmtree(zones)
            # Long enough for the clock to have looked at the folder while it was missing.
            time.sleep(1.5)
            zones.mkdir()
            shutil.copyfile(ZONEINFO / SECOND_ZONE, zones / "zone")

        self.assert_turns(self.overlay_shell(self.link_etc_to(zones / "zone")),
                          remove_and_make_again,
                          "the target's folder was removed and made again holding")

    def test_hour_hand_turns_when_a_link_in_the_middle_of_a_chain_is_replaced(self):
        zones = self.tmp / "zones"
        zones.mkdir()
        (zones / "current").symlink_to(ZONEINFO / FIRST_ZONE)

        def replace_the_middle() -> None:
            (zones / "new").symlink_to(ZONEINFO / SECOND_ZONE)
            os.replace(zones / "new", zones / "current")

        self.assert_turns(self.overlay_shell(self.link_etc_to(zones / "current")),
                          replace_the_middle,
                          "the middle link of /etc/localtime -> current -> zone was made one to")

    def test_hour_hand_turns_with_no_inotify_watch_to_spare(self):
        zones = self.tmp / "zones"
        zones.mkdir()
        shutil.copyfile(ZONEINFO / FIRST_ZONE, zones / "zone")

        def rename_over_the_target() -> None:
            shutil.copyfile(ZONEINFO / SECOND_ZONE, zones / "new")
            os.replace(zones / "new", zones / "zone")

        # One watch for the user in the namespace: /etc can be watched, the target cannot.
        setup = ("echo 1 > /proc/sys/user/max_inotify_watches && "
                 + self.link_etc_to(zones / "zone"))
        self.assert_turns(self.overlay_shell(setup), rename_over_the_target,
                          "with one inotify watch allowed, a new zone file was renamed over "
                          "the target, holding", own_users=True)


if __name__ == "__main__":
    unittest.main()
