#!/bin/sh
# The designer with the pointer (XTEST), its widgets found through the AT-SPI bus as a user
# finds them by eye: a click on the palette and one on the canvas drop an image button, a click
# on the inspector's check box makes it a check box, a click on Load… loads its glyph (as a
# reference; another as bytes), a drag moves it by one snapped `move`, Escape cancels a second
# drag; the recorded commands replayed headless give the saved bytes.
#
#   sh tests/a11y/atspi.sh --run ARTIFACTS_DIR /bin/sh tests/designer/pointer.sh DESIGNER XPROBE ARTIFACTS_DIR
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../xserver.sh"
. "$(dirname "$0")/common.sh"
[ $# -eq 3 ] || usage "DESIGNER XPROBE ARTIFACTS_DIR (inside atspi.sh --run)"
DESIGNER=$1
XPROBE=$2
ART=$3
need xdotool
built "$DESIGNER" "$XPROBE"
[ -n "${DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "FAIL: run inside tests/a11y/atspi.sh --run"; exit 1; }
mkdir -p "$ART"
xserver_begin designer-pointer
WIN=
keep_window() {
    [ -n "$WIN" ] && "$XPROBE" shot "$WIN" "$ART/pointer-failed-$FAILED.png" 2>/dev/null &&
        echo "      (window saved in $ART/pointer-failed-$FAILED.png)"
}
ON_FAIL=keep_window

# The designer runs in the folder above the description's: a picture's path in a command is
# read from there, the saved reference is relative to the description.
mkdir -p "$WORK/d" "$WORK/r/d"
cp "$EMPTY_FORM" "$WORK/d/form.dfm"
cp "$WORK/d/form.dfm" "$WORK/r/d/form.dfm"
cp "$(dirname "$HERE")/../resources/QLXImageButton3.Glyph.bmp" "$WORK/d/glyph.bmp"
# A sharper copy beside it (twice its 60 x 30), which a picture's bytes must keep.
/usr/bin/python3 - "$WORK/d/glyph@2x.bmp" <<'EOF2'
import struct, sys
w, h = 120, 60
row = bytes([200, 80, 40]) * w
pixels = row * h
head = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(sys.argv[1], "wb").write(head + info + pixels)
EOF2
cp "$WORK/d/glyph.bmp" "$WORK/d/glyph@2x.bmp" "$WORK/r/d/"

(cd "$WORK" && exec "$DESIGNER" d/form.dfm --record "$WORK/record.txt") >"$ART/pointer-designer.log" 2>&1 &
APP_PID=$!
find_designer() {
    WIN=$(program_window 'QLX Designer$')
    [ -n "$WIN" ]
}
poll 15 find_designer || { fail "start" "no designer window"; finish; }
xdotool windowfocus --sync "$WIN" 2>/dev/null
sleep 0.5

# centre NAME [ROLE]: sets X Y to the middle of the object NAME (of ROLE) on the screen.
centre() {
    # shellcheck disable=SC2046
    set -- $(/usr/bin/python3 "$HERE/atspi_designer.py" --extents "$@" 2>>"$ART/pointer-client.log")
    [ $# -eq 4 ] || return 1
    X=$(($1 + $3 / 2)) Y=$(($2 + $4 / 2)) LEFT=$1 TOP=$2
}
click_on() { centre "$@" && xdotool mousemove "$X" "$Y" click 1 && sleep 0.4; }
box_up() {
    poll 10 box_shown "$1" || return 1
    w=$(window_named "$1")
    xdotool windowfocus --sync "$w" 2>/dev/null
    sleep 0.8
}

# The palette's item, then the form: 40,40 on the form is 48,48 on the canvas (its margin).
click_on TQLXImageButton
if centre "Form canvas"; then
    xdotool mousemove $((LEFT + 48)) $((TOP + 48)) click 1
    sleep 0.5
fi
if has_recorded '^drop TQLXImageButton at 40,40$'; then pass "a click on the palette, a click on the form: dropped there"
else fail "drop" "$(tr '\n' ';' <"$WORK/record.txt" 2>/dev/null)"; fi

# The inspector's editors are objects of their own on the bus, each inside its row.
click_on CheckBoxButton "check box"
if has_recorded '^set QLXImageButton1.CheckBoxButton = True$'; then pass "a click on the inspector's check box"
else fail "check box" "$(tail -n 2 "$WORK/record.txt" | tr '\n' ';')"; fi

if click_on "Load Glyph" "push button" && box_up '^Load Glyph$' && choose_file glyph.bmp; then
    box_up '^Load picture$' && xdotool key Return
    sleep 0.5
    xdotool windowfocus --sync "$WIN" 2>/dev/null
fi
if has_recorded "^set QLXImageButton1.Glyph.Data = {file 'd/glyph.bmp'}$"; then pass "a click on Load… loads the glyph"
else fail "glyph" "$(tail -n 2 "$WORK/record.txt" | tr '\n' ';')"; fi

# The picture's bytes instead of a reference (No): the file and its sharper copy, as a picture set.
if click_on "Load GlyphDown" "push button" && box_up '^Load GlyphDown$' && choose_file glyph.bmp 'Load GlyphDown'; then
    box_up '^Load picture$' && xdotool key alt+n
    sleep 0.5
    xdotool windowfocus --sync "$WIN" 2>/dev/null
fi
if has_recorded '^set QLXImageButton1.GlyphDown.Data = {[0-9A-F]*514C58530D0A1A0A[0-9A-F]*}$'; then
    pass "Load… with the bytes keeps the sharper copy beside the file"
else
    fail "glyph bytes" "$(tail -n 1 "$WORK/record.txt" | cut -c 1-120)"
fi

# A drag of the button by 21,6 from the middle of its first grid cell: one move, snapped.
if centre "Form canvas"; then
    sx=$((LEFT + 8 + 44)) sy=$((TOP + 8 + 44))
    xdotool mousemove "$sx" "$sy" mousedown 1
    for step in 1 2 3 4 5 6 7; do
        xdotool mousemove $((sx + step * 3)) $((sy + step))
        sleep 0.05
    done
    sleep 0.2
    moves_before=$(grep -c '^move ' "$WORK/record.txt")
    xdotool mouseup 1
    sleep 0.5
    # 40+21 = 61 goes to 64, 40+7 = 47 to 48.
    if [ "$moves_before" = 0 ] && has_recorded '^move by 24,8$' && [ "$(grep -c '^move ' "$WORK/record.txt")" = 1 ]; then
        pass "a drag records one move when released, snapped to the grid"
    else
        fail "drag" "$(tail -n 2 "$WORK/record.txt")"
    fi
    # Escape during a drag: nothing recorded.
    xdotool mousemove $((sx + 24)) $((sy + 8)) mousedown 1 mousemove $((sx + 40)) $((sy + 20))
    sleep 0.2
    xdotool mousemove $((sx + 60)) $((sy + 30))
    sleep 0.2
    xdotool key Escape
    xdotool mouseup 1
    sleep 0.4
    if [ "$(grep -c '^move ' "$WORK/record.txt")" = 1 ]; then pass "Escape cancels a drag"; else fail "cancel" "$(tail -n 2 "$WORK/record.txt")"; fi
fi

xdotool key ctrl+s
sleep 0.5
"$XPROBE" shot "$WIN" "$ART/designer-pointer.png" 2>/dev/null
xdotool key ctrl+q
ended_with "quit" 0
if grep -q "^    Glyph.Data = {file 'glyph.bmp'}$" "$WORK/d/form.dfm"; then pass "the saved glyph is a reference relative to the description"
else fail "saved reference" "$(grep 'Glyph' "$WORK/d/form.dfm")"; fi
if (cd "$WORK/r" && "$DESIGNER" d/form.dfm --script "$WORK/record.txt") >"$WORK/replay.log" 2>&1 &&
    cmp -s "$WORK/r/d/form.dfm" "$WORK/d/form.dfm"; then
    pass "the pointer session's commands replayed headless give the same bytes"
else
    fail "replay" "$(tail -n 3 "$WORK/replay.log")"
fi
finish
