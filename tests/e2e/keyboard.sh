#!/bin/sh
# The program used with the keyboard alone, on a real X server, as a screen-reader user would:
# keys through XTEST (xdotool key), the buttons' looks and the focus rectangle read from the
# window's pixels, the focus and Edit1's text read through the AT-SPI bus by a real client.
#
#   sh tests/a11y/atspi.sh --run ARTIFACTS_DIR /bin/sh tests/e2e/keyboard.sh PROJECT1 XPROBE RESOURCES_DIR ARTIFACTS_DIR
#
# atspi.sh provides the X server, the session bus and the accessibility bus. Prints one PASS or
# FAIL line per case; exits 1 if any case failed, 77 if a tool is missing.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../xserver.sh"

[ $# -eq 4 ] || usage "PROJECT1 XPROBE RESOURCES_DIR ARTIFACTS_DIR (inside atspi.sh --run)"
PROGRAM=$1
XPROBE=$2
RES=$3
ART=$4
CLIENT=$HERE/../a11y/atspi_client.py
PYTHON=/usr/bin/python3
need xdotool xwininfo
[ -n "${DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "FAIL: run inside tests/a11y/atspi.sh --run"; exit 1; }

mkdir -p "$ART"
# atspi.sh owns the X server and the buses; this script stops only what it starts.
xserver_begin keys
keep_window() {
    [ -n "${FORM:-}" ] && "$XPROBE" shot "$FORM" "$ART/keys-failed-$FAILED.png" 2>/dev/null &&
        echo "      (window saved in $ART/keys-failed-$FAILED.png)"
}
ON_FAIL=keep_window

# ---- looks: a button's rectangle against its bitmap, with or without the focus rectangle -------

# differ BUTTON X Y ROLE: how many pixels of the button differ from resources/BUTTON.ROLE.bmp.
differ() { "$XPROBE" match "$FORM" "$2" "$3" "$RES/$1.$4.bmp" 2>/dev/null; }
# dots W H: the focus rectangle's pixels on a W x H button: every other pixel, where x + y is
# even, of the outline one pixel inside its bounds.
dots() {
    n=0 y=1
    while [ "$y" -le $(($2 - 2)) ]; do
        x=1
        while [ "$x" -le $(($1 - 2)) ]; do
            if [ $x -eq 1 ] || [ $y -eq 1 ] || [ $x -eq $(($1 - 2)) ] || [ $y -eq $(($2 - 2)) ]; then
                [ $(((x + y) % 2)) -eq 0 ] && n=$((n + 1))
            fi
            x=$((x + 1))
        done
        y=$((y + 1))
    done
    echo "$n"
}
# looks BUTTON X Y ROLE WANT: the button shows ROLE with WANT pixels changed (0, or the dots).
looks() { [ "$(differ "$1" "$2" "$3" "$4")" = "$5" ]; }

B2="QLXImageButton2 208 192"
B3="QLXImageButton3 97 66"
DOTS2=$(dots 80 60)
DOTS3=$(dots 60 30)

# ---- AT-SPI -------------------------------------------------------------------------------------

states_of() { "$PYTHON" "$CLIENT" --states "$1" 2>>"$ART/keys-client.log"; }
has_state() { states_of "$1" | tr ',' '\n' | grep -qx "$2"; }
lacks_state() { ! has_state "$1" "$2"; }
edit_reads() { [ "$("$PYTHON" "$CLIENT" --text Edit1 2>>"$ART/keys-client.log")" = "$1" ]; }
heard_focus() { grep -qE "^(focus:?|object:state-changed:focused) $1 1\$" "$WORK/events"; }

# ---- the program --------------------------------------------------------------------------------

FORM=
find_form() {
    FORM=$(program_window '^Form1$')
    [ -n "$FORM" ]
}
BOX=
find_box() {
    BOX=$(program_window '^ 확인하세요$')
    [ -n "$BOX" ]
}
box_gone() { ! find_box; }
focus_is() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
key() { xdotool key --clearmodifiers "$@"; }

xdotool mousemove 0 0 # no button under the pointer
env ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"} "$PROGRAM" >"$ART/keys-program.log" 2>&1 &
APP_PID=$!
if ! poll 15 find_form || ! poll 10 looks $B2 Glyph 0 || ! poll 5 focus_is "$FORM"; then
    echo "FAIL: start: no window Form1 shown and focused within 15 s"
    exit 1
fi
: >"$WORK/events"
"$PYTHON" "$CLIENT" --watch "$WORK/events" 2>>"$ART/keys-client.log" &
stop_at_exit $!
poll 10 grep -q listening "$WORK/events"

name="at start Edit1 has the focus; the image buttons are focusable and none is focused"
if ! poll 5 has_state Edit1 focused; then
    fail "$name" "Edit1's states: $(states_of Edit1)"
elif ! has_state QLXImageButton3 focusable || has_state QLXImageButton3 focused; then
    fail "$name" "QLXImageButton3's states: $(states_of QLXImageButton3)"
elif ! looks $B3 Glyph 0; then
    fail "$name" "QLXImageButton3 differs from its Glyph in $(differ $B3 Glyph) pixels"
else
    pass "$name"
fi

name="Tab, Tab, Tab, Tab reaches QLXImageButton3: its focus rectangle shows, AT-SPI reports it focused"
key Tab Tab Tab Tab
if ! poll 5 looks $B3 Glyph "$DOTS3"; then
    fail "$name" "QLXImageButton3 differs from its Glyph in $(differ $B3 Glyph) pixels (the focus rectangle has $DOTS3)"
elif ! poll 5 has_state QLXImageButton3 focused; then
    fail "$name" "QLXImageButton3's states: $(states_of QLXImageButton3)"
elif ! poll 5 heard_focus QLXImageButton3; then
    fail "$name" "no focus event named QLXImageButton3 (heard: $(tr '\n' ';' <"$WORK/events"))"
elif has_state Edit1 focused; then
    fail "$name" "Edit1 still reports the focus"
elif ! looks $B2 Glyph 0; then
    fail "$name" "QLXImageButton2 differs from its Glyph in $(differ $B2 Glyph) pixels"
else
    pass "$name"
fi

name="Space on QLXImageButton3 writes True into Edit1, Space again False"
ok=1
for want in True False; do
    role=Glyph
    [ $want = True ] && role=GlyphDown
    key space
    if ! poll 5 edit_reads $want; then
        fail "$name" "Edit1 reads '$("$PYTHON" "$CLIENT" --text Edit1)' where $want was due"
        ok=
        break
    fi
    if ! poll 3 looks $B3 $role "$DOTS3"; then
        fail "$name" "after $want it differs from $role with the focus rectangle in $(differ $B3 $role) pixels"
        ok=
        break
    fi
done
[ -n "$ok" ] && pass "$name"

name="six Tabs more go round to QLXImageButton2: the rectangle moves there, AT-SPI follows"
key Tab Tab Tab Tab Tab Tab
if ! poll 5 looks $B2 Glyph "$DOTS2"; then
    fail "$name" "QLXImageButton2 differs from its Glyph in $(differ $B2 Glyph) pixels (the focus rectangle has $DOTS2)"
elif ! looks $B3 Glyph 0; then
    fail "$name" "QLXImageButton3 keeps $(differ $B3 Glyph) changed pixels after the focus left it"
elif ! poll 5 has_state QLXImageButton2 focused || has_state QLXImageButton3 focused; then
    fail "$name" "states: QLXImageButton2 $(states_of QLXImageButton2); QLXImageButton3 $(states_of QLXImageButton3)"
elif ! poll 5 heard_focus QLXImageButton2; then
    fail "$name" "no focus event named QLXImageButton2 (heard: $(tr '\n' ';' <"$WORK/events"))"
else
    pass "$name"
fi

name="Space held shows QLXImageButton2 pressed; its release asks; Escape does nothing; n keeps the program"
xdotool keydown space
if ! poll 3 looks $B2 GlyphDown "$DOTS2"; then
    fail "$name" "held, it differs from GlyphDown with the focus rectangle in $(differ $B2 GlyphDown) pixels"
    xdotool keyup space
elif xdotool keyup space && ! poll 5 find_box; then
    fail "$name" "no question box after the release"
elif ! poll 3 focus_is "$BOX"; then
    fail "$name" "the box did not take the keyboard focus"
elif ! poll 3 looks $B2 GlyphDown 0; then
    fail "$name" "while the question is open it differs from GlyphDown (no rectangle, the window is inactive) in $(differ $B2 GlyphDown) pixels"
elif key Escape && sleep 0.3 && ! find_box; then
    fail "$name" "Escape closed the question"
elif key n && ! poll 3 box_gone; then
    fail "$name" "the box is still there after n"
elif sleep 0.3 && program_gone; then
    fail "$name" "the program ended after No"
# A window manager gives the focus back to the window the box belonged to; there is none here.
elif ! xdotool windowfocus "$FORM" || ! poll 3 focus_is "$FORM"; then
    fail "$name" "the form did not take the keyboard focus back"
elif ! poll 3 looks $B2 Glyph "$DOTS2"; then
    fail "$name" "back in the window it differs from Glyph with the focus rectangle in $(differ $B2 Glyph) pixels"
elif ! poll 5 has_state QLXImageButton2 focused; then
    fail "$name" "QLXImageButton2's states after No: $(states_of QLXImageButton2)"
else
    pass "$name"
fi

name="Space on QLXImageButton2 and y end the program with exit code 0"
key space
if ! poll 5 find_box || ! poll 3 focus_is "$BOX"; then
    fail "$name" "no focused question box"
else
    key y
    if ! poll 10 program_gone; then
        fail "$name" "the program is still running 10 s later"
    else
        wait "$APP_PID"
        rc=$?
        APP_PID=
        if [ "$rc" -eq 0 ]; then pass "$name"; else fail "$name" "it ended with exit code $rc"; fi
    fi
fi

finish
