#!/bin/sh
# A program of forms that goes on after Run (afterrun.cpp) in a real window, on an X server of
# its own: the main form is closed as the window manager closes it, then the program shows a
# second form and frees it, after a message box answered with Return or with the hint of the
# second form's button up. Each time the program must end by itself with exit code 0; it once
# crashed after main had returned, freeing the main form at exit.
#
#   sh tests/e2e/afterrun.sh AFTERRUN XPROBE ARTIFACTS_DIR
#
# Prints one PASS or FAIL line per case; exits 1 if any case failed, 77 if a tool is missing.
set -u
. "$(dirname "$0")/../xserver.sh"

[ $# -eq 3 ] || usage "AFTERRUN XPROBE ARTIFACTS_DIR"
PROGRAM=$1
XPROBE=$2
ART=$3
need Xvfb xdotool xwininfo
built "$PROGRAM" "$XPROBE"

mkdir -p "$ART"
rm -f "$ART"/*.log
xserver_begin afterrun
start_xvfb 1024x768x24 "$WORK/xvfb.log" || exit 1
mkdir -m 700 "$WORK/runtime"
ROOT=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
# libxkbcommon reads keymap names from buffers that are not NUL-terminated (see e2e.sh).
XKB_STRNDUP=strict_string_checks=0

said() { grep -qx "$1" "$WORK/out.log"; }
WINDOW=
shown() { WINDOW=$(program_window "$1") && [ -n "$WINDOW" ]; }
# The hint's pale yellow below the pointer.
hint_on_screen() {
    # shellcheck disable=SC2046
    set -- $(xdotool getmouselocation --shell | sed -n 's/^[XY]=//p')
    x=$(($1 - 40)) y=$2
    [ "$x" -lt 0 ] && x=0
    [ "$x" -gt 864 ] && x=864
    [ "$y" -gt 718 ] && y=718
    [ "$("$XPROBE" count "$ROOT" "$x" "$y" 160 50 FFFFE1)" -gt 100 ]
}

# run_case MODE NAME: one run of the program, driven as MODE needs.
run_case() {
    mode=$1 name=$2
    : >"$WORK/out.log"
    xdotool mousemove 0 0
    env QT_QPA_PLATFORM=xcb HOME="$WORK" XDG_RUNTIME_DIR="$WORK/runtime" DBUS_SESSION_BUS_ADDRESS=disabled: \
        ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS:$XKB_STRNDUP"} \
        "$PROGRAM" "$mode" >"$WORK/out.log" 2>"$ART/$mode.log" &
    APP_PID=$!
    if ! poll 15 shown '^AfterRun$'; then
        fail "$name" "no window named AfterRun within 15 s: $(head -c 300 "$ART/$mode.log")"
        return
    fi
    "$XPROBE" close "$WINDOW"
    if ! poll 10 said "run ended"; then
        fail "$name" "Run did not end when the main form was closed"
        return
    fi
    if [ "$mode" = box ]; then
        if ! poll 10 shown '^AfterRun box$'; then
            fail "$name" "no box after Run"
            return
        fi
        xdotool windowactivate --sync "$WINDOW" 2>/dev/null || xdotool windowfocus --sync "$WINDOW"
        xdotool key Return
        if ! poll 10 said "box answered 1"; then
            fail "$name" "the box did not answer OK to Return: $(tr '\n' ' ' <"$WORK/out.log")"
            return
        fi
    fi
    if ! poll 10 said "second shown"; then
        fail "$name" "no second form after Run: $(tr '\n' ' ' <"$WORK/out.log")"
        return
    fi
    if [ "$mode" = hint ]; then
        if ! poll 10 shown '^AfterRun second$'; then
            fail "$name" "the second form is not on the screen"
            return
        fi
        window_origin "$WINDOW"
        xdotool mousemove $((WX + 36)) $((WY + 36))
        if ! poll 10 said "hint Resting here"; then
            fail "$name" "the second form's button showed no hint: $(tr '\n' ' ' <"$WORK/out.log")"
            return
        fi
        if ! hint_on_screen; then
            fail "$name" "the program says its hint is up, but none is below the pointer"
            return
        fi
    fi
    if ended_with "$name" 0; then
        if said returning; then pass "$name"; else fail "$name" "it ended before freeing the second form"; fi
    else
        tail -n 20 "$ART/$mode.log"
    fi
}

run_case form "closed, then a second form shown and freed after Run: exit code 0"
run_case box "closed, then a message box and a second form after Run: exit code 0"
run_case hint "closed, then a second form whose button shows its hint after Run: exit code 0"

finish
