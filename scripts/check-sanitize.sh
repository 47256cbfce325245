#!/bin/sh
# Builds the whole program and its tests with AddressSanitizer (leak checking on) and
# UndefinedBehaviorSanitizer in their own directory and runs the test suite there. Any
# sanitizer report fails the run. Only leaks inside system libraries are suppressed
# (tests/lsan.supp).
#   SANITIZE_BUILD  the build directory (default build-sanitize)
#   JOBS            parallel compile and test jobs (default: the number of cores)
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${SANITIZE_BUILD:-build-sanitize}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# The build runs the instrumented form compiler and embedder; their exit is not what is tested.
ASAN_OPTIONS=detect_leaks=0 cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQLX_SANITIZE=ON >/dev/null
ASAN_OPTIONS=detect_leaks=0 cmake --build "$BUILD" -j"$JOBS"

export QT_QPA_PLATFORM=offscreen
# Qt wants a private runtime folder; the build's own keeps its warnings out of the output.
mkdir -p -m 700 "$ROOT/$BUILD/runtime"
export XDG_RUNTIME_DIR="$ROOT/$BUILD/runtime"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$BUILD" && ctest --output-on-failure --timeout 600 -j"$JOBS"
