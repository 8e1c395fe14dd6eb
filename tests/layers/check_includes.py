"""Fails on any include in the sources that climbs out of its layer.

The layers, lowest first: rtl and platform stand on Qt alone (platform also on xcb); gui on
platform; face and placement on gui and rtl; app on all of them. The build gives each library an
include folder of its own layer, which stops an include of a layer that is not linked; this check
also stops what a folder of include paths cannot: "../" and "./" paths, includes of a layer that
is linked but not below (face reaching into platform through gui), and the window system's own
headers (X11, xcb, D-Bus, Wayland, Qt's native interfaces) anywhere outside platform.

Usage: check_includes.py SOURCE_ROOT. Prints one line per fault and exits 1 when there is any.
"""

import pathlib
import re
import sys

# What each layer's sources may include, itself first.
MAY_INCLUDE = {
    "rtl": {"rtl"},
    "platform": {"platform"},
    "gui": {"gui", "platform"},
    "face": {"face", "gui", "rtl"},
    "placement": {"placement", "gui", "rtl"},
    "app": {"app", "face", "placement", "gui", "rtl"},
}

# Headers of the window system and the desktop, which only platform may use.
DESKTOP_HEADER = re.compile(
    r"^(X11/|xcb/|dbus/|wayland-|qpa/|QtDBus|QDBus|QtGui/qpa/|QtGui/qguiapplication_platform\.h"
    r"|qguiapplication_platform\.h|QtWaylandClient|QX11Info)")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = {".cpp", ".h"}


def sources(folder):
    return sorted(p for p in folder.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file())


def includes(path):
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            yield number, match.group(1), match.group(2)


def check_layers(root):
    src = root / "src"
    faults = []
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        if folder.name not in MAY_INCLUDE:
            faults.append(f"{folder.relative_to(root)}: a folder of src/ that is no known layer")
    for path in sources(src):
        where = path.relative_to(root)
        layer = path.relative_to(src).parts[0]
        allowed = MAY_INCLUDE.get(layer, set())
        for number, kind, name in includes(path):
            if kind == '"':
                first = name.split("/")[0]
                if "/" not in name or first in {"..", "."} or "/../" in name:
                    faults.append(f'{where}:{number}: "{name}" is not an include of the form "layer/File.h"')
                elif first not in allowed:
                    faults.append(f'{where}:{number}: {layer} may not include "{name}" '
                                  f"(it may include {', '.join(sorted(allowed))})")
            elif layer != "platform" and DESKTOP_HEADER.match(name):
                faults.append(f"{where}:{number}: <{name}> belongs to the platform layer only")
    return faults


def check_tests_and_benchmarks(root):
    faults = []
    for folder in (root / "tests", root / "bench"):
        for path in sources(folder):
            for number, kind, name in includes(path):
                if kind == '"' and (name.startswith("../") or "/../" in name):
                    faults.append(f'{path.relative_to(root)}:{number}: "{name}" climbs out of the include folders')
    return faults


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    faults = check_layers(root) + check_tests_and_benchmarks(root)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"every include in {root / 'src'} keeps to its layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
