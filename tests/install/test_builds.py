"""The two builds a package makes, configured, built and tested in scratch folders from this
source tree: without tests (-DBUILD_TESTING=OFF), from the run set of scripts/setup.sh alone, whose
`ctest` and `ninja test` succeed with nothing to run; and the unit level
(-DTOKEI_TEST_LEVEL=unit), which needs GoogleTest besides and runs its tests with no display.

CTest runs this as install.Builds; by hand, from tests/install:

    TOKEI_SOURCE_DIR=../.. CMAKE_COMMAND=cmake /usr/bin/python3 -m unittest -v test_builds
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

# Cache entries that only the test set's packages would fill: GoogleTest, Python with Xlib,
# the fuzzer's clang, Google Benchmark.
TEST_SET_ENTRIES = ("GTEST_INCLUDE_DIR", "Python3_EXECUTABLE", "TOKEI_FUZZ_CXX", "benchmark_DIR")
UNIT_ONLY_ABSENT = ("Python3_EXECUTABLE", "TOKEI_FUZZ_CXX", "benchmark_DIR")


def source_dir():
    return Path(os.environ.get("TOKEI_SOURCE_DIR", Path(__file__).resolve().parents[2]))


def cmake():
    return os.environ.get("CMAKE_COMMAND", "cmake")


def without_display():
    """The environment with no display to open and no platform chosen."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY", "CTEST_PARALLEL_LEVEL")}
    return env


def run(argv, cwd=None, env=None):
    return subprocess.run(argv, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=1500, check=False)


class BuildsTest(unittest.TestCase):

    def setUp(self):
        self.scratch = Path(tempfile.mkdtemp(prefix="tokei-builds-"))
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)

    def build(self, name, *options):
        tree = self.scratch / name
        configured = run([cmake(), "-S", str(source_dir()), "-B", str(tree), "-G", "Ninja",
                          "-DCMAKE_BUILD_TYPE=RelWithDebInfo", *options])
        self.assertEqual(configured.returncode, 0, configured.stdout)
        built = run([cmake(), "--build", str(tree), "--parallel", "4"])
        self.assertEqual(built.returncode, 0, built.stdout[-4000:])
        return tree

    def cache(self, tree):
        return {line.split(":", 1)[0]: line.split("=", 1)[1]
                for line in (tree / "CMakeCache.txt").read_text().splitlines()
                if line and not line.startswith(("#", "//")) and "=" in line and ":" in line}

    def test_a_build_without_tests_needs_the_run_set_and_its_test_step_succeeds(self):
        tree = self.build("no-tests", "-DBUILD_TESTING=OFF")
        cache = self.cache(tree)
        self.assertEqual([e for e in TEST_SET_ENTRIES if e in cache], [],
                         "the configure step looked for a test package")
        self.assertTrue((tree / "src" / "tokei-clock").is_file())
        self.assertFalse((tree / "bench").exists(), "the benchmarks were built unasked")
        for argv in (["ctest"], [cache["CMAKE_MAKE_PROGRAM"], "test"]):
            with self.subTest(" ".join(argv)):
                result = run(argv, cwd=tree, env=without_display())
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertIn("No tests were found", result.stdout)
        # Every file the build read, linked or loads comes from the run set's packages.
        check = run([sys.executable, "-m", "unittest", "-v",
                     "test_packages.PackageSetsTest.test_the_run_set_provides_everything_the_build_and_the_clock_use"],
                    cwd=Path(__file__).resolve().parent,
                    env=dict(os.environ, TOKEI_BUILD_DIR=str(tree), TOKEI_SOURCE_DIR=str(source_dir())))
        self.assertEqual(check.returncode, 0, check.stdout)

    def test_the_unit_level_runs_its_tests_with_no_display(self):
        tree = self.build("unit", "-DTOKEI_TEST_LEVEL=unit")
        cache = self.cache(tree)
        self.assertEqual([e for e in UNIT_ONLY_ABSENT if e in cache], [],
                         "the unit level looked for more than GoogleTest")
        listed = run(["ctest", "-N"], cwd=tree, env=without_display())
        self.assertEqual(listed.returncode, 0, listed.stdout)
        names = [line.split(": ", 1)[1] for line in listed.stdout.splitlines()
                 if line.strip().startswith("Test") and ": " in line]
        self.assertTrue(any(n.startswith("Placement.") for n in names), listed.stdout)
        self.assertTrue(any(n.startswith("IniFileOnDisk.") for n in names), listed.stdout)
        beyond = [n for n in names if n.split(".")[0] in ("window", "desktops", "install", "accessibility",
                                                           "layers", "ini_fuzz_bounded")]
        self.assertEqual(beyond, [], "tests beyond the unit level")
        result = run(["ctest", "--output-on-failure", "-j", "4"], cwd=tree, env=without_display())
        self.assertEqual(result.returncode, 0, result.stdout[-6000:])
        self.assertIn("100% tests passed", result.stdout)


if __name__ == "__main__":
    unittest.main()
