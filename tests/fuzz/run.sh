#!/usr/bin/env bash
# Builds the INI store's fuzz target with clang, where it is not built yet, and runs it over a
# copy of the seed corpus.
#
#   run.sh --runs N     a bounded run of N inputs (what CTest runs)
#   run.sh SECONDS      a run of that many seconds, e.g. run.sh 660 for a long run
#
# The build goes to $TOKEI_BUILD_DIR/fuzz (the tree's own build/ by default). New inputs the
# fuzzer finds go to a scratch corpus there and are thrown away; the committed seeds are only
# read. Crashing inputs are kept under the build folder's fuzz/artifacts/. Any finding (a failed
# check, a sanitizer report, a leak, a hang, running out of memory) makes the exit status non-zero.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${TOKEI_BUILD_DIR:-$root/build}/fuzz

usage() {
  echo "usage: $0 --runs N | SECONDS" >&2
  exit 2
}

case "${1:-}" in
  --runs)
    [[ "${2:-}" =~ ^[0-9]+$ ]] || usage
    limit=(-runs="$2") ;;
  *)
    [[ "${1:-}" =~ ^[0-9]+$ ]] || usage
    limit=(-max_total_time="$1") ;;
esac

# The main build with tests has built it already (as a step of its own); then this build only
# finds it up to date. Otherwise it is configured here once.
if [ ! -f "$build/CMakeCache.txt" ]; then
  generator=()
  if command -v ninja >/dev/null; then
    generator=(-G Ninja)
  fi
  cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
fi
cmake --build "$build"

artifacts=$build/artifacts
mkdir -p "$artifacts"
work=$(mktemp -d "$build/corpus.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$here"/corpus/* "$work"/

# A 4 KiB input already holds every construct of the format many times over; a second per
# input is far beyond what parsing one that size takes, even under the sanitizers.
"$build/ini_fuzz" "${limit[@]}" \
  -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$work"
