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
import unittest
from pathlib import Path
from typing import Callable, Optional

from clockbase import TIMEOUT, ClockTestCase, Face, angle_between, hand_direction
from clockbase.sessions import overlay_folders
from xsession import Image, private_mounts, wait_until

ZONEINFO = Path("/usr/share/zoneinfo")
# From UTC to India's zone: +5:30, so the hour hand turns by 165 degrees, unmistakably.
FIRST_ZONE, FIRST_OFFSET = "Etc/UTC", datetime.timedelta(0)
SECOND_ZONE, SECOND_OFFSET = "Asia/Kolkata", datetime.timedelta(hours=5, minutes=30)
# A zone far from both, for a row that must see the clock leave it for UTC first.
THIRD_ZONE, THIRD_OFFSET = "Asia/Tokyo", datetime.timedelta(hours=9)
# The hour hand moves half a degree a minute: 3 degrees allow for six minutes of slack.
TOLERANCE = 3.0


def hour_hand_at(hour: int, minute: int) -> float:
    """Where the hour hand points at a time of day, in degrees clockwise from 3 o'clock: half a
    degree a minute. The rows run at the real time, so their expectation is computed; the
    rule itself is checked against literal rows (test_hour_hand_rule_of_the_rows)."""
    return ((hour % 12) + minute / 60) * 30 - 90.0


def expected_hour_hand(offset: datetime.timedelta) -> float:
    """Where the hour hand points now, in a zone ``offset`` from UTC."""
    local = datetime.datetime.now(datetime.timezone.utc) + offset
    return hour_hand_at(local.hour, local.minute)


class TimeZoneChangeTest(ClockTestCase):
    """A change of the system's zone under the running clock turns its hour hand."""

    def hour_hand(self, window, face: Face) -> Optional[float]:
        image = Image.load(window.screenshot(self.x.folder / "zone.png", timeout=TIMEOUT))
        found, score = hand_direction(image, face, "hour")
        return found if score >= 0.8 else None

    def wait_shows(self, window, face: Face, zone: str, offset: datetime.timedelta,
                   how: str) -> float:
        """Wait until the hour hand shows the time in ``zone``; its direction. A timeout fails
        the row with where the hand last pointed."""
        last: list[Optional[float]] = [None]

        def shown() -> Optional[list[float]]:
            last[0] = found = self.hour_hand(window, face)
            # A list: a direction of 0 degrees is a real answer.
            return [found] if found is not None and abs(angle_between(
                expected_hour_hand(offset), found)) <= TOLERANCE else None

        try:
            return wait_until(shown, f"the hour hand to show {zone}", TIMEOUT)[0]
        except TimeoutError:
            self.fail(f"after {how} {zone} the hour hand still points to {last[0]} deg; "
                      f"expected {expected_hour_hand(offset) % 360:.1f} deg")

    def assert_turns(self, folder: Path, shell: list[str],
                     change: Callable[[Callable[[str, datetime.timedelta, str], float]], None],
                     how: str, own_users: bool = False,
                     first: tuple[str, datetime.timedelta] = (FIRST_ZONE, FIRST_OFFSET)) -> None:
        """Start the clock from ``folder`` through ``shell`` in a private mount namespace, where it
        sees the ``first`` zone; ``change`` makes the second zone the system's (it may wait on
        the hand on the way, through the function it is given); the hour hand must turn by the
        zones' difference. ``shell`` gets the clock's path as its last argument. With
        ``own_users`` the namespace is always inside a user namespace of its own, root or not,
        whose limits the row may set. The clock is ended at the row's end."""
        exe, _ini = self.install(folder)
        argv = [*shell, str(exe)]
        wrapped = (["unshare", "--user", "--map-root-user", "--mount", "--propagation", "private",
                    *argv] if own_users else private_mounts(argv))
        app = self.launch(["env", "-u", "TZ", *wrapped], cwd=folder, name="tokei-clock")
        try:
            window = self.x.find_window(app, timeout=TIMEOUT)
            client = window.client_rect()
            face = Face(client.width, client.height)
            first_zone, first_offset = first

            before = self.hour_hand(window, face)
            self.assertIsNotNone(before, "the hour hand before the change")
            self.assertLessEqual(abs(angle_between(expected_hour_hand(first_offset), before)),
                                 TOLERANCE, f"the hour hand in {first_zone}")

            change(lambda zone, offset, what: self.wait_shows(window, face, zone, offset, what))

            after = self.wait_shows(window, face, SECOND_ZONE, SECOND_OFFSET, how)
            offset_turn = (SECOND_OFFSET - first_offset).total_seconds() / 3600 * 30
            self.assertLessEqual(abs(angle_between(before + offset_turn, after)), TOLERANCE,
                                 "the hour hand's turn")
            self.assertTrue(app.running, app.stderr())
        finally:
            app.terminate()

    def test_hour_hand_rule_of_the_rows(self):
        for (hour, minute), angle in (((13, 30), -45), ((0, 0), -90), ((12, 45), 292.5),
                                      ((9, 5), 182.5), ((23, 59), 269.5)):
            with self.subTest(f"{hour:02}:{minute:02}"):
                self.assertAlmostEqual(angle_between(angle, hour_hand_at(hour, minute)), 0)

    def test_hour_hand_turns_by_the_zones_offset(self):
        zone = self.tmp / "localtime"
        shutil.copyfile(ZONEINFO / FIRST_ZONE, zone)
        # The C library tells a changed zone file by its inode and modification time in
        # seconds; an old time on the first content keeps the rewrite from looking unchanged.
        os.utime(zone, (0, 0))
        self.assert_turns(self.tmp,
                          ["sh", "-c", 'mount --bind "$0" /etc/localtime && exec "$1"', str(zone)],
                          lambda _shows: zone.write_bytes((ZONEINFO / SECOND_ZONE).read_bytes()),
                          "the zone file became")

    # -- the shapes /etc/localtime takes in an overlay of /etc of the row's own, one row each

    def overlay_shell(self, folder: Path, setup: str) -> list[str]:
        """A shell that makes /etc an overlay of the row's own, runs ``setup`` there, and then
        the clock (its last argument)."""
        upper, work = overlay_folders(self, folder)
        options = shlex.quote(f"lowerdir=/etc,upperdir={upper},workdir={work}")
        return ["sh", "-c", f"mount -t overlay overlay -o {options} /etc && {setup} && exec \"$0\""]

    def link_etc_to(self, target: Path) -> str:
        return f"ln -sfn {shlex.quote(str(target))} /etc/localtime"

    def relink(self, folder: Path, first: Path, how: str) -> None:
        """/etc/localtime a link to ``first`` in the namespace's overlay of /etc, replaced on
        the test's word by one to the second zone (a new link renamed over it), as timedatectl
        does."""
        upper, work = overlay_folders(self, folder)
        trigger = folder / "replace"
        os.mkfifo(trigger)
        # A shell left behind in the namespace replaces the link once the test writes to the
        # trigger.
        script = ('mount -t overlay overlay -o "lowerdir=/etc,upperdir=$0,workdir=$1" /etc '
                  '&& ln -sfn "$3" /etc/localtime '
                  '&& { (read line < "$2"; ln -sfn "$4" /etc/localtime.new '
                  '&& mv -T /etc/localtime.new /etc/localtime) & exec "$5"; }')
        self.assert_turns(folder, ["sh", "-c", script, str(upper), str(work), str(trigger),
                                   str(first), str(ZONEINFO / SECOND_ZONE)],
                          lambda _shows: trigger.write_text("now\n"), how)

    def link_replaced(self, folder: Path) -> None:
        self.relink(folder, ZONEINFO / FIRST_ZONE, "/etc/localtime was made a link to")

    def link_to_etc_replaced(self, folder: Path) -> None:
        # A link to the folder that holds it: no zone (UTC), and the zone file and its folder
        # are one and the same to inotify.
        self.relink(folder, Path("/etc"), "/etc/localtime, a link to /etc, was made a link to")

    def dangling_link_gets_its_file(self, folder: Path) -> None:
        zones = folder / "zones"
        zones.mkdir()
        # The link names a file still to be made: the C library reads no zone, which is UTC.
        self.assert_turns(folder, self.overlay_shell(folder, self.link_etc_to(zones / "zone")),
                          lambda _shows: shutil.copyfile(ZONEINFO / SECOND_ZONE, zones / "zone"),
                          "the file that /etc/localtime named was made as")

    def targets_folder_comes_back(self, folder: Path) -> None:
        zones = folder / "zones"
        zones.mkdir()
        # A zone other than UTC first, so that the clock's look at the missing folder shows:
        # with no file the C library reads no zone, which is UTC.
        shutil.copyfile(ZONEINFO / THIRD_ZONE, zones / "zone")

        def remove_and_make_again(shows) -> None:
            shutil.rmtree(zones)
            shows(FIRST_ZONE, FIRST_OFFSET, "the target's folder was removed, leaving")
            zones.mkdir()
            shutil.copyfile(ZONEINFO / SECOND_ZONE, zones / "zone")

        self.assert_turns(folder, self.overlay_shell(folder, self.link_etc_to(zones / "zone")),
                          remove_and_make_again,
                          "the target's folder was removed and made again holding",
                          first=(THIRD_ZONE, THIRD_OFFSET))

    def middle_link_replaced(self, folder: Path) -> None:
        zones = folder / "zones"
        zones.mkdir()
        (zones / "current").symlink_to(ZONEINFO / FIRST_ZONE)

        def replace_the_middle(_shows) -> None:
            (zones / "new").symlink_to(ZONEINFO / SECOND_ZONE)
            os.replace(zones / "new", zones / "current")

        self.assert_turns(folder, self.overlay_shell(folder, self.link_etc_to(zones / "current")),
                          replace_the_middle,
                          "the middle link of /etc/localtime -> current -> zone was made one to")

    def test_hour_hand_turns_when_the_zone_link_changes(self):
        rows = (
            ("the link is replaced", self.link_replaced),
            ("a link to /etc itself is replaced", self.link_to_etc_replaced),
            ("a dangling link gets its file", self.dangling_link_gets_its_file),
            ("the target's folder comes back", self.targets_folder_comes_back),
            ("a link in the middle of a chain is replaced", self.middle_link_replaced),
        )
        for name, row in rows:
            with self.subTest(name):
                folder = self.tmp / name.replace(" ", "-").replace("/", "").replace("'", "")
                folder.mkdir()
                row(folder)

    def test_hour_hand_turns_with_no_inotify_watch_to_spare(self):
        zones = self.tmp / "zones"
        zones.mkdir()
        shutil.copyfile(ZONEINFO / FIRST_ZONE, zones / "zone")

        def rename_over_the_target(_shows) -> None:
            shutil.copyfile(ZONEINFO / SECOND_ZONE, zones / "new")
            os.replace(zones / "new", zones / "zone")

        # One watch for the user in the namespace: /etc can be watched, the target cannot.
        setup = ("echo 1 > /proc/sys/user/max_inotify_watches && "
                 + self.link_etc_to(zones / "zone"))
        self.assert_turns(self.tmp, self.overlay_shell(self.tmp, setup), rename_over_the_target,
                          "with one inotify watch allowed, a new zone file was renamed over "
                          "the target, holding", own_users=True)


if __name__ == "__main__":
    unittest.main()
