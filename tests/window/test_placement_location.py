"""Where the real clock keeps its placement, for each kind of install and user: beside the
executable where that file can be written, else the user's own file in the XDG state folder,
never under /usr, and nothing where neither can be written.

Each row runs the clock in a private mount namespace (inside a user namespace of its own where
the suite is not root), where its folder may be bound read-only or onto /usr/games, as the
user the row names: root, or a user without privileges (nobody under root; the suite's own
user, in a nested user namespace, otherwise). The row checks where the window opens, which
file a move and a close write, its bytes and mode and its folder's, that nothing else was
written, and what --help says.

Run from tests/window: TOKEI_CLOCK=../../build/src/tokei-clock PYTHONPATH=.. /usr/bin/python3 -m unittest -v test_placement_location
"""

from __future__ import annotations

import dataclasses
import hashlib
import os
import shlex
import subprocess
from pathlib import Path
from typing import Optional

from clockbase import BOM_UTF8, EXE_NAME, INI_NAME, TIMEOUT, ClockTestCase, placement_bytes
from xsession import NOBODY, Rect, copy_executable, clock_binary, is_root

STORED = Rect(300, 200, 320, 280)
DEFAULT = Rect(0, 0, 200, 160)
# Where each row's window is moved before it is closed.
MOVED_TO = (410, 330)
# Under /usr, where a system-wide install puts the program; bound to a folder of the test's.
USR_FOLDER = "/usr/games"
# Another user's file where the suite is not root: one that root owns, with a section of its own.
ROOT_OWNED_INI = Path("/usr/share/applications/openbox.desktop")


@dataclasses.dataclass(frozen=True)
class Row:
    name: str
    who: str                 # "root" or "user"
    folder: str              # "writable", "read-only" or "usr"
    beside: str = "absent"   # the file beside the executable: "absent", "own" or "other"
    xdg: Optional[str] = None  # XDG_STATE_HOME: None (unset), "absolute", "relative" or "empty"
    home: str = "set"        # "set", "unset" or "read-only"
    own_file: bool = False   # the user's own file exists already, holding OWN_PLACE
    # Which file is used: "beside", "xdg", "home" or "none"; and where the window opens.
    used: str = "beside"
    opens: Rect = DEFAULT


OWN_PLACE = Rect(120, 90, 250, 210)

ROWS = [
    Row("writable folder, no file", "user", "writable"),
    Row("writable folder, own file, root", "root", "writable", beside="own", opens=STORED),
    Row("read-only folder, no file", "user", "read-only", used="home"),
    Row("read-only folder, own file seeds the XDG file", "user", "read-only", beside="own",
        xdg="absolute", used="xdg", opens=STORED),
    Row("read-only folder, another user's file is not read", "user", "read-only", beside="other",
        xdg="relative", used="home"),
    Row("read-only folder, empty XDG_STATE_HOME, root", "root", "read-only", xdg="empty", used="home"),
    Row("read-only folder, the user's file wins over the seed", "user", "read-only", beside="own",
        own_file=True, used="home", opens=OWN_PLACE),
    Row("under /usr, no file, root", "root", "usr", used="home"),
    Row("under /usr, root's own file seeds root's", "root", "usr", beside="own", used="home", opens=STORED),
    Row("under /usr, a user with XDG_STATE_HOME", "user", "usr", xdg="absolute", used="xdg"),
    Row("under /usr, another user's file is not read", "user", "usr", beside="other", used="home"),
    Row("read-only folder, no HOME", "user", "read-only", beside="own", home="unset", used="none"),
    Row("read-only folder, read-only home", "user", "read-only", home="read-only", used="none"),
]


# The users without privileges a row can name; where the suite is not root, each is the suite's
# own user in a user namespace of its own.
USERS = {"user": NOBODY, "second user": NOBODY - 1}


def user_ids(who: str) -> tuple[int, int]:
    """The ids a row's clock runs as, as the suite sees them."""
    if not is_root() or who == "root":
        return os.geteuid(), os.getegid()
    return USERS[who], USERS[who]


def in_namespace(who: str, mounts: list[str], argv: list[str]) -> list[str]:
    """argv after mounts, in a private mount namespace, as who."""
    if is_root():
        outer = ["unshare", "--mount", "--propagation", "private"]
        uid = USERS.get(who)
        drop = [] if who == "root" else ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups"]
    else:
        outer = ["unshare", "--user", "--map-root-user", "--mount", "--propagation", "private"]
        # A user namespace of its own maps the user back to itself: no privilege over anything.
        drop = [] if who == "root" else ["unshare", "--user", f"--map-user={os.getuid()}",
                                         f"--map-group={os.getgid()}"]
    script = " && ".join([*mounts, "umask 022", 'exec "$@"'])
    return [*outer, "sh", "-c", script, "sh", *drop, *argv]


def read_only(folder: Path) -> list[str]:
    q = shlex.quote(str(folder))
    return [f"mount --bind {q} {q}", f"mount -o remount,bind,ro {q}"]


def tree(top: Path) -> dict[str, tuple[int, bytes]]:
    """Every path below top with its mode and, for files, its bytes (an executable's digest);
    the runtime folder, where the toolkit's caches go, aside."""
    found = {}
    for path in sorted(top.rglob("*")):
        if path.relative_to(top).parts[0] == "runtime":
            continue
        info = path.lstat()
        content = path.read_bytes() if path.is_file() else b""
        if info.st_mode & 0o111 and path.is_file():
            content = hashlib.sha256(content).digest()
        found[str(path.relative_to(top))] = (info.st_mode & 0o7777, content)
    return found


class PlacementLocationTest(ClockTestCase):

    def prepare(self, row: Row, base: Path):
        """The row's folders and files; the clock's path as it sees it, its mounts and its
        environment, and the paths of the three files it might write."""
        uid, gid = user_ids(row.who)
        base.mkdir(mode=0o755)
        program = base / "program"
        program.mkdir(mode=0o755)
        copy_executable(clock_binary(), program, EXE_NAME)
        beside = program / INI_NAME
        if row.beside == "own":
            beside.write_bytes(placement_bytes(*STORED.position, *STORED.size))
            os.chown(beside, uid, gid)
        mounts: list[str] = []
        if row.beside == "other":
            if is_root():
                beside.write_bytes(placement_bytes(*STORED.position, *STORED.size))
                os.chown(beside, NOBODY if row.who == "root" else 0, 0)
            else:
                self.assertTrue(ROOT_OWNED_INI.is_file(), f"{ROOT_OWNED_INI} is missing; openbox installs it")
                beside.touch()
                mounts.append(f"mount --bind {ROOT_OWNED_INI} {shlex.quote(str(beside))}")
        os.chown(program, uid, gid)
        if row.folder == "read-only":
            mounts += read_only(program)
        exe = program / EXE_NAME
        if row.folder == "usr":
            mounts.append(f"mount --bind {shlex.quote(str(program))} {USR_FOLDER}")
            exe = Path(USR_FOLDER) / EXE_NAME

        home, xdg, runtime = base / "home", base / "xdg-state", base / "runtime"
        for folder in (home, xdg, runtime):
            folder.mkdir(mode=0o700)
            os.chown(folder, uid, gid)
        if row.home == "read-only":
            mounts += read_only(home)
        home_file = home / ".local" / "state" / "tokei" / INI_NAME
        xdg_file = xdg / "tokei" / INI_NAME
        if row.own_file:
            target = xdg_file if row.used == "xdg" else home_file
            for folder in reversed([p for p in target.parents if p not in home.parents and p != home]):
                folder.mkdir(mode=0o700, exist_ok=True)
                os.chown(folder, uid, gid)
            target.write_bytes(placement_bytes(*OWN_PLACE.position, *OWN_PLACE.size))
            os.chown(target, uid, gid)

        env = ["env", "-u", "HOME", "-u", "XDG_STATE_HOME", f"XDG_RUNTIME_DIR={runtime}",
               f"XDG_CACHE_HOME={runtime / 'cache'}"]
        if row.home != "unset":
            env.append(f"HOME={home}")
        env += {None: [], "absolute": [f"XDG_STATE_HOME={xdg}"], "relative": ["XDG_STATE_HOME=xdg-state"],
                "empty": ["XDG_STATE_HOME="]}[row.xdg]
        files = {"beside": beside, "home": home_file, "xdg": xdg_file}
        return exe, mounts, env, files, program

    def expected_help(self, row: Row, exe: Path, files: dict[str, Path], base: Path) -> list[str]:
        if row.used == "none":
            if row.home == "unset":
                return ["  (none: no file beside the program can be written, and HOME is not set)"]
            return [f"  (none: this user cannot write to {base / 'home'}/, so nothing is kept)"]
        shown = exe.parent / INI_NAME if row.used == "beside" else files[row.used]
        reasons = {"writable": "  (beside the program)",
                   "read-only": f"  (this user's own: this user cannot write to {exe.parent}/)",
                   "usr": "  (this user's own: the program is under /usr, where nothing is written)"}
        reason = reasons[row.folder]
        if row.folder == "read-only" and row.beside != "absent":
            reason = f"  (this user's own: this user cannot write to {exe.parent / INI_NAME})"
        return [f"  {shown}", reason]

    def check_row(self, row: Row, base: Path) -> None:
        exe, mounts, env, files, program = self.prepare(row, base)
        before = tree(base)

        # --help first: it names the file and writes nothing.
        help_run = subprocess.run(in_namespace(row.who, mounts, [*env, str(exe), "--help"]),
                                  env=self.x.env, capture_output=True, text=True, timeout=TIMEOUT, check=False)
        self.assertEqual(help_run.returncode, 0, help_run.stderr)
        lines = help_run.stdout.splitlines()
        start = lines.index("and saved when the window is closed; for this program and user:") + 1
        expected = self.expected_help(row, exe, files, base)
        self.assertEqual(lines[start:start + len(expected)], expected, help_run.stdout)
        self.assertEqual(tree(base), before, "--help wrote something")

        app = self.launch(in_namespace(row.who, mounts, [*env, str(exe)]), cwd=base, session_bus=False,
                          name=EXE_NAME)
        window = self.x.find_window(app, timeout=TIMEOUT)
        self.assertEqual(window.settle(timeout=TIMEOUT).frame, row.opens, "where the window opens")
        window.move_frame_to(*MOVED_TO, timeout=TIMEOUT)
        frame = window.settle(timeout=TIMEOUT).frame
        self.assertEqual(frame.position, MOVED_TO)
        self.close_clock(app, window)

        after = tree(base)
        written = {path: entry for path, entry in after.items() if before.get(path) != entry}
        if row.used == "none":
            self.assertEqual(written, {}, "nothing is written where nothing can be")
            return
        used = files[row.used]
        uid, _ = user_ids(row.who)
        self.assertEqual(used.read_bytes(), placement_bytes(*frame.position, *frame.size))
        self.assertEqual(used.stat().st_mode & 0o777, 0o644)
        self.assertEqual(used.stat().st_uid, uid)
        expected_paths = {str(used.relative_to(base))}
        if row.used != "beside":
            # The folders made on the way, each private to the user.
            top = base / ("home" if row.used == "home" else "xdg-state")
            for folder in used.parents:
                if folder == top:
                    break
                if str(folder.relative_to(base)) in written:
                    self.assertEqual(folder.stat().st_mode & 0o777, 0o700, f"{folder}'s mode")
                    expected_paths.add(str(folder.relative_to(base)))
        self.assertEqual(sorted(written), sorted(expected_paths), "what was written")
        if row.used != "beside" and row.beside != "absent":
            self.assertEqual(after[str((program / INI_NAME).relative_to(base))],
                             before[str((program / INI_NAME).relative_to(base))], "the file beside")

    def test_each_install_and_user_keeps_the_right_file(self):
        for index, row in enumerate(ROWS):
            with self.subTest(row.name):
                self.check_row(row, self.tmp / f"row-{index}")


class SharedInstallTest(ClockTestCase):
    """One install under /usr, as a package puts it, used by root and two users in turn: each
    closes the clock at a place of their own and finds it there at the next start."""

    def test_each_user_comes_back_to_their_own_place(self):
        program = self.tmp / "usr-games"
        program.mkdir(mode=0o755)
        copy_executable(clock_binary(), program, EXE_NAME)
        exe = Path(USR_FOLDER) / EXE_NAME
        mounts = [f"mount --bind {shlex.quote(str(program))} {USR_FOLDER}"]
        places = {"root": (50, 60), "user": (400, 120), "second user": (700, 500)}
        homes = {}
        for who in places:
            uid, gid = user_ids(who)
            homes[who] = self.tmp / f"home-{who.replace(' ', '-')}"
            runtime = self.tmp / f"runtime-{who.replace(' ', '-')}"
            for folder in (homes[who], runtime):
                folder.mkdir(mode=0o700)
                os.chown(folder, uid, gid)
        before = tree(program)

        def start(who):
            runtime = self.tmp / f"runtime-{who.replace(' ', '-')}"
            env = ["env", "-u", "XDG_STATE_HOME", f"HOME={homes[who]}", f"XDG_RUNTIME_DIR={runtime}",
                   f"XDG_CACHE_HOME={runtime / 'cache'}"]
            app = self.launch(in_namespace(who, mounts, [*env, str(exe)]), session_bus=False, name=EXE_NAME)
            return app, self.x.find_window(app, timeout=TIMEOUT)

        for who, place in places.items():
            with self.subTest("first start", who=who):
                app, window = start(who)
                self.assertEqual(window.settle(timeout=TIMEOUT).frame, DEFAULT)
                window.move_frame_to(*place, timeout=TIMEOUT)
                self.close_clock(app, window)
        for who, place in places.items():
            with self.subTest("next start", who=who):
                app, window = start(who)
                frame = window.settle(timeout=TIMEOUT).frame
                self.assertEqual(frame, Rect(*place, DEFAULT.width, DEFAULT.height))
                self.close_clock(app, window)
                saved = homes[who] / ".local" / "state" / "tokei" / INI_NAME
                self.assertEqual(saved.read_bytes(), placement_bytes(*place, DEFAULT.width, DEFAULT.height))
                self.assertEqual(saved.stat().st_uid, user_ids(who)[0])
        self.assertEqual(tree(program), before, "something was written under /usr")


# A folder named in Latin-1, as old archives and file systems have them: "Büro" with ü as 0xFC.
LATIN1_FOLDER = os.fsdecode(b"B\xfcro")


class FolderNameTest(ClockTestCase):
    """A folder whose name is not UTF-8 keeps the file beside the executable, and --help shows
    the name escaped; an executable whose own name is its placement name keeps nothing."""

    def help_lines(self, exe: Path) -> list[str]:
        result = subprocess.run([str(exe), "--help"], env=self.x.env, capture_output=True, text=True,
                                timeout=TIMEOUT, check=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        start = lines.index("and saved when the window is closed; for this program and user:") + 1
        return lines[start:start + 2]

    def test_a_folder_named_in_latin1_keeps_the_file(self):
        for stored in (None, STORED):
            with self.subTest(stored=stored):
                folder = self.tmp / ("stored" if stored else "new") / LATIN1_FOLDER
                folder.mkdir(parents=True)
                exe = copy_executable(clock_binary(), folder, EXE_NAME)
                ini = folder / INI_NAME
                if stored:
                    ini.write_bytes(placement_bytes(*stored.position, *stored.size))
                self.assertEqual(self.help_lines(exe),
                                 [f"  {folder.parent}/B\\xfcro/{INI_NAME}", "  (beside the program)"])
                app, window = self.start_exe(exe)
                self.assertEqual(window.settle(timeout=TIMEOUT).frame, stored or DEFAULT)
                expected = placement_bytes(*stored.position, *stored.size) if stored else BOM_UTF8
                self.assertEqual(ini.read_bytes(), expected, "the start-up rewrite")
                window.move_frame_to(*MOVED_TO, timeout=TIMEOUT)
                frame = window.settle(timeout=TIMEOUT).frame
                self.close_clock(app, window)
                self.assertEqual(ini.read_bytes(), placement_bytes(*frame.position, *frame.size))
                self.assertEqual(sorted(p.name for p in folder.iterdir()), [EXE_NAME, INI_NAME])

    def test_an_executable_named_as_its_placement_file_keeps_nothing(self):
        exe = copy_executable(clock_binary(), self.tmp, "clock.ini")
        self.assertEqual(self.help_lines(exe)[0],
                         "  (none: the placement file would be the program itself, so nothing is kept)")
