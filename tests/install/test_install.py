"""Tokei as an installed desktop application: its desktop entry, AppStream metadata and icon pass
the freedesktop validators, and `cmake --install` puts each file where desktops look for it.

CTest runs one class at a time; by hand, from a configured and built tree:

    TOKEI_SOURCE_DIR=. TOKEI_BUILD_DIR=build TOKEI_VERSION=1.0.0 PYTHONPATH=tests \
        /usr/bin/python3 -m unittest discover -s tests/install -v
"""

import configparser
import os
import shlex
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET
from collections import Counter
from pathlib import Path

from xsession import Image

APP_ID = "org.tokei.Tokei"
EXECUTABLE = "tokei-clock"
SVG_NS = "{http://www.w3.org/2000/svg}"
XLINK_HREF = "{http://www.w3.org/1999/xlink}href"

# Every file an install holds, relative to its prefix, with its permission bits.
INSTALLED = {
    f"bin/{EXECUTABLE}": 0o755,
    f"share/applications/{APP_ID}.desktop": 0o644,
    f"share/icons/hicolor/scalable/apps/{APP_ID}.svg": 0o644,
    f"share/metainfo/{APP_ID}.metainfo.xml": 0o644,
}

# The installed files that are copied from the source tree unchanged.
FROM_SOURCE = {
    f"share/applications/{APP_ID}.desktop": f"data/{APP_ID}.desktop",
    f"share/icons/hicolor/scalable/apps/{APP_ID}.svg": f"data/{APP_ID}.svg",
    f"share/metainfo/{APP_ID}.metainfo.xml": f"data/{APP_ID}.metainfo.xml",
}

DIAL_GREY = (0xE0, 0xE0, 0xE0)


def source_dir():
    return Path(os.environ.get("TOKEI_SOURCE_DIR", Path(__file__).resolve().parents[2]))


def required_env(name):
    value = os.environ.get(name)
    if not value:
        raise AssertionError(f"{name} is not set; CTest sets it, see the top of this file")
    return value


def build_dir():
    return Path(required_env("TOKEI_BUILD_DIR"))


def tool(name):
    path = shutil.which(name)
    if path is None:
        raise AssertionError(f"{name} is not installed; scripts/setup.sh installs it")
    return path


def run(argv, env=None):
    return subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=120, check=False)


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
        result = run([tool("appstreamcli"), "validate", "--no-net", "--pedantic", str(self.path)])
        errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], result.stdout)
        self.assertEqual(result.returncode, 0, result.stdout)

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

    def test_has_a_default_screenshot(self):
        shots = [s for s in self.root.findall("screenshots/screenshot") if s.get("type") == "default"]
        self.assertEqual(len(shots), 1)
        self.assertTrue(shots[0].findtext("image", "").startswith("https://"))

    def test_newest_release_is_the_project_version(self):
        version = required_env("TOKEI_VERSION")
        releases = self.root.findall("releases/release")
        self.assertTrue(releases, "no release listed")
        # AppStream lists releases newest first.
        self.assertEqual(releases[0].get("version"), version)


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

    def check_appstream_tree(self):
        # validate-tree also checks that the metadata and the desktop entry agree.
        result = run([tool("appstreamcli"), "validate-tree", "--no-net", str(self.prefix)])
        self.case.assertEqual(result.returncode, 0, result.stdout)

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
            tree.check_appstream_tree()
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
