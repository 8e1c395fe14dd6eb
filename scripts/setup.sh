#!/usr/bin/env bash
# Installs every Debian package Tokei needs to build, run, test and benchmark.
# Packages already present are skipped, so a ready machine is not slowed down.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libxcb1-dev libfreetype-dev
  # fonts the face is drawn and measured with; a CJK font for the caption
  fonts-dejavu-core fonts-ipafont-gothic
  # unit tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # real-window tests
  xvfb xauth openbox xdotool wmctrl x11-utils faketime libfaketime imagemagick
  strace util-linux python3 python3-xlib dbus-daemon dbus-bin
  # the other window managers a real-window session can run
  xfwm4 mutter kwin-x11 twm fluxbox
  # fuzzing
  clang-14 libclang-rt-14-dev
  # benchmarks: the peer clock, instruction counts and /proc readings
  x11-apps valgrind procps
  # other desktops: Wayland compositors, Qt's Wayland platform, a session bus and D-Bus's X11
  # autolaunch as desktop machines have them
  sway xwayland qt6-wayland dbus dbus-x11
  # zone files for the time-zone change test
  tzdata
  # a screen reader's view: the AT-SPI registry and Debian's Python bindings for it
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  # the real screen reader, speaking into speech-dispatcher's log
  orca speech-dispatcher
  # desktop integration checks
  desktop-file-utils appstream
  # rendering the icon as desktops do, to look at it and check it in tests
  librsvg2-bin
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "setup: installing ${missing[*]}" >&2
"${sudo_cmd[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
