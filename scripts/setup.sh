#!/usr/bin/env bash
# Installs the Debian packages Tokei needs, in two sets:
#
#   scripts/setup.sh run     what building and running the clock needs (scripts/run.sh)
#   scripts/setup.sh test    that and what the tests and benchmarks add (scripts/test.sh); also
#                            with no argument
#
# Packages already present are skipped, so a ready machine is not slowed down; apt runs through
# sudo when not run as root. `scripts/setup.sh --list run|test` prints a set, one package a line,
# and installs nothing.
set -euo pipefail

run_packages=(
  # the compiler, CMake and the generator scripts/build.sh uses
  build-essential cmake ninja-build
  # Qt's development files, the platform plugins the window opens through (X11, and Wayland for
  # QT_QPA_PLATFORM=wayland), and what the build links besides Qt: OpenGL's headers that Qt's
  # CMake files look for, xcb and its shared-memory extension, FreeType and fontconfig
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-wayland libgl-dev libxcb1-dev libxcb-shm0-dev libfreetype-dev
  libfontconfig-dev
  # the font the numerals are drawn and measured with
  fonts-dejavu-core
)

test_packages=(
  # a CJK font, so that screenshots show the caption
  fonts-ipafont-gothic
  # unit tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # real-window tests
  xvfb xauth openbox xdotool wmctrl x11-utils x11-xserver-utils faketime libfaketime imagemagick
  strace util-linux python3 python3-xlib dbus-daemon dbus-bin
  # the X protocol as the clock speaks it, to count its round trips
  xtrace
  # the other window managers a real-window session can run, and a compositor drawing the screen
  xfwm4 mutter kwin-x11 twm fluxbox picom
  # fuzzing
  clang-14 libclang-rt-14-dev
  # benchmarks: the peer clock, instruction counts and /proc readings
  x11-apps valgrind procps
  # other desktops: Wayland compositors, a session bus and D-Bus's X11 autolaunch as desktop
  # machines have them
  sway xwayland dbus dbus-x11
  # zone files for the time-zone change test
  tzdata
  # a screen reader's view: the AT-SPI registry and Debian's Python bindings for it
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  # the real screen reader, speaking into speech-dispatcher's log
  orca speech-dispatcher
  # desktop integration checks: the validators, and man to render the manual page
  desktop-file-utils appstream man-db
  # rendering the icon as desktops do, to look at it and check it in tests
  librsvg2-bin
)

usage() {
  echo "usage: $0 [--list] run|test" >&2
  exit 2
}

list=false
if [ "${1-}" = --list ]; then
  list=true
  shift
fi
[ $# -le 1 ] || usage
case "${1-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) usage ;;
esac

if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "setup: ${missing[*]} must be installed, and sudo is not there to do it: run this as root," \
      "or install sudo first (as root: apt-get install sudo; adduser $(id -un) sudo)" >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi

echo "setup: installing ${missing[*]}" >&2
"${sudo_cmd[@]}" apt-get update -q
# Through env: sudo does not pass the caller's environment on.
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
