#!/bin/sh
# Builds the whole program and its tests with AddressSanitizer (leak checking on) and
# UndefinedBehaviorSanitizer in their own directory and runs the test suite there. Any
# sanitizer report fails the run. Only leaks inside system libraries are suppressed
# (tests/lsan.supp). The build's output and CTest's stay in the build directory; the terminal
# gets the summary, the failed tests' output and the skipped tests' reasons (tests/brief.sh).
#   SANITIZE_BUILD  the build directory (default build-sanitize)
#   JOBS            parallel compile and test jobs (default: the number of cores)
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${SANITIZE_BUILD:-build-sanitize}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# The build runs the instrumented form compiler and embedder; their exit is not what is tested.
# -O1 and line tables only: what the sanitizers' reports need (file and line of every frame), at
# two thirds of the compile time of -O2 with full debug information.
# A new build folder gets Ninja where it is installed, as the Makefile's does.
GENERATOR=
if [ ! -f "$BUILD/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then GENERATOR="-G Ninja"; fi
# shellcheck disable=SC2086 # no word or both
ASAN_OPTIONS=detect_leaks=0 cmake -S . -B "$BUILD" $GENERATOR -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQLX_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" >/dev/null
echo "   building (output in $BUILD/build.log)"
if ! ASAN_OPTIONS=detect_leaks=0 cmake --build "$BUILD" -j"$JOBS" >"$BUILD/build.log" 2>&1; then
    cat "$BUILD/build.log"
    exit 1
fi
grep -A4 'warning:' "$BUILD/build.log" || true

export QT_QPA_PLATFORM=offscreen
# Qt wants a private runtime folder; the build's own keeps its warnings out of the output.
mkdir -p -m 700 "$ROOT/$BUILD/runtime"
export XDG_RUNTIME_DIR="$ROOT/$BUILD/runtime"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
exec sh tests/brief.sh "$BUILD" test-sanitize.log --output-on-failure --timeout 600 -j"$JOBS"
