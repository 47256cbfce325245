#!/bin/sh
# Runs the benchmarks offscreen and prints each result beside its Qt counterpart.
# Usage: sh bench/run.sh <build directory> [benchmark flags...]
set -e
BUILD=${1:-build}
[ $# -gt 0 ] && shift
BIN="$BUILD/bench/qlxbench"
if [ ! -x "$BIN" ]; then
    echo "$BIN is missing: build first (make build, or cmake --build $BUILD)." >&2
    exit 1
fi
QT_QPA_PLATFORM=offscreen exec "$BIN" --benchmark_repetitions=3 "$@"
