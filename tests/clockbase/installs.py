"""What the install suites share: the application's names, the icon's sizes, the source and
build trees CTest names, and running the tools."""

import os
import shutil
import subprocess
from pathlib import Path

APP_ID = "org.tokei.Tokei"
EXECUTABLE = "tokei-clock"

# The sizes the icon is installed at beside its SVG, and put on the window at.
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def source_dir():
    return Path(os.environ.get("TOKEI_SOURCE_DIR", Path(__file__).resolve().parents[2]))


def required_env(name):
    value = os.environ.get(name)
    if not value:
        raise AssertionError(f"{name} is not set; CTest sets it, see the top of tests/install/test_install.py")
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


def run_apart(argv, env=None, stdout=subprocess.PIPE):
    """argv with its standard output and standard error kept apart."""
    return subprocess.run(argv, env=env, stdout=stdout, stderr=subprocess.PIPE,
                          text=True, timeout=120, check=False)
