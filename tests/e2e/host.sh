#!/bin/sh
# A form in an ordinary Qt program, in a real window: hostapp on an X server of its own, driven
# through XTEST (xdotool). The pointer rests on a button until its hint shows, presses it,
# toggles the check box, and the window is closed as the window manager closes it (its close
# request). The program must then end by itself with exit code 0; it once crashed after main
# had returned, in a static destructor, whenever a hint had been shown.
#
#   sh tests/e2e/host.sh HOSTAPP XPROBE ARTIFACTS_DIR
#
# Prints one PASS or FAIL line per case; exits 1 if any case failed, 77 if a tool is missing.
set -u
. "$(dirname "$0")/../xserver.sh"

[ $# -eq 3 ] || usage "HOSTAPP XPROBE ARTIFACTS_DIR"
PROGRAM=$1
XPROBE=$2
ART=$3
need Xvfb xdotool xwininfo
built "$PROGRAM" "$XPROBE"

mkdir -p "$ART"
rm -f "$ART"/*.log
xserver_begin host
keep_failure() { echo "FAIL: $1: $2" >>"$ART/failures.log"; }
ON_FAIL=keep_failure

start_xvfb 1024x768x24 "$WORK/xvfb.log" || exit 1
mkdir -m 700 "$WORK/runtime"

xdotool mousemove 0 0
env QT_QPA_PLATFORM=xcb HOME="$WORK" XDG_RUNTIME_DIR="$WORK/runtime" DBUS_SESSION_BUS_ADDRESS=disabled: \
    "$PROGRAM" >"$WORK/out.log" 2>"$ART/program.log" &
APP_PID=$!

WINDOW=
find_window() {
    WINDOW=$(program_window '^Host$')
    [ -n "$WINDOW" ] && grep -q '^play ' "$WORK/out.log"
}
if ! poll 15 find_window; then
    echo "FAIL: no window named Host was shown within 15 s"
    cat "$ART/program.log"
    exit 1
fi
window_origin "$WINDOW"
# "play X Y mute X Y": the buttons' middles in the window.
set -- $(grep '^play ' "$WORK/out.log")
PLAY_X=$((WX + $2)) PLAY_Y=$((WY + $3)) MUTE_X=$((WX + $5)) MUTE_Y=$((WY + $6))
sleep 0.3

said() { grep -qx "$1" "$WORK/out.log"; }

name="resting on the button shows its hint"
xdotool mousemove "$PLAY_X" "$PLAY_Y"
if poll 5 said "hint Play the tune"; then pass "$name"; else fail "$name" "no hint within 5 s"; fi

name="a press takes the hint away and clicks"
xdotool click 1
if poll 5 said "played 1" && poll 5 said "hint gone"; then pass "$name"; else fail "$name" "$(tr '\n' ' ' <"$WORK/out.log")"; fi

name="a click on the check box toggles it"
xdotool mousemove "$MUTE_X" "$MUTE_Y" click 1
if poll 5 said "muted True"; then pass "$name"; else fail "$name" "$(tr '\n' ' ' <"$WORK/out.log")"; fi

# Back on the hinted button, so a hint is up again as the window goes.
hints() { [ "$(grep -cx "hint Play the tune" "$WORK/out.log")" -ge "$1" ]; }
xdotool mousemove "$PLAY_X" "$PLAY_Y"
poll 5 hints 2 || fail "the hint shows again" "$(tr '\n' ' ' <"$WORK/out.log")"

name="closed by its close request, the program ends with exit code 0"
"$XPROBE" close "$WINDOW"
if poll 15 program_gone; then
    wait "$APP_PID"
    code=$?
    APP_PID=
    if [ "$code" -eq 0 ]; then pass "$name"; else fail "$name" "exit code $code: $(tail -n 20 "$ART/program.log")"; fi
else
    fail "$name" "still running 15 s after the close request"
fi

finish
