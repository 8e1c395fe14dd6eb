#!/usr/bin/env bash
# Sets up the machine, builds Tokei with its tests and runs every test; then builds it again with
# AddressSanitizer and UBSan and runs the unit tests and the real program's runs there.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TOKEI_BUILD_DIR:-$root/build}
sanitized=${TOKEI_SANITIZE_BUILD_DIR:-$root/build-asan}
"$root/scripts/setup.sh" test
# Warnings fail the build, and the benchmarks are built (not run) so that they keep building.
"$root/scripts/build.sh" -DBUILD_TESTING=ON -DTOKEI_WERROR=ON -DTOKEI_BUILD_BENCHMARKS=ON
# CTEST_PARALLEL_LEVEL, when set, runs fewer tests at once, on a machine shared with others.
jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}
status=0
(cd "$build" && ctest --output-on-failure --timeout 600 -j "$jobs") || status=$?
# Any report ends the program that made it (UBSan is built not to recover) and so fails its test;
# leaks are reported too, at every orderly end.
TOKEI_BUILD_DIR=$sanitized "$root/scripts/build.sh" -DBUILD_TESTING=ON -DTOKEI_SANITIZE=ON -DTOKEI_WERROR=ON
(cd "$sanitized" &&
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
  ctest --output-on-failure --timeout 600 -j "$jobs") || status=$?
exit "$status"
