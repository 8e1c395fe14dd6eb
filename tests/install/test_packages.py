"""The two package sets of scripts/setup.sh: the run set holds everything that building and
running the clock uses, so that scripts/run.sh, which installs only that set, builds and starts
it on a machine that has nothing else; the test set adds the rest.

What the build uses is read from the configured and built tree: every header the clock's and
the benchmark floors' objects were compiled from, the tools that compiled and linked them, the
libraries they were linked with and load, Qt's platform plugins and the numerals' font. Each
file's Debian package must be in the run set or among what the run set depends on, as apt
installs it (Depends and Pre-Depends; the set-up installs no recommendations).

CTest runs this as install.PackageSets; by hand, from a configured and built tree:

    TOKEI_SOURCE_DIR=. TOKEI_BUILD_DIR=build PYTHONPATH=tests \\
        /usr/bin/python3 -m unittest -v test_packages      # from tests/install
"""

import json
import os
import re
import shlex
import shutil
import subprocess
import unittest
from pathlib import Path

EXECUTABLES = ("src/tokei-clock", "bench/floor/tokei_bare_window", "bench/floor/tokei_waker")
# The object folders of the targets a build without tests makes: the clock's layers and the floors.
OBJECT_FOLDERS = ("src/CMakeFiles/", "bench/floor/CMakeFiles/")
# The platform plugins the clock opens its window through, and the font it draws the numerals with.
PLATFORM_PLUGINS = ("libqxcb.so", "libqwayland-generic.so")
NUMERALS_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def source_dir():
    return Path(os.environ.get("TOKEI_SOURCE_DIR", Path(__file__).resolve().parents[2]))


def build_dir():
    value = os.environ.get("TOKEI_BUILD_DIR")
    if not value:
        raise AssertionError("TOKEI_BUILD_DIR is not set; CTest sets it, see the top of this file")
    return Path(value)


def output(argv, **kwargs):
    return subprocess.run(argv, stdout=subprocess.PIPE, text=True, check=True, timeout=300, **kwargs).stdout


def package_set(name):
    return output([str(source_dir() / "scripts" / "setup.sh"), "--list", name]).split()


def cache_value(name):
    for line in (build_dir() / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(f"{name}:"):
            return line.split("=", 1)[1]
    raise AssertionError(f"{name} is not in the build's CMakeCache.txt")


class TInstalled:
    """The installed packages: what each depends on, and which provide virtual names."""

    def __init__(self):
        self.depends = {}
        self.provides = {}
        self.essential = set()
        fields = "${Package}\t${db:Status-Status}\t${Essential}\t${Provides}\t${Pre-Depends}, ${Depends}\n"
        for line in output(["dpkg-query", "-W", "-f", fields]).splitlines():
            name, status, essential, provides, depends = line.split("\t")
            if status != "installed":
                continue
            groups = [[self.bare(a) for a in group.split("|")] for group in depends.split(",") if group.strip()]
            self.depends.setdefault(name, []).extend(groups)
            for virtual in provides.split(","):
                if virtual.strip():
                    self.provides.setdefault(self.bare(virtual), set()).add(name)
            if essential == "yes":
                self.essential.add(name)

    @staticmethod
    def bare(relation):
        """The package a relation names: "libc6:any (>= 2.34)" is libc6."""
        return relation.strip().split(" ")[0].split(":")[0]

    def satisfier(self, alternatives):
        """The installed package that satisfies a dependency: the first alternative that is
        installed or provided, as apt chooses; None when none is."""
        for name in alternatives:
            if name in self.depends:
                return name
            if self.provides.get(name):
                return sorted(self.provides[name])[0]
        return None

    def closure(self, roots):
        """roots, the essential packages that every Debian has, and all they depend on."""
        found = set()
        todo = [r for r in [*roots, *self.essential] if r in self.depends]
        while todo:
            name = todo.pop()
            if name in found:
                continue
            found.add(name)
            for group in self.depends[name]:
                chosen = self.satisfier(group)
                if chosen and chosen not in found:
                    todo.append(chosen)
        return found


def owners(paths):
    """The package of each path: {path: package}, and the paths that no package holds.

    dpkg knows a file by the path its package ships: with /usr merged, /lib/x86_64-linux-gnu/libc.so.6
    and /usr/lib/x86_64-linux-gnu/libc.so.6 are one file, shipped as the first."""
    def names(path):
        variants = [path, os.path.normpath(path), os.path.realpath(path)]
        for p in list(variants):
            for merged in ("/usr/lib/", "/usr/bin/", "/usr/sbin/"):
                if p.startswith(merged):
                    variants.append(p[len("/usr"):])
        return list(dict.fromkeys(variants))

    candidates = {p: names(p) for p in paths}
    every = sorted({v for vs in candidates.values() for v in vs})
    found = {}
    result = subprocess.run(["dpkg-query", "-S", *every], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, timeout=300, check=False)
    for line in result.stdout.splitlines():
        packages, _, path = line.partition(": ")
        if path and not packages.startswith("diversion by"):
            found.setdefault(path, packages.split(",")[0].strip().split(":")[0])
    owned, unowned = {}, []
    for path, variants in candidates.items():
        package = next((found[v] for v in variants if v in found), None)
        if package:
            owned[path] = package
        else:
            unowned.append(path)
    return owned, unowned


def build_inputs():
    """The files outside the source and build trees that the run targets were built from, with
    and by, and that they load."""
    ninja = cache_value("CMAKE_MAKE_PROGRAM")
    trees = (str(source_dir().resolve()), str(build_dir().resolve()))
    used = set()

    # Headers, from the compiler's own record of what each object read.
    current = None
    for line in output([ninja, "-C", str(build_dir()), "-t", "deps"]).splitlines():
        if line and not line.startswith(" "):
            current = line.split(":")[0]
        elif line.strip() and current and current.startswith(OBJECT_FOLDERS):
            used.add(line.strip())

    # The tools, and what the executables are linked with.
    compiler = cache_value("CMAKE_CXX_COMPILER")
    used.update([compiler, cache_value("CMAKE_COMMAND"), ninja])
    used.add(output([compiler, "-print-prog-name=ld"]).strip())
    # Qt's moc, where the build runs it (AUTOMOC, which is off: no class of ours needs it).
    autogen = build_dir() / "src" / "CMakeFiles" / "tokei-clock_autogen.dir" / "AutogenInfo.json"
    if autogen.exists():
        used.add(json.loads(autogen.read_text())["QT_MOC_EXECUTABLE"])
    # The benchmark floors are there where the benchmarks were asked for, as the test command does.
    executables = [e for e in EXECUTABLES if (build_dir() / e).exists()]
    for executable in executables:
        link = output([ninja, "-C", str(build_dir()), "-t", "commands", executable]).splitlines()[-1]
        for word in shlex.split(link.split("&&")[1] if "&&" in link else link):
            if word.startswith("/"):
                used.add(word)
            elif word.startswith("-l"):
                library = output([compiler, f"-print-file-name=lib{word[2:]}.so"]).strip()
                used.add(library)

    # What they load: their libraries, the platform plugins with theirs, the font.
    plugins = Path(output(["qmake6", "-query", "QT_INSTALL_PLUGINS"]).strip()) / "platforms"
    loaded = [build_dir() / e for e in executables] + [plugins / p for p in PLATFORM_PLUGINS]
    used.update(str(p) for p in loaded[len(executables):])
    for binary in loaded:
        for line in output(["ldd", str(binary)]).splitlines():
            match = re.search(r"=> (/\S+)|^\s*(/\S+)", line)
            if match:
                used.add(match.group(1) or match.group(2))
    used.add(NUMERALS_FONT)

    return sorted(p for p in used if p.startswith("/") and not p.startswith(trees))


class PackageSetsTest(unittest.TestCase):
    def test_the_test_command_installs_the_run_set_and_more(self):
        run, test = package_set("run"), package_set("test")
        for name, packages in (("run", run), ("test", test)):
            self.assertEqual(len(set(packages)), len(packages), f"a package twice in the {name} set")
        self.assertEqual(test[:len(run)], run, "the test set begins with the run set")
        self.assertGreater(len(test), len(run))
        # Each command installs its own set, and CI runs the test command.
        scripts = source_dir() / "scripts"
        self.assertRegex((scripts / "run.sh").read_text(), r'(?m)^"\$root/scripts/setup\.sh" run$')
        self.assertRegex((scripts / "test.sh").read_text(), r'(?m)^"\$root/scripts/setup\.sh" test$')
        self.assertRegex((source_dir() / ".ci" / "run").read_text(), r"(?m)^exec .*/scripts/test\.sh\"?$")

    def test_the_run_set_provides_everything_the_build_and_the_clock_use(self):
        if shutil.which("dpkg-query") is None:
            self.fail("dpkg-query is missing: this checks Debian's packages")
        installed = TInstalled()
        run = package_set("run")
        missing = [p for p in run if p not in installed.depends]
        self.assertEqual(missing, [], "run-set packages that are not installed here")
        provided = installed.closure(run)

        used = build_inputs()
        # Enough was read to mean something: headers, libraries and tools of each kind.
        for needle in ("/QtGui/", "/ft2build.h", "/xcb/xcb.h", "libQt6Gui.so", "DejaVuSans.ttf", "libqxcb.so"):
            self.assertTrue(any(needle in p for p in used), f"nothing like {needle} among what the build used")

        owned, unowned = owners(used)
        self.assertEqual(unowned, [], "files the build used that no Debian package holds")
        outside = {}
        for path, package in owned.items():
            if package not in provided:
                outside.setdefault(package, []).append(path)
        self.assertEqual({p: paths[:3] for p, paths in sorted(outside.items())}, {},
                         "packages the build uses that the run set does not bring")


if __name__ == "__main__":
    unittest.main()
