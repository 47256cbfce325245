#!/bin/sh
# Runs the benchmarks offscreen and prints each result beside its Qt counterpart; the start-up
# runs are taken offscreen and again on an X server of their own (Xvfb), with the FLTK program.
# Usage: sh bench/run.sh <build directory> [qlxbench flags...]
# Five repetitions of each measurement, in random order so a busy spell of the machine spreads
# over all of them; the summary uses the median repetition. Then the scale runs (N = 100 to
# 10,000 buttons).
set -e
BUILD=${1:-build}
[ $# -gt 0 ] && shift
BIN="$BUILD/bench/qlxbench"
if [ ! -x "$BIN" ]; then
    echo "$BIN is missing: build first (make build, or cmake --build $BUILD)." >&2
    exit 1
fi
# Qt wants a private runtime directory; a throwaway one keeps its warnings out of the figures.
WORK=$(mktemp -d)
XVFB_PID=
cleanup() {
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && wait "$XVFB_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
mkdir -m 700 "$WORK/runtime"
export XDG_RUNTIME_DIR="$WORK/runtime"
export QT_QPA_PLATFORM=offscreen

X_FLAG=
if command -v Xvfb >/dev/null 2>&1; then
    # -noreset: the server would otherwise reset as each run's last client leaves, and turn the
    # next run away meanwhile.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp -noreset 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    tries=0
    while ! grep -q '^[0-9][0-9]*$' "$WORK/display" 2>/dev/null && [ $tries -lt 200 ]; do
        sleep 0.05
        tries=$((tries + 1))
    done
    if grep -q '^[0-9][0-9]*$' "$WORK/display" 2>/dev/null; then
        X_FLAG="--x-display=:$(cat "$WORK/display")"
    else
        echo "Xvfb did not start within 10 s: start-up on X11 is left out." >&2
        cat "$WORK/xvfb.log" >&2
    fi
else
    echo "Xvfb is not installed (scripts/setup.sh installs it): start-up on X11 is left out." >&2
fi
unset WAYLAND_DISPLAY XAUTHORITY
# A private D-Bus session for the bench and every program it starts: without one, each Qt
# program forks a D-Bus autolaunch that fails, which costs start-up time.
unset DBUS_SESSION_BUS_ADDRESS
SESSION=
if command -v dbus-run-session >/dev/null 2>&1; then
    SESSION="dbus-run-session --"
else
    echo "dbus-run-session is missing (scripts/setup.sh installs dbus-daemon): start-up figures include Qt's failing D-Bus autolaunch." >&2
fi
$SESSION "$BIN" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --startup-runs=20 $X_FLAG "$@"
"$BUILD/bench/readermemory"
if [ -x "$BUILD/bench/designerbench" ]; then
    "$BUILD/bench/designerbench"
fi
