#!/bin/sh
# Runs the benchmarks offscreen and prints each result beside its Qt counterpart.
# Usage: sh bench/run.sh <build directory> [qlxbench flags...]
# Five repetitions of each measurement, in random order so a busy spell of the machine spreads
# over all of them; the summary uses the median repetition.
set -e
BUILD=${1:-build}
[ $# -gt 0 ] && shift
BIN="$BUILD/bench/qlxbench"
if [ ! -x "$BIN" ]; then
    echo "$BIN is missing: build first (make build, or cmake --build $BUILD)." >&2
    exit 1
fi
# Qt wants a private runtime directory; a throwaway one keeps its warnings out of the figures.
RUNTIME=$(mktemp -d)
trap 'rm -rf "$RUNTIME"' EXIT
export XDG_RUNTIME_DIR="$RUNTIME"
export QT_QPA_PLATFORM=offscreen
"$BIN" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_display_aggregates_only=true --startup-runs=20 "$@"
