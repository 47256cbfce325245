#!/bin/sh
# Builds the whole program and its tests with AddressSanitizer (leak checking on) and
# UndefinedBehaviorSanitizer in their own directory and runs the test suite there. Any
# sanitizer report fails the run. Only leaks inside system libraries are suppressed
# (tests/lsan.supp). The build's output and CTest's stay in the build directory; the terminal
# gets the summary, the failed tests' output and the skipped tests' reasons (tests/brief.sh).
#
#   sh scripts/check-sanitize.sh               build, then run the suite (make check-sanitize)
#   sh scripts/check-sanitize.sh --start PID   build in the background at the lowest priority,
#                                              for as long as process PID (make test) lives
#   sh scripts/check-sanitize.sh --finish PID  wait for PID's background build, then run the suite
#   sh scripts/check-sanitize.sh --wait-idle   wait until no build or run holds the directory
#
#   SANITIZE_BUILD  the build directory (default build-sanitize)
#   JOBS            parallel compile and test jobs (default: the number of cores)
#   TIMES_FROM      a build folder whose tests' last times order a first run here (make test: phase 1's)
#
# One run at a time holds the directory (flock on BUILD/.lock). A background build holds it
# until make test ends, and is stopped when make test ends first (a failure, Ctrl-C).
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${SANITIZE_BUILD:-build-sanitize}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
MODE=all
OWNER=
case ${1:-} in
    '') ;;
    --start | --finish | --supervise) [ $# -eq 2 ] || { echo "usage: $0 $1 PID" >&2; exit 2; }; MODE=${1#--}; OWNER=$2 ;;
    --wait-idle | --build) MODE=${1#--} ;;
    *) echo "usage: $0 [--start PID | --finish PID | --wait-idle]" >&2; exit 2 ;;
esac
STATE=$BUILD/.background
STATUS=$BUILD/.background-status
SESSION=$BUILD/.background-session
# Without flock and setsid (util-linux) there is no lock and no background build.
if command -v flock >/dev/null 2>&1 && command -v setsid >/dev/null 2>&1; then LOCKING=1; else LOCKING=0; fi

# take_folder: this process (and whatever it starts) holds BUILD until it ends. A run that has just
# ended may still be letting go of it: a few seconds' grace.
take_folder() {
    mkdir -p "$BUILD"
    [ "$LOCKING" = 1 ] || return 0
    exec 9>>"$BUILD/.lock"
    flock -w 10 9 || { echo "error: $BUILD is in use by another make test or make check-sanitize" >&2; exit 1; }
}

# The build runs the instrumented form compiler and embedder; their exit is not what is tested.
# -O1 and line tables only: what the sanitizers' reports need (file and line of every frame), at
# two thirds of the compile time of -O2 with full debug information.
# A new build folder gets Ninja where it is installed, as the Makefile's does.
# Configure's warnings go to BUILD/configure.err, shown when the build is.
build() {
    GENERATOR=
    if [ ! -f "$BUILD/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then GENERATOR="-G Ninja"; fi
    # shellcheck disable=SC2086 # no word or both
    ASAN_OPTIONS=detect_leaks=0 cmake -S . -B "$BUILD" $GENERATOR -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQLX_SANITIZE=ON \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" >>"$BUILD/build.log" 2>"$BUILD/configure.err" &&
        ASAN_OPTIONS=detect_leaks=0 cmake --build "$BUILD" -j"$JOBS" >>"$BUILD/build.log" 2>&1
}

# show_build STATUS: what a reader acts on in the build's output; fails the run if the build did.
show_build() {
    cat "$BUILD/configure.err" 2>/dev/null || true
    if [ "$1" -ne 0 ]; then
        cat "$BUILD/build.log"
        echo "error: the sanitizer build failed (exit status $1; its output is above and in $BUILD/build.log)"
        exit 1
    fi
    grep -A4 'warning:' "$BUILD/build.log" || true
}

run_suite() {
    export QT_QPA_PLATFORM=offscreen
    # Qt wants a private runtime folder; the build's own keeps its warnings out of the output.
    mkdir -p -m 700 "$ROOT/$BUILD/runtime"
    export XDG_RUNTIME_DIR="$ROOT/$BUILD/runtime"
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
    export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    # CTest starts the tests that took longest last time first. A first run here has no times of
    # its own: with the other build's, the longest no longer start last, alone, at the end.
    times=Testing/Temporary/CTestCostData.txt
    if [ -n "${TIMES_FROM:-}" ] && [ -f "$TIMES_FROM/$times" ] && [ ! -f "$BUILD/$times" ]; then
        mkdir -p "$BUILD/Testing/Temporary" && cp "$TIMES_FROM/$times" "$BUILD/$times"
    fi
    # The folder stays held while the suite runs, by this shell: a program a test leaves behind
    # must not hold it after the run.
    status=0
    sh tests/brief.sh "$BUILD" test-sanitize.log --output-on-failure --timeout 600 -j"$JOBS" 9>&- || status=$?
    exit "$status"
}

case $MODE in
all)
    take_folder
    echo "   building (output in $BUILD/build.log)"
    rm -f "$BUILD/configure.err" && : >"$BUILD/build.log"
    status=0
    build || status=$?
    show_build "$status"
    run_suite
    ;;
build)
    # On Linux a session is a scheduling group of its own (autogroup), and a nice value ranks the
    # processes only within their group: the group is niced too.
    { echo 19 >/proc/self/autogroup; } 2>/dev/null || true
    build
    ;;
start)
    take_folder
    rm -f "$STATE" "$STATUS" "$SESSION" "$BUILD/configure.err" && : >"$BUILD/build.log"
    [ "$LOCKING" = 1 ] || exit 0 # --finish builds it then
    # The supervisor holds the folder (fd 9) until make test ends. It and the build are sessions of
    # their own, which neither Ctrl-C nor a signal to make's process group reaches: the supervisor
    # stops the build once make test has gone.
    setsid sh "$0" --supervise "$OWNER" </dev/null >>"$BUILD/build.log" 2>&1 &
    ;;
supervise)
    echo "$OWNER $$" >"$STATE"
    setsid nice -n 19 sh "$0" --build &
    build=$!
    echo "$build" >"$SESSION"
    stop() {
        kill -TERM "-$build" 2>/dev/null || true
        # Ninja puts each compile in a group of its own; all stay in the session.
        sleep 5
        if command -v pkill >/dev/null 2>&1; then pkill -KILL -s "$build" || true; fi
    }
    trap 'stop; exit 1' HUP INT TERM
    (
        while kill -0 "$build" 2>/dev/null; do
            if ! kill -0 "$OWNER" 2>/dev/null; then stop; exit 0; fi
            sleep 1
        done
    ) &
    status=0
    wait "$build" || status=$?
    echo "$status" >"$STATUS.new" && mv "$STATUS.new" "$STATUS"
    # The suite runs in the folder after the build.
    while kill -0 "$OWNER" 2>/dev/null; do sleep 1; done
    ;;
finish)
    echo "   building (output in $BUILD/build.log)"
    if [ ! -f "$STATE" ]; then
        # No background build (no flock or setsid here): this run builds it, as make check-sanitize does.
        take_folder
        rm -f "$BUILD/configure.err" && : >"$BUILD/build.log"
        status=0
        build || status=$?
        show_build "$status"
        run_suite
    fi
    read -r owner supervisor <"$STATE" || { echo "error: $STATE is unreadable" >&2; exit 1; }
    [ "$owner" = "$OWNER" ] || { echo "error: the sanitizer build in $BUILD is not this make test's ($owner)" >&2; exit 1; }
    # The rest of the build goes at the usual priority where that is allowed (root; nothing else runs now).
    session=$(cat "$SESSION" 2>/dev/null || true)
    if [ -n "$session" ]; then
        renice -n 0 -g "$session" >/dev/null 2>&1 || true
        { echo 0 >"/proc/$session/autogroup"; } 2>/dev/null || true
    fi
    while [ ! -f "$STATUS" ]; do
        if ! kill -0 "$supervisor" 2>/dev/null; then
            cat "$BUILD/build.log" 2>/dev/null || true
            echo "error: the sanitizer build in the background ended without a result (see $BUILD/build.log)"
            exit 1
        fi
        sleep 1
    done
    show_build "$(cat "$STATUS")"
    run_suite
    ;;
wait-idle)
    [ "$LOCKING" = 1 ] && [ -d "$BUILD" ] || exit 0
    flock -w 30 "$BUILD/.lock" true || echo "warning: $BUILD is still in use after 30 seconds" >&2
    ;;
esac
