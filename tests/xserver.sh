# Shared by the tests that need an X server of their own, and by the other test scripts that
# run programs case by case; sourced, not run. Each script opens with the same few calls:
#
#   . "$(dirname "$0")/../xserver.sh"
#   [ $# -eq 2 ] || usage "PROGRAM ARTIFACTS_DIR"
#   need Xvfb xdotool          # skips (exit 77) with the missing tool named
#   built "$PROGRAM"           # fails unless it is an executable
#   xserver_begin NAME         # WORK, the counts and the exit trap
#   ... pass CASE / fail CASE REASON ...
#   finish                     # the counts; exit 1 if any case failed
#
# The exit trap stops APP_PID, whatever stop_at_exit registered and XVFB_PID, and removes WORK.

# usage ARGUMENTS: the script was called wrongly.
usage() {
    echo "usage: $0 $1" >&2
    exit 2
}

# skip REASON: 77 is what the tests' SKIP_RETURN_CODE counts as skipped; the reason is in the
# test's output, where make test shows it.
skip() {
    echo "SKIP: $1"
    exit 77
}

# need TOOL...: skips unless every TOOL is on PATH.
need() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/setup.sh installs it)"
    done
}

# built FILE...: a test program missing from the build is a failure, not a skip.
built() {
    for file in "$@"; do
        [ -x "$file" ] || { echo "FAIL: $file is not built"; exit 1; }
    done
}

# xserver_begin NAME: a private folder in WORK, no processes yet, no case counted.
xserver_begin() {
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/qlx-$1.XXXXXX")
    XVFB_PID=
    APP_PID=
    STOP_AT_EXIT=
    PASSED=0
    FAILED=0
    trap xserver_cleanup EXIT
    # PIPE too: a run piped into a pager that quits must not leave its servers behind.
    trap 'exit 1' HUP INT TERM PIPE
}

# stop_at_exit PID: one more process for the exit trap; -PID stops a process group. The last
# registered stops first, before the X server.
stop_at_exit() { STOP_AT_EXIT="$1 $STOP_AT_EXIT"; }

xserver_cleanup() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null
    for pid in $STOP_AT_EXIT; do
        kill -- "$pid" 2>/dev/null
    done
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    for pid in $APP_PID $STOP_AT_EXIT $XVFB_PID; do
        wait "${pid#-}" 2>/dev/null
    done
    rm -rf "$WORK"
}

pass() {
    PASSED=$((PASSED + 1))
    echo "PASS: $1"
}

# fail CASE REASON; a script may set ON_FAIL to a function that keeps more of the moment
# (a picture of the window), called with the same arguments.
ON_FAIL=
fail() {
    FAILED=$((FAILED + 1))
    echo "FAIL: $1: $2"
    [ -z "$ON_FAIL" ] || "$ON_FAIL" "$1" "$2"
}

# finish: the counts, and the script's exit status from them.
finish() {
    echo "$PASSED passed, $FAILED failed"
    [ "$FAILED" -eq 0 ] || exit 1
    exit 0
}

# The program under test, started in the background with its pid in APP_PID.
program_alive() { kill -0 "$APP_PID" 2>/dev/null; }
program_gone() { ! program_alive; }

# ended_with CASE CODE: the program ends within 10 s with exit code CODE; else CASE fails.
ended_with() {
    if ! poll 10 program_gone; then
        fail "$1" "the program is still running 10 s later"
        return 1
    fi
    wait "$APP_PID"
    rc=$?
    APP_PID=
    [ "$rc" -eq "$2" ] && return 0
    fail "$1" "the program ended with exit code $rc"
    return 1
}

# program_window TITLE_PATTERN: the id of the program's first shown window of that title, or nothing.
program_window() {
    xdotool search --all --onlyvisible --pid "$APP_PID" --name "$1" 2>/dev/null | head -n 1
}

# window_origin WINDOW: WX and WY, the window's top-left corner on the screen.
window_origin() {
    origin_info=$(xwininfo -id "$1")
    WX=$(echo "$origin_info" | sed -n 's/^ *Absolute upper-left X: *//p')
    WY=$(echo "$origin_info" | sed -n 's/^ *Absolute upper-left Y: *//p')
}

# poll SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds or the time is up.
poll() {
    tries=$(($1 * 20))
    shift
    while [ "$tries" -gt 0 ]; do
        "$@" && return 0
        sleep 0.05
        tries=$((tries - 1))
    done
    return 1
}

xvfb_display_known() { [ -s "$WORK/display" ] && grep -q '^[0-9][0-9]*$' "$WORK/display"; }

# start_xvfb SCREEN LOG: Xvfb on a display it picks itself (-displayfd), at 96 dpi, with no
# TCP; sets XVFB_PID and DISPLAY, and leaves nothing of the session's display or rights.
# -noreset: by default the server resets whenever its last client leaves, and a client that
# connects during the reset (the second start of a program, say) is turned away.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 "$1" -dpi 96 -nolisten tcp -noreset 3>"$WORK/display" >"$2" 2>&1 &
    XVFB_PID=$!
    if ! poll 10 xvfb_display_known; then
        echo "FAIL: Xvfb did not start"
        cat "$2"
        return 1
    fi
    DISPLAY=:$(cat "$WORK/display")
    export DISPLAY
    unset WAYLAND_DISPLAY XAUTHORITY
}
