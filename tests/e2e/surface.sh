#!/bin/sh
# The image button's further properties in a real window: surfaceapp on an X server of its own,
# driven through XTEST (xdotool). Pointer shapes are read back from the server (XFIXES) and
# compared with the shapes a plain Qt window shows; the hint window and the popup menu are found
# as the program's windows; what the handlers heard comes from the program's output.
#
#   sh tests/e2e/surface.sh SURFACEAPP XCURSOR XPROBE ARTIFACTS_DIR
#
# Prints one PASS or FAIL line per case; exits 1 if any case failed, 77 if a tool is missing.
set -u
. "$(dirname "$0")/../xserver.sh"

[ $# -eq 4 ] || usage "SURFACEAPP XCURSOR XPROBE ARTIFACTS_DIR"
PROGRAM=$1
XCURSOR=$2
XPROBE=$3
ART=$4
need Xvfb xdotool xwininfo
built "$PROGRAM" "$XCURSOR" "$XPROBE"

mkdir -p "$ART"
rm -f "$ART"/*.png "$ART"/*.log
xserver_begin surface

keep_failure() {
    # Kept for a run whose output nobody saw (CTest shows it only on request).
    echo "FAIL: $1: $2" >>"$ART/failures.log"
    "$XPROBE" shot "$FORM" "$ART/failed-$FAILED.png" 2>/dev/null
}
ON_FAIL=keep_failure

start_xvfb 1024x768x24 "$WORK/xvfb.log" || exit 1
mkdir -m 700 "$WORK/runtime"

APP_ENV="QT_QPA_PLATFORM=xcb HOME=$WORK XDG_RUNTIME_DIR=$WORK/runtime DBUS_SESSION_BUS_ADDRESS=disabled:"

# Qt's own shapes for the hand, the cross and the no-drop sign, each shown by a plain Qt window
# over the whole screen, before any window of the program is there.
reference() {
    # shellcheck disable=SC2086 # the variables' words on purpose
    env $APP_ENV "$PROGRAM" --reference "$1" >/dev/null 2>&1 &
    ref_pid=$!
    ref_window() { xdotool search --all --onlyvisible --pid "$ref_pid" --name '^Reference$' >/dev/null 2>&1; }
    poll 10 ref_window
    sleep 0.3
    "$XCURSOR" shape
    kill "$ref_pid" 2>/dev/null
    wait "$ref_pid" 2>/dev/null
}
xdotool mousemove 512 384
REF_HAND=$(reference hand)
REF_CROSS=$(reference cross)
REF_CIRCLE=$(reference forbidden)
REF_ARROW=$(reference arrow)
if [ -z "$REF_HAND" ] || [ "$REF_HAND" = "$REF_CROSS" ] || [ "$REF_HAND" = "$REF_CIRCLE" ] || [ "$REF_HAND" = "$REF_ARROW" ]; then
    echo "FAIL: the reference shapes could not be told apart ('$REF_HAND', '$REF_CROSS', '$REF_CIRCLE', '$REF_ARROW')"
    exit 1
fi

xdotool mousemove 0 0
# shellcheck disable=SC2086
env $APP_ENV \
    ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"} \
    "$PROGRAM" >"$WORK/out.log" 2>"$ART/program.log" &
APP_PID=$!

FORM=
find_form() {
    FORM=$(program_window '^Surface$')
    [ -n "$FORM" ]
}
if ! poll 15 find_form; then
    echo "FAIL: no window named Surface was shown within 15 s"
    cat "$ART/program.log"
    exit 1
fi
window_origin "$FORM"
sleep 0.3

at() { xdotool mousemove $((WX + $1)) $((WY + $2)); }
shape() { "$XCURSOR" shape; }
shape_is() { [ "$(shape)" = "$1" ]; }
shape_is_not() { [ "$(shape)" != "$1" ]; }
said() { grep -qx "$1" "$WORK/out.log"; }

# other_window X Y: a shown window of the program's, not the form, whose top-left corner is at
# (X, Y) on the screen or, with no point given, anywhere; its id goes to $OTHER.
OTHER=
other_window() {
    OTHER=
    for w in $(xdotool search --all --onlyvisible --pid "$APP_PID" '' 2>/dev/null); do
        [ "$w" = "$FORM" ] && continue
        if [ $# -eq 2 ]; then
            i=$(xwininfo -id "$w")
            x=$(echo "$i" | sed -n 's/^ *Absolute upper-left X: *//p')
            y=$(echo "$i" | sed -n 's/^ *Absolute upper-left Y: *//p')
            [ "$x" = "$1" ] && [ "$y" = "$2" ] || continue
        fi
        OTHER=$w
        return 0
    done
    return 1
}
no_other_window() { ! other_window; }

case_shapes() {
    name="the pointer shows crHandPoint over one windowless button, crCross over another, the form's own shape between"
    at 50 40
    if ! poll 3 shape_is "$REF_HAND"; then
        fail "$name" "over the crHandPoint button the shape is $(shape), the hand is $REF_HAND"
        return
    fi
    at 130 40
    if ! poll 3 shape_is "$REF_CROSS"; then
        fail "$name" "over the crCross button the shape is $(shape), the cross is $REF_CROSS"
        return
    fi
    # The form's own shape, whatever it is, once the cross has gone.
    at 250 90
    if ! poll 3 shape_is_not "$REF_CROSS"; then
        fail "$name" "back on the form the shape is still the cross"
        return
    fi
    base=$(shape)
    if [ "$base" = "$REF_HAND" ]; then
        fail "$name" "the form itself shows the hand"
        return
    fi
    at 50 40
    if ! poll 3 shape_is "$REF_HAND"; then
        fail "$name" "over the crHandPoint button again the shape is $(shape), the hand is $REF_HAND"
        return
    fi
    at 250 90
    if ! poll 3 shape_is "$base"; then
        fail "$name" "back on the form the shape is $(shape), not $base as before"
        return
    fi
    pass "$name"
}

case_hint() {
    name="a hint window comes below the pointer after the hint pause and goes on leave, press and key"
    at 250 90
    poll 2 no_other_window
    poll 3 shape_is_not "$REF_HAND"
    # The pause is 600 ms: a look within 400 ms of the move must find no hint yet.
    start=$(date +%s%N)
    at 50 40
    sleep 0.1
    if other_window && [ $(($(date +%s%N) - start)) -lt 400000000 ]; then
        fail "$name" "a window came before the hint pause"
        return
    fi
    if ! poll 3 other_window; then
        fail "$name" "no hint window came"
        return
    fi
    "$XPROBE" shot "$OTHER" "$ART/hint.png" 2>/dev/null
    i=$(xwininfo -id "$OTHER")
    hy=$(echo "$i" | sed -n 's/^ *Absolute upper-left Y: *//p')
    hx=$(echo "$i" | sed -n 's/^ *Absolute upper-left X: *//p')
    if [ "$hx" != $((WX + 50)) ] || [ "$hy" -le $((WY + 40)) ] || [ "$hy" -gt $((WY + 80)) ]; then
        fail "$name" "the hint window is at $hx,$hy, the pointer at $((WX + 50)),$((WY + 40))"
        return
    fi
    at 250 90
    if ! poll 3 no_other_window; then
        fail "$name" "the hint stayed after the pointer left"
        return
    fi
    for how in press key; do
        # Off the button until the program has seen it go (the hand goes), then back on it.
        at 250 90
        poll 3 shape_is_not "$REF_HAND"
        at 50 40
        if ! poll 3 other_window; then
            fail "$name" "no hint window came back (before the $how)"
            return
        fi
        if [ $how = press ]; then xdotool click 1; else xdotool key shift; fi
        if ! poll 3 no_other_window; then
            fail "$name" "the hint stayed after a $how"
            return
        fi
    done
    pass "$name"
}

case_popup() {
    name="a right click opens the popup menu at the pointer; choosing its first item runs its OnClick"
    at 250 90
    poll 2 no_other_window
    at 60 30
    xdotool click 3
    if ! poll 3 other_window $((WX + 60)) $((WY + 30)); then
        fail "$name" "no menu window with its corner at the pointer"
        return
    fi
    "$XPROBE" shot "$OTHER" "$ART/menu.png" 2>/dev/null
    # The first item, a little inside the menu's corner.
    xdotool mousemove $((WX + 90)) $((WY + 42))
    sleep 0.2
    xdotool click 1
    if ! poll 3 said "menu OpenItem"; then
        fail "$name" "the program said: $(tr '\n' '|' <"$WORK/out.log")"
        return
    fi
    if ! poll 3 no_other_window; then
        fail "$name" "the menu stayed open"
        return
    fi
    pass "$name"
}

# drag_to X Y: moves the held pointer there in a few steps, as a hand does.
drag_to() {
    for k in 1 2 3 4; do
        at $((50 + ($1 - 50) * k / 4)) $((140 + ($2 - 140) * k / 4))
        sleep 0.05
    done
}

case_drag() {
    name="a drag shows the no-drop shape over a refusing control, another over an accepting one, and drops there"
    at 50 140
    sleep 0.2
    xdotool mousedown 1
    drag_to 330 140
    if ! poll 3 shape_is "$REF_CIRCLE"; then
        xdotool mouseup 1
        fail "$name" "over the refusing control the shape is $(shape), the no-drop circle is $REF_CIRCLE"
        return
    fi
    at 210 140
    if ! poll 3 shape_is_not "$REF_CIRCLE"; then
        xdotool mouseup 1
        fail "$name" "over the accepting control the shape is still the no-drop circle"
        return
    fi
    xdotool mouseup 1
    if ! poll 3 said "dropped Source on Taker" || ! poll 3 said "end drag Source on Taker 30,20"; then
        fail "$name" "the program said: $(tr '\n' '|' <"$WORK/out.log")"
        return
    fi
    if ! poll 3 shape_is_not "$REF_CIRCLE"; then
        fail "$name" "the no-drop shape stayed after the drop"
        return
    fi
    pass "$name"
}

case_drag_escape() {
    name="Escape cancels a drag: no drop, OnEndDrag without a target"
    at 50 140
    xdotool mousedown 1
    drag_to 210 140
    sleep 0.2
    xdotool key Escape
    if ! poll 3 said "end drag Source on nil 0,0"; then
        xdotool mouseup 1
        fail "$name" "the program said: $(tr '\n' '|' <"$WORK/out.log")"
        return
    fi
    xdotool mouseup 1
    sleep 0.3
    if [ "$(grep -c '^dropped' "$WORK/out.log")" -ne 1 ]; then
        fail "$name" "a second drop was reported"
        return
    fi
    pass "$name"
}

case_dock() {
    name="a dock drag off the form floats the control in a window of its own; dragged back, it docks"
    at 225 35
    xdotool mousedown 1
    # Off the form's window, onto the empty screen below it.
    for k in 1 2 3 4; do at $((225 + 75 * k)) $((35 + 80 * k)); sleep 0.05; done
    xdotool mouseup 1
    find_float() {
        FLOAT=$(program_window '^Docker$')
        [ -n "$FLOAT" ]
    }
    if ! poll 3 find_float || ! poll 3 said "end dock Docker on nil at 0,0"; then
        fail "$name" "no floating window titled Docker (the program said: $(tr '\n' '|' <"$WORK/out.log"))"
        return
    fi
    i=$(xwininfo -id "$FLOAT")
    fx=$(echo "$i" | sed -n 's/^ *Absolute upper-left X: *//p')
    fy=$(echo "$i" | sed -n 's/^ *Absolute upper-left Y: *//p')
    fw=$(echo "$i" | sed -n 's/^ *Width: //p')
    # Held where it was grabbed: (25, 15) inside the control.
    if [ "$fx" != $((WX + 525 - 25)) ] || [ "$fy" != $((WY + 355 - 15)) ] || [ "$fw" != 50 ]; then
        fail "$name" "the floating window is at $fx,$fy, $fw wide (want $((WX + 500)),$((WY + 340)), 50)"
        return
    fi
    # Back from the floating window onto the form, a dock site.
    xdotool mousemove $((fx + 10)) $((fy + 10))
    xdotool mousedown 1
    for k in 1 2 3 4; do xdotool mousemove $((fx + 10 + (WX + 310 - fx - 10) * k / 4)) $((fy + 10 + (WY + 90 - fy - 10) * k / 4)); sleep 0.05; done
    xdotool mouseup 1
    if ! poll 3 said "end dock Docker on SurfaceForm at 300,80"; then
        fail "$name" "not docked back (the program said: $(tr '\n' '|' <"$WORK/out.log"))"
        return
    fi
    if ! poll 3 sh -c "! xdotool search --all --onlyvisible --pid $APP_PID --name '^Docker\$' >/dev/null 2>&1"; then
        fail "$name" "the floating window stayed after docking"
        return
    fi
    pass "$name"
}

case_shapes
case_hint
case_popup
case_drag
case_drag_escape
case_dock

"$XPROBE" shot "$FORM" "$ART/surface.png" 2>/dev/null
cp "$WORK/out.log" "$ART/said.log"
kill "$APP_PID" 2>/dev/null
wait "$APP_PID" 2>/dev/null
APP_PID=
finish
