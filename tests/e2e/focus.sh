#!/bin/sh
# The focus across two windows on a real X server, with keys alone (XTEST, xdotool key): Tab onto
# ButtonA of the window Keys, go to the window Other and have ButtonA hidden or disabled there,
# come back and press Space. The focus must have gone on to ButtonB: Space clicks ButtonB, never
# the hidden or disabled ButtonA, which shows no focus rectangle and is not "focused" to AT-SPI.
#
#   sh tests/a11y/atspi.sh --run ARTIFACTS_DIR /bin/sh tests/e2e/focus.sh FOCUSAPP XPROBE RESOURCES_DIR ARTIFACTS_DIR
#
# Prints one PASS or FAIL line per case; exits 1 if any case failed, 77 if a tool is missing.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../xserver.sh"

[ $# -eq 4 ] || usage "FOCUSAPP XPROBE RESOURCES_DIR ARTIFACTS_DIR (inside atspi.sh --run)"
PROGRAM=$1
XPROBE=$2
RES=$3
ART=$4
CLIENT=$HERE/../a11y/atspi_client.py
PYTHON=/usr/bin/python3
need xdotool
built "$PROGRAM" "$XPROBE"
[ -n "${DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "FAIL: run inside tests/a11y/atspi.sh --run"; exit 1; }

mkdir -p "$ART"
xserver_begin focus

# differ X Y ROLE: how many pixels of the 80 x 60 button at (X, Y) of Keys differ from ROLE.
differ() { "$XPROBE" match "$KEYS" "$1" "$2" "$RES/QLXImageButton2.$3.bmp" 2>/dev/null; }
looks() { [ "$(differ "$1" "$2" "$3")" = "$4" ]; }
# The focus rectangle of an 80 x 60 button: every other pixel of the outline one pixel inside.
DOTS=0
y=1
while [ $y -le 58 ]; do
    x=1
    while [ $x -le 78 ]; do
        if [ $x -eq 1 ] || [ $y -eq 1 ] || [ $x -eq 78 ] || [ $y -eq 58 ]; then
            [ $(((x + y) % 2)) -eq 0 ] && DOTS=$((DOTS + 1))
        fi
        x=$((x + 1))
    done
    y=$((y + 1))
done
A="20 30"
B="130 30"

# Each run has a name of its own on the bus, so that the one before, on its way out, is not asked.
states_of() { "$PYTHON" "$CLIENT" --states "$1" Keys "focus-$mode" 2>>"$ART/focus-client.log"; }
has_state() { states_of "$1" | tr ',' '\n' | grep -qx "$2"; }
said() { grep -qx "$1" "$WORK/out"; }
focus_is() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
key() { xdotool key --clearmodifiers "$@"; }
find_windows() {
    KEYS=$(program_window '^Keys$')
    OTHER=$(program_window '^Other$')
    [ -n "$KEYS" ] && [ -n "$OTHER" ]
}

# run MODE: hide or disable ButtonA while Other is the active window; the program is stopped
# after the cases, also after a failed one.
run() {
    steps "$1"
    if [ -n "$APP_PID" ]; then
        kill "$APP_PID" 2>/dev/null
        wait "$APP_PID" 2>/dev/null
        APP_PID=
    fi
}
steps() {
    mode=$1
    : >"$WORK/out"
    xdotool mousemove 0 0 # no button under the pointer
    ln -sf "$(cd "$(dirname "$PROGRAM")" && pwd)/$(basename "$PROGRAM")" "$WORK/focus-$mode"
    env ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"} "$WORK/focus-$mode" "$mode" "$RES" \
        >"$WORK/out" 2>"$ART/focus-$mode.log" &
    APP_PID=$!
    if ! poll 15 said ready || ! poll 10 find_windows || ! poll 10 looks $A Glyph 0; then
        fail "$mode: start" "no windows Keys and Other shown within 15 s"
        return
    fi
    name="$mode: Tab in Keys focuses ButtonA, with its focus rectangle"
    xdotool windowfocus "$KEYS"
    if ! poll 5 focus_is "$KEYS"; then
        fail "$name" "Keys did not take the keyboard focus"
        return
    fi
    key Tab
    if ! poll 5 looks $A Glyph "$DOTS"; then
        fail "$name" "ButtonA differs from its Glyph in $(differ $A Glyph) pixels (the rectangle has $DOTS)"
        return
    elif ! poll 5 has_state ButtonA focused; then
        fail "$name" "ButtonA's states: $(states_of ButtonA)"
        return
    fi
    pass "$name"

    name="$mode: in Other, Tab and Space on Act change ButtonA while Keys is inactive"
    xdotool windowfocus "$OTHER"
    if ! poll 5 focus_is "$OTHER"; then
        fail "$name" "Other did not take the keyboard focus"
        return
    fi
    key Tab space
    if ! poll 5 said "$([ "$mode" = hide ] && echo hidden || echo disabled) ButtonA"; then
        fail "$name" "Act's click was not heard (output: $(tr '\n' ';' <"$WORK/out"))"
        return
    fi
    pass "$name"

    name="$mode: back in Keys, the focus is on ButtonB and Space clicks ButtonB, not ButtonA"
    xdotool windowfocus "$KEYS"
    if ! poll 5 focus_is "$KEYS"; then
        fail "$name" "Keys did not take the keyboard focus back"
        return
    fi
    if ! poll 5 looks $B Glyph "$DOTS"; then
        fail "$name" "ButtonB differs from its Glyph in $(differ $B Glyph) pixels (the rectangle has $DOTS)"
        return
    elif [ "$mode" = disable ] && ! looks $A Glyph 0; then
        fail "$name" "the disabled ButtonA differs from its Glyph in $(differ $A Glyph) pixels: it shows a focus rectangle"
        return
    elif ! poll 5 has_state ButtonB focused; then
        fail "$name" "ButtonB's states: $(states_of ButtonB)"
        return
    elif [ "$mode" = disable ] && has_state ButtonA focused; then
        fail "$name" "the disabled ButtonA reports focused: $(states_of ButtonA)"
        return
    fi
    key space
    if ! poll 5 said "click ButtonB"; then
        fail "$name" "Space clicked no ButtonB (output: $(tr '\n' ';' <"$WORK/out"))"
    elif sleep 0.3 && said "click ButtonA"; then
        fail "$name" "Space clicked the $mode ButtonA"
    else
        pass "$name"
    fi
}

run hide
run disable
finish
