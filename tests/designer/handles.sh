#!/bin/sh
# The designer's handles with a real pointer: on an X server of its own, XTEST (xdotool) drags a
# button's left handle, then its top-left corner. Each drag records one `place` line and marks
# the title; one Ctrl+Z gives the file's state back (no mark); Ctrl+S saves, and the recorded
# lines replayed headless give the same bytes.
#
#   sh tests/designer/handles.sh DESIGNER PREVIEW XPROBE IMAGEFIND ARTIFACTS_DIR
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../xserver.sh"

[ $# -eq 5 ] || usage "DESIGNER PREVIEW XPROBE IMAGEFIND ARTIFACTS_DIR"
DESIGNER=$1
PREVIEW=$2
XPROBE=$3
IMAGEFIND=$4
ART=$5
need Xvfb xdotool xwininfo
built "$DESIGNER" "$PREVIEW" "$XPROBE" "$IMAGEFIND"
mkdir -p "$ART"
xserver_begin handles
start_xvfb 1280x900x24 "$WORK/xvfb.log" || exit 1
mkdir -m 700 "$WORK/runtime"
mkdir "$WORK/d" "$WORK/r"

# One button that keeps any size, its edges off the grid's lines.
cat >"$WORK/d/form.dfm" <<'EOF'
object Form1: TForm1
  Left = 0
  Top = 0
  Caption = 'Form1'
  ClientHeight = 160
  ClientWidth = 240
  Color = clBtnFace
  PixelsPerInch = 96
  TextHeight = 13
  object Button1: TQLXImageButton
    Left = 43
    Top = 37
    Width = 50
    Height = 40
    CheckBoxButton = False
    Checked = False
    AutoSize = False
    Center = False
    Transparent = False
  end
end
EOF
cp "$WORK/d/form.dfm" "$WORK/r/form.dfm"
if ! "$PREVIEW" --design --form "$WORK/d/form.dfm" "$WORK/design.png" >"$WORK/preview.log" 2>&1; then
    fail "preview" "$(cat "$WORK/preview.log")"
    finish
fi

(cd "$WORK/d" && exec env QT_QPA_PLATFORM=xcb HOME="$WORK" XDG_RUNTIME_DIR="$WORK/runtime" DBUS_SESSION_BUS_ADDRESS=disabled: \
    "$DESIGNER" form.dfm --record "$WORK/record.txt") >"$WORK/designer.log" 2>&1 &
APP_PID=$!
WIN=
find_designer() {
    WIN=$(program_window 'QLX Designer$')
    [ -n "$WIN" ]
}
if ! poll 20 find_designer; then
    fail "start" "no designer window within 20 s: $(tail -n 5 "$WORK/designer.log")"
    finish
fi
xdotool windowfocus --sync "$WIN" 2>/dev/null
keep_window() { "$XPROBE" shot "$WIN" "$ART/failed-$FAILED.png" 2>/dev/null; }
ON_FAIL=keep_window

title() { xdotool getwindowname "$WIN" 2>/dev/null; }
titled() { [ "$(title)" = "$1" ]; }
lines() { wc -l <"$WORK/record.txt" | tr -d ' '; }
last() { tail -n 1 "$WORK/record.txt"; }

# Where the form is on the screen: preview's picture of it inside the window's.
FX=
FY=
form_found() {
    "$XPROBE" shot "$WIN" "$WORK/shot.png" 2>/dev/null || return 1
    at=$("$IMAGEFIND" "$WORK/shot.png" "$WORK/design.png") || return 1
    window_origin "$WIN"
    FX=$((WX + ${at% *}))
    FY=$((WY + ${at#* }))
}
if ! poll 10 form_found; then
    fail "the form on the screen" "$("$IMAGEFIND" "$WORK/shot.png" "$WORK/design.png")"
    finish
fi
# at X Y: the pointer to the form's point (X, Y).
at() { xdotool mousemove $((FX + $1)) $((FY + $2)); }
# drag X Y DX DY: pressed at the form's (X, Y), moved in steps, released DX, DY further.
drag() {
    at "$1" "$2"
    xdotool mousedown 1
    for step in 1 2 3 4; do
        at $(($1 + $3 * step / 4)) $(($2 + $4 * step / 4))
        sleep 0.05
    done
    sleep 0.2
    xdotool mouseup 1
    sleep 0.5
}

at 68 57
xdotool click 1
sleep 0.6 # past the double-click time, so that the next press is no double click
if [ "$(last)" = "select Button1" ]; then pass "a click selects the button"; else fail "select" "$(last)"; fi

# The left handle, the middle of the left edge, 6 to the left: the edge snaps to 40.
before=$(lines)
drag 43 57 -6 0
if [ "$(lines)" = $((before + 1)) ] && [ "$(last)" = "place at 40,37 size 53,40" ]; then
    pass "the left handle dragged records one place"
else
    fail "left handle" "$(tail -n +$((before + 1)) "$WORK/record.txt" | tr '\n' ';')"
fi
if poll 3 titled "form.dfm* - QLX Designer"; then pass "the title marks the change"; else fail "mark" "$(title)"; fi
xdotool key ctrl+z
sleep 0.4
if poll 3 titled "form.dfm - QLX Designer" && [ "$(last)" = "undo" ]; then
    pass "one Ctrl+Z gives the file's state back"
else
    fail "undo" "$(title); $(last)"
fi
# Escape selects the form, whose outline lies outside it: the form's own pixels show again, where
# they were (the window's layout did not move the canvas since the start).
xdotool key Escape
sleep 0.4
"$XPROBE" shot "$WIN" "$WORK/undone.png" 2>/dev/null
if undone=$("$IMAGEFIND" "$WORK/undone.png" "$WORK/design.png") && [ $((WX + ${undone% *})) = "$FX" ] &&
    [ $((WY + ${undone#* })) = "$FY" ]; then
    pass "after the undo the canvas shows the form as it was, where it was"
else
    fail "undo's pixels" "$undone (the form was at $FX,$FY)"
fi

# The top-left corner, 5 right and 6 down: the edges snap to 48 and 40.
at 68 57
xdotool click 1
sleep 0.6
before=$(lines)
drag 43 37 5 6
if [ "$(lines)" = $((before + 1)) ] && [ "$(last)" = "place at 48,40 size 45,37" ]; then
    pass "the top-left corner dragged records one place"
else
    fail "corner" "$(tail -n +$((before + 1)) "$WORK/record.txt" | tr '\n' ';')"
fi

xdotool key ctrl+s
if poll 5 titled "form.dfm - QLX Designer" && grep -q '^    Left = 48$' "$WORK/d/form.dfm"; then
    pass "Ctrl+S saves the placed button"
else
    fail "save" "$(title)"
fi
if (cd "$WORK/r" && "$DESIGNER" form.dfm --script "$WORK/record.txt") >"$WORK/replay.log" 2>&1 &&
    cmp -s "$WORK/r/form.dfm" "$WORK/d/form.dfm"; then
    pass "the recorded lines replayed headless give the same bytes"
else
    fail "replay" "$(tail -n 3 "$WORK/replay.log")"
fi

xdotool key ctrl+q
poll 10 program_gone
finish
