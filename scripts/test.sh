#!/usr/bin/env bash
# Sets up the machine, builds Tokei with its tests and runs every test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TOKEI_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh" -DBUILD_TESTING=ON
cd "$build"
ctest --output-on-failure --timeout 600 -j "$(nproc)"
