#!/usr/bin/env bash
# Sets up the machine, builds Tokei and starts the clock.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh" run
"$root/scripts/build.sh" -DBUILD_TESTING=OFF
exec "${TOKEI_BUILD_DIR:-$root/build}/src/tokei-clock"
