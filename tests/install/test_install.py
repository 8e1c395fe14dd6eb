"""Tokei as an installed desktop application: its desktop entry, AppStream metadata, icon and
manual page pass their validators, `cmake --install` puts each file where desktops and man look
for it, and the program answers --help and --version as GNU programs do, without a display.

CTest runs one class at a time; by hand, from a configured and built tree:

    TOKEI_SOURCE_DIR=. TOKEI_BUILD_DIR=build TOKEI_VERSION=1.0.0 PYTHONPATH=tests \
        /usr/bin/python3 -m unittest discover -s tests/install -v
"""

import configparser
import os
import selectors
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unicodedata
import unittest
import xml.etree.ElementTree as ET
from collections import Counter
from pathlib import Path

from clockbase.installs import (APP_ID, EXECUTABLE, ICON_SIZES, build_dir, required_env, run,
                                run_apart, source_dir, tool)
from xsession import Image
from xsession.process import copy_executable, wait_until
from xsession.users import as_unprivileged, give_to_unprivileged

SVG_NS = "{http://www.w3.org/2000/svg}"
XLINK_HREF = "{http://www.w3.org/1999/xlink}href"

# Every file an install holds, relative to its prefix, with its permission bits.
INSTALLED = {
    f"bin/{EXECUTABLE}": 0o755,
    f"share/applications/{APP_ID}.desktop": 0o644,
    f"share/icons/hicolor/scalable/apps/{APP_ID}.svg": 0o644,
    **{f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png": 0o644 for n in ICON_SIZES},
    f"share/metainfo/{APP_ID}.metainfo.xml": 0o644,
    f"share/man/man1/{EXECUTABLE}.1": 0o644,
    "share/doc/tokei/LICENSE": 0o644,
}

# The installed files that are copied from the source tree unchanged.
FROM_SOURCE = {
    f"share/applications/{APP_ID}.desktop": f"data/{APP_ID}.desktop",
    f"share/icons/hicolor/scalable/apps/{APP_ID}.svg": f"data/{APP_ID}.svg",
    **{f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png": f"data/icons/{n}.png" for n in ICON_SIZES},
    f"share/metainfo/{APP_ID}.metainfo.xml": f"data/{APP_ID}.metainfo.xml",
    "share/doc/tokei/LICENSE": "LICENSE",
}

DIAL_GREY = (0xE0, 0xE0, 0xE0)


# Both ways the metadata validator runs: offline, and as a packager's checks run it, fetching
# what the file points at.
APPSTREAM_MODES = (("offline", ["--no-net"]), ("online", []))


def read_entry(path):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str  # keys are case-sensitive, and "Name[ja]" must stay as it is
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return parser["Desktop Entry"]


def exec_program(entry):
    """The program an Exec line starts: its first word, field codes and arguments aside."""
    return shlex.split(entry["Exec"])[0]


class DesktopEntryTest(unittest.TestCase):
    path = source_dir() / "data" / f"{APP_ID}.desktop"

    def test_passes_desktop_file_validate(self):
        # desktop-file-validate has exited 0 while printing errors, so its words count, not only its status.
        result = run([tool("desktop-file-validate"), str(self.path)])
        errors = [line for line in result.stdout.splitlines() if "error:" in line]
        self.assertEqual(errors, [], result.stdout)
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_names_the_clock_in_english_and_japanese(self):
        entry = read_entry(self.path)
        self.assertEqual(entry.get("Type"), "Application")
        self.assertEqual(entry.get("Name"), "Tokei")
        self.assertEqual(entry.get("Name[ja]"), "時計")
        self.assertEqual(entry.get("Terminal"), "false")

    def test_is_listed_as_a_clock_among_the_utilities(self):
        categories = read_entry(self.path)["Categories"].rstrip(";").split(";")
        self.assertIn("Utility", categories)
        self.assertIn("Clock", categories)

    def test_names_its_icon_by_theme_name(self):
        icon = read_entry(self.path)["Icon"]
        self.assertEqual(icon, APP_ID, "an icon looked up in the theme, not a path or a file name")

    def test_window_class_is_what_qt_gives_the_window(self):
        # Qt names the X11 window's instance after the executable's file name.
        entry = read_entry(self.path)
        self.assertEqual(entry["StartupWMClass"], Path(exec_program(entry)).name)


class MetainfoTest(unittest.TestCase):
    path = source_dir() / "data" / f"{APP_ID}.metainfo.xml"

    def setUp(self):
        self.root = ET.parse(self.path).getroot()

    def test_passes_appstreamcli_validate(self):
        for mode, options in APPSTREAM_MODES:
            with self.subTest(mode):
                check_appstream_validate(self, self.path, options)

    def test_id_is_the_file_name(self):
        self.assertEqual(self.root.findtext("id"), APP_ID)
        self.assertEqual(self.path.name, f"{APP_ID}.metainfo.xml")

    def test_launches_the_desktop_entry(self):
        launchables = self.root.findall("launchable")
        self.assertEqual([(l.get("type"), l.text) for l in launchables],
                         [("desktop-id", f"{APP_ID}.desktop")])
        self.assertTrue((source_dir() / "data" / launchables[0].text).is_file())

    def test_provides_the_executable(self):
        self.assertEqual([b.text for b in self.root.findall("provides/binary")], [EXECUTABLE])

    def test_points_at_no_host(self):
        # The project has no web site: a screenshot or home page URL would name a host that
        # does not exist, which the online validation and software centres then fail to reach.
        for element in self.root.iter():
            for where, value in [("text", element.text or ""), *element.attrib.items()]:
                self.assertNotIn("://", value, f"<{element.tag}> {where} names a URL")

    def test_licence_is_the_licence_file(self):
        self.assertEqual(self.root.findtext("project_license"), "MIT")
        text = (source_dir() / "LICENSE").read_text(encoding="utf-8")
        self.assertTrue(text.startswith("MIT License\n\nCopyright (c) 2026 the Tokei authors\n"), text[:80])
        # The MIT terms' two sentences that a copy must carry.
        self.assertIn("The above copyright notice and this permission notice shall be included in all\n"
                      "copies or substantial portions of the Software.", text)
        self.assertIn('THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND', text)

    def test_newest_release_is_the_project_version(self):
        version = required_env("TOKEI_VERSION")
        releases = self.root.findall("releases/release")
        self.assertTrue(releases, "no release listed")
        # AppStream lists releases newest first.
        self.assertEqual(releases[0].get("version"), version)


def check_appstream_validate(case, path, options):
    """appstreamcli validate passes on path: no error, and status 0."""
    result = run([tool("appstreamcli"), "validate", *options, "--pedantic", str(path)])
    errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
    case.assertEqual(errors, [], result.stdout)
    case.assertEqual(result.returncode, 0, result.stdout)


class IconTest(unittest.TestCase):
    path = source_dir() / "data" / f"{APP_ID}.svg"

    def test_is_an_svg_document_with_a_square_view_box(self):
        root = ET.parse(self.path).getroot()
        self.assertEqual(root.tag, f"{SVG_NS}svg")
        box = [float(v) for v in root.get("viewBox", "").replace(",", " ").split()]
        self.assertEqual(len(box), 4, f"viewBox {root.get('viewBox')!r}")
        self.assertGreater(box[2], 0)
        self.assertEqual(box[2], box[3], "icon themes expect a square icon")

    def test_stands_alone(self):
        # Theme renderers draw the file on its own: no fonts to depend on, nothing outside it.
        root = ET.parse(self.path).getroot()
        for element in root.iter():
            self.assertNotIn(element.tag, (f"{SVG_NS}text", f"{SVG_NS}image"))
            for key in ("href", XLINK_HREF):
                href = element.get(key)
                if href is not None:
                    self.assertTrue(href.startswith("#"), f"reference outside the icon: {href}")

    def test_renders_as_the_face(self):
        side = 96
        with tempfile.TemporaryDirectory() as tmp:
            png = Path(tmp) / "icon.png"
            result = run([tool("rsvg-convert"), "-w", str(side), "-h", str(side),
                          "-o", str(png), str(self.path)])
            self.assertEqual(result.returncode, 0, result.stdout)
            image = Image.load(png)
        self.assertEqual((image.width, image.height), (side, side))

        # A round dial: the corners stay clear, and the dial reaches every edge, centred.
        for x, y in ((0, 0), (side - 1, 0), (0, side - 1), (side - 1, side - 1)):
            self.assertEqual(image.rgba(x, y)[3], 0, f"corner {x},{y} is painted")
        opaque = [(x, y, p[:3]) for x, y, p in image.pixels() if p[3] == 255]
        xs = [x for x, _, _ in opaque]
        ys = [y for _, y, _ in opaque]
        for low, high in ((min(xs), max(xs)), (min(ys), max(ys))):
            self.assertLessEqual(low, 2)
            self.assertGreaterEqual(high, side - 3)
            self.assertLessEqual(abs(low - (side - 1 - high)), 1, "dial off centre")

        colours = Counter(rgb for _, _, rgb in opaque)
        self.assertEqual(colours.most_common(1)[0][0], DIAL_GREY, "the dial is light grey")

        def count(test):
            return sum(n for rgb, n in colours.items() if test(*rgb))

        self.assertGreater(count(lambda r, g, b: r > 200 and g < 60 and b < 60), 10, "no red second hand")
        self.assertGreater(count(lambda r, g, b: b > 200 and r < 60 and g < 60), 10, "no blue minute hand")
        self.assertGreater(count(lambda r, g, b: max(r, g, b) < 40), 200, "no black rim, numerals or hour hand")


class InstalledTree:
    """Checks on an install below `prefix_dir`, the prefix as seen on this machine."""

    def __init__(self, case, prefix_dir):
        self.case = case
        self.prefix = Path(prefix_dir)

    def check_files(self, top):
        """Every file in its standard place with its permissions, and no other file below `top`."""
        found = {str(p.relative_to(self.prefix)) for p in Path(top).rglob("*") if not p.is_dir()}
        self.case.assertEqual(sorted(found), sorted(INSTALLED))
        for relative, mode in INSTALLED.items():
            path = self.prefix / relative
            self.case.assertEqual(path.stat().st_mode & 0o7777, mode, f"{relative} mode")
        for installed, source in FROM_SOURCE.items():
            self.case.assertEqual((self.prefix / installed).read_bytes(),
                                  (source_dir() / source).read_bytes(), f"{installed} differs from {source}")

    def check_entry_points_at_installed_files(self):
        entry = read_entry(self.prefix / "share" / "applications" / f"{APP_ID}.desktop")
        program = exec_program(entry)
        self.case.assertNotIn("/", program, "Exec should find the program on PATH")
        binary = self.prefix / "bin" / program
        self.case.assertTrue(os.access(binary, os.X_OK), f"Exec={entry['Exec']} has no executable {binary}")

        icons = sorted((self.prefix / "share" / "icons" / "hicolor").glob(f"*/apps/{entry['Icon']}.*"))
        self.case.assertTrue(icons, f"Icon={entry['Icon']} is not in the hicolor theme")

        metainfo = ET.parse(self.prefix / "share" / "metainfo" / f"{APP_ID}.metainfo.xml").getroot()
        for desktop_id in metainfo.findall("launchable"):
            self.case.assertTrue((self.prefix / "share" / "applications" / desktop_id.text).is_file())
        for name in metainfo.findall("provides/binary"):
            self.case.assertTrue(os.access(self.prefix / "bin" / name.text, os.X_OK), name.text)

    def check_validators(self):
        """Each installed file passes its validator, as a packager's checks run them."""
        entry = self.prefix / "share" / "applications" / f"{APP_ID}.desktop"
        result = run([tool("desktop-file-validate"), str(entry)])
        self.case.assertEqual([l for l in result.stdout.splitlines() if "error:" in l], [], result.stdout)
        self.case.assertEqual(result.returncode, 0, result.stdout)
        metainfo = self.prefix / "share" / "metainfo" / f"{APP_ID}.metainfo.xml"
        for mode, options in APPSTREAM_MODES:
            with self.case.subTest(mode):
                check_appstream_validate(self.case, metainfo, options)
                # validate-tree also checks that the metadata and the desktop entry agree.
                result = run([tool("appstreamcli"), "validate-tree", *options, str(self.prefix)])
                self.case.assertEqual(result.returncode, 0, result.stdout)

    def check_manual_page(self, scratch):
        """man renders the installed page without a warning, and it tells what --help tells."""
        page = self.prefix / "share" / "man" / "man1" / f"{EXECUTABLE}.1"
        # man's own cache and configuration stay out of the user's home.
        env = dict(os.environ, HOME=str(scratch), MANWIDTH="80", LC_ALL="C.UTF-8")
        for name in ("MANPAGER", "PAGER", "MAN_KEEP_FORMATTING", "MANOPT"):
            env.pop(name, None)
        result = run_apart([tool("man"), "--warnings", "-E", "UTF-8", "-l", str(page)], env=env)
        self.case.assertEqual(result.stderr, "", "man warned")
        self.case.assertEqual(result.returncode, 0)
        text = result.stdout
        self.case.assertIn(f"Tokei {required_env('TOKEI_VERSION')}", text)
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "ENVIRONMENT", "SIGNALS",
                        "EXIT STATUS", "SEE ALSO"):
            self.case.assertIn(f"\n{heading}\n", text)
        for word in HELP_WORDS + ("tokei-clock.ini", "[Form]", "X=0", "Y=0", "W=200", "H=160", "UTF-8",
                                  "$XDG_STATE_HOME/tokei/tokei-clock.ini", "~/.local/state/tokei", "HOME"):
            self.case.assertIn(word, text)

    def check_keeps_placement_beside_executable(self, scratch):
        """The installed program starts and creates its placement file next to itself."""
        binary = self.prefix / "bin" / EXECUTABLE
        placement = binary.with_suffix(".ini")
        # A home and a runtime folder of its own: fonts may cache under HOME.
        home, runtime = Path(scratch) / "clock-home", Path(scratch) / "runtime"
        for folder in (home, runtime):
            folder.mkdir(mode=0o700)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=str(home),
                   XDG_CACHE_HOME=str(home / ".cache"), XDG_RUNTIME_DIR=str(runtime))
        with open(Path(scratch) / "clock.log", "w+", encoding="utf-8", errors="replace") as log:
            clock = subprocess.Popen([str(binary)], env=env, stdout=log, stderr=subprocess.STDOUT)
            try:
                deadline = time.monotonic() + 20
                while not placement.exists() and clock.poll() is None and time.monotonic() < deadline:
                    time.sleep(0.05)
                if clock.poll() is not None:
                    log.seek(0)
                    self.case.fail(f"{binary} ended with status {clock.returncode}: {log.read()}")
                self.case.assertTrue(placement.is_file(), f"no {placement} after start-up")
            finally:
                if clock.poll() is None:
                    clock.send_signal(signal.SIGTERM)
                    try:
                        clock.wait(timeout=10)
                    except subprocess.TimeoutExpired:
                        clock.kill()
                        clock.wait()


# What --help names and the manual page tells too: the options, the environment, the signals.
HELP_WORDS = ("--help", "--version", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "SIGTERM", "SIGINT", "SIGHUP")

# What the clock prints when it starts with no display to open.
NO_DISPLAY_LINE = f"{EXECUTABLE}: cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set\n"


def screen_width(line):
    """Columns a terminal gives line: two for each wide character (時計)."""
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)


class Listeners:
    """An X display (TCP, 127.0.0.1:N) and a Wayland socket that listen, never answer, and
    keep every connection made to them: a program that opened a display shows up here."""

    def __init__(self, folder):
        self.x11 = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.display = None
        for number in range(20, 200):
            try:
                self.x11.bind(("127.0.0.1", 6000 + number))
            except OSError:
                continue
            self.display = f"127.0.0.1:{number}"
            break
        if self.display is None:
            self.x11.close()
            raise RuntimeError("no free TCP port for an X display in 6020..6199")
        self.x11.listen(8)
        self.wayland_path = Path(folder) / "wayland-test"
        self.wayland = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.wayland.bind(str(self.wayland_path))
        self.wayland.listen(8)
        self.accepted = []

    def env(self):
        return {"DISPLAY": self.display, "WAYLAND_DISPLAY": str(self.wayland_path)}

    def connections(self):
        """Names of the listeners that were connected to; a connection made and closed again
        still waits in the backlog."""
        with selectors.DefaultSelector() as selector:
            for name, listener in (("X11", self.x11), ("Wayland", self.wayland)):
                selector.register(listener, selectors.EVENT_READ, name)
            for key, _ in selector.select(timeout=0):
                connection, _ = key.fileobj.accept()
                self.accepted.append(connection)
        return sorted({name for name, listener in (("X11", self.x11), ("Wayland", self.wayland))
                       if any(c.family == listener.family for c in self.accepted)})

    def close(self):
        for s in [self.x11, self.wayland, *self.accepted]:
            s.close()


def tree_state(top):
    """Every path below top with its size, mode and modification time."""
    return {str(p.relative_to(top)): (p.lstat().st_size, p.lstat().st_mode, p.lstat().st_mtime_ns)
            for p in Path(top).rglob("*")}


class CommandLineTest(unittest.TestCase):
    """--help and --version on the built program: on standard output, status 0, no display
    opened, nothing written; any other argument still starts the clock."""

    def setUp(self):
        self.scratch = Path(tempfile.mkdtemp(prefix="tokei-cli-"))
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.folder = self.scratch / "bin"
        self.folder.mkdir()
        # A copy named otherwise: the file the help names comes from the running program.
        self.clock = copy_executable(build_dir() / "src" / EXECUTABLE, self.folder, "my-clock")
        self.placement = self.folder / "my-clock.ini"
        self.home = self.scratch / "home"
        self.runtime = self.scratch / "runtime"
        for folder in (self.home, self.runtime):
            folder.mkdir(mode=0o700)
        self.listeners = Listeners(self.runtime)
        self.addCleanup(self.listeners.close)

    def environment(self, display):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY")}
        env.update(HOME=str(self.home), XDG_CACHE_HOME=str(self.home / ".cache"),
                   XDG_CONFIG_HOME=str(self.home / ".config"), XDG_RUNTIME_DIR=str(self.runtime))
        if display == "listening":
            env.update(self.listeners.env())
        elif display == "listening X11":
            env.update(self.listeners.env(), QT_QPA_PLATFORM="xcb")
        return env

    def answer(self, args, display, placement=None):
        """Runs the copy with args; checks that it opened no display and wrote nothing."""
        self.placement.unlink(missing_ok=True)
        if placement is not None:
            self.placement.write_bytes(placement)
            os.utime(self.placement, ns=(1_000_000_000, 1_000_000_000))
        before = tree_state(self.scratch)
        result = run_apart([str(self.clock), *args], env=self.environment(display))
        self.assertEqual(self.listeners.connections(), [], "a display was opened")
        self.assertEqual(tree_state(self.scratch), before, "a file was written")
        if placement is not None:
            self.assertEqual(self.placement.read_bytes(), placement)
        return result

    def check_help(self, result, placement_line=None):
        self.assertEqual((result.returncode, result.stderr), (0, ""), result.stdout)
        lines = result.stdout.splitlines()
        self.assertTrue(lines[0].startswith(f"Usage: {EXECUTABLE} "), lines[0])
        self.assertIn(f"  {placement_line or self.placement}", lines)
        for word in HELP_WORDS:
            self.assertIn(word, result.stdout)
        # One screen of a terminal: 24 lines of 80 columns.
        self.assertLessEqual(len(lines), 24, result.stdout)
        for line in lines:
            self.assertLessEqual(screen_width(line), 80, line)
        return lines

    def check_version(self, result):
        self.assertEqual((result.returncode, result.stderr), (0, ""), result.stdout)
        self.assertEqual(result.stdout.splitlines()[0], f"{EXECUTABLE} (Tokei) {required_env('TOKEI_VERSION')}")

    def test_help_and_version_answer_without_a_display(self):
        rows = [
            # name, arguments, which answer
            ("help", ["--help"], "help"),
            ("version", ["--version"], "version"),
            ("help shortened", ["--he"], "help"),
            ("version shortened", ["--v"], "version"),
            ("help among other arguments", ["-geometry", "50x50", "--help"], "help"),
            ("the first of the two", ["--version", "--help"], "version"),
        ]
        for display in ("none", "listening", "listening X11"):
            for name, args, which in rows:
                for placement in (None, b"\xef\xbb\xbf[Form]\r\nX=5\r\n"):
                    with self.subTest(name, display=display, placement=placement is not None):
                        result = self.answer(args, display, placement)
                        if which == "help":
                            lines = self.check_help(result)
                            self.assertEqual(lines[lines.index(f"  {self.placement}") + 1], "  (beside the program)")
                        else:
                            self.check_version(result)
                        if placement is None:
                            self.assertFalse(self.placement.exists())

    def test_help_names_the_users_own_file_where_the_folder_cannot_be_written(self):
        # A folder this user cannot write to, as /usr/bin is for a system-wide install.
        self.scratch.chmod(0o755)
        self.folder.chmod(0o755)
        give_to_unprivileged(self.runtime)
        give_to_unprivileged(self.home)
        self.folder.chmod(0o555)
        self.addCleanup(self.folder.chmod, 0o755)
        env = {k: v for k, v in self.environment("none").items() if k != "XDG_STATE_HOME"}
        result = run_apart(as_unprivileged([str(self.clock), "--help"]), env=env)
        own = self.home / ".local" / "state" / "tokei" / "my-clock.ini"
        lines = self.check_help(result, own)
        self.assertIn(f"  (this user's own: this user cannot write to {self.folder}/)", lines)
        self.assertFalse((self.home / ".local").exists(), "--help made the folder")

    def test_an_answer_that_cannot_be_written_fails(self):
        for option in ("--help", "--version"):
            with self.subTest(option), open("/dev/full", "w") as full:
                result = run_apart([str(self.clock), option], env=self.environment("none"), stdout=full)
                self.assertEqual(result.returncode, 1)
                self.assertIn("No space left on device", result.stderr)

    def test_other_arguments_start_the_clock(self):
        # With no display, the clock says so and ends with status 1, whatever it was given.
        for args in (["--bogus"], ["-help"], ["--helpful"], ["--", "--help"], ["--version=2"]):
            with self.subTest(args=args):
                result = self.answer(args, "none")
                self.assertEqual((result.returncode, result.stdout, result.stderr), (1, "", NO_DISPLAY_LINE))

    def test_the_clock_itself_is_seen_opening_the_display(self):
        # The listening display sees a program that does open it: the clock, started past "--",
        # connects and then waits for an answer that never comes, until a signal ends it.
        clock = subprocess.Popen([str(self.clock), "--", "--help"], env=self.environment("listening X11"),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(lambda: self.listeners.connections() == ["X11"], "the clock's connection", timeout=30)
        finally:
            clock.send_signal(signal.SIGTERM)
            clock.wait(timeout=30)


def cmake_install(prefix, env):
    cmake = os.environ.get("CMAKE_COMMAND", "cmake")
    return run([cmake, "--install", str(build_dir()), "--prefix", prefix], env=env)


class SystemInstallTest(unittest.TestCase):
    """A packager's install: prefix /usr, staged in DESTDIR."""

    def test_destdir_install_holds_every_file_in_its_place(self):
        with tempfile.TemporaryDirectory() as tmp:
            stage = Path(tmp) / "stage"
            result = cmake_install("/usr", dict(os.environ, DESTDIR=str(stage)))
            self.assertEqual(result.returncode, 0, result.stdout)

            tree = InstalledTree(self, stage / "usr")
            tree.check_files(stage)
            tree.check_entry_points_at_installed_files()
            tree.check_validators()
            tree.check_manual_page(tmp)
            # In a folder this user may write to, as a staged tree is, the placement is kept.
            tree.check_keeps_placement_beside_executable(tmp)


class UserInstallTest(unittest.TestCase):
    """The README's per-user install: `cmake --install build --prefix ~/.local`."""

    def test_user_install_goes_under_dot_local(self):
        with tempfile.TemporaryDirectory() as home:
            env = {k: v for k, v in os.environ.items() if k != "DESTDIR"}
            env["HOME"] = home
            result = cmake_install(str(Path(home) / ".local"), env)
            self.assertEqual(result.returncode, 0, result.stdout)

            tree = InstalledTree(self, Path(home) / ".local")
            tree.check_files(home)
            tree.check_entry_points_at_installed_files()
            tree.check_keeps_placement_beside_executable(home)


if __name__ == "__main__":
    unittest.main()
