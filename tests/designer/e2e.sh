#!/bin/sh
# The designer on a real X server, driven by XTEST keys (xdotool) alone: an empty form gets an
# image button from the palette, a glyph loaded from a BMP, check-box mode, an OnClick handler,
# a move by the arrows, and is saved; formc compiles it, a small program with that handler loads
# it and a click there toggles the button; the commands the window recorded, replayed headless,
# give the same bytes. From the saved end, undo to the opened form and redo to the end, by the
# keys and by the Edit menu, each state's text equal to the headless replay of that prefix and
# the title's mark right. Then the canvas against `preview --design` pixel for pixel, the
# question on closing with changes, and a save onto a full disk (a small tmpfs, when run as root).
#
#   sh tests/designer/e2e.sh DESIGNER DESIGNEDAPP FORMC PREVIEW XPROBE IMAGEFIND SOURCE_DIR ARTIFACTS_DIR
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../xserver.sh"
. "$(dirname "$0")/common.sh"

[ $# -eq 8 ] || usage "DESIGNER DESIGNEDAPP FORMC PREVIEW XPROBE IMAGEFIND SOURCE_DIR ARTIFACTS_DIR"
DESIGNER=$1
APP=$2
FORMC=$3
PREVIEW=$4
XPROBE=$5
IMAGEFIND=$6
SRC=$7
ART=$8
need Xvfb xdotool xwininfo
built "$DESIGNER" "$APP" "$FORMC" "$PREVIEW" "$XPROBE" "$IMAGEFIND"
mkdir -p "$ART"
xserver_begin designer
start_xvfb 1280x900x24 "$WORK/xvfb.log" || exit 1
export QT_QPA_PLATFORM=xcb

WIN=
keep_window() {
    [ -n "$WIN" ] && "$XPROBE" shot "$WIN" "$ART/failed-$FAILED.png" 2>/dev/null &&
        echo "      (window saved in $ART/failed-$FAILED.png)"
}
ON_FAIL=keep_window

# keys KEY...: strokes through XTEST, then a moment for the window to answer.
keys() {
    xdotool key --delay 40 "$@"
    sleep 0.4
}
typed() {
    xdotool type --delay 20 "$1"
    sleep 0.3
}
# With no window manager on the server, the keyboard stays where a closed box had it: give it
# back to the designer's window, as a window manager would.
refocus() {
    poll 5 box_gone "$1"
    xdotool windowfocus --sync "$WIN" 2>/dev/null
    sleep 0.3
}
title() { xdotool getwindowname "$WIN" 2>/dev/null; }
titled() { [ "$(title)" = "$1" ]; }
recorded() { grep -c "$1" "$WORK/record.txt" 2>/dev/null; }
# A box came up: the keyboard goes to it, as a window manager would give it there.
box_up() {
    poll 10 box_shown "$1" || return 1
    xdotool windowfocus --sync "$(window_named "$1")" 2>/dev/null
    sleep 1
}

# start_designer DIR FILE [ENV...]: the designer on FILE in DIR, recording into WORK/record.txt;
# WORK/state.dfm follows the text a save would write.
start_designer() {
    dir=$1
    file=$2
    shift 2
    (cd "$dir" && exec env "$@" "$DESIGNER" "$file" --record "$WORK/record.txt" --state "$WORK/state.dfm") \
        >"$WORK/designer.log" 2>&1 &
    APP_PID=$!
    WIN=
    poll 15 find_designer || { fail "start" "no designer window for $file"; cat "$WORK/designer.log"; return 1; }
    xdotool windowfocus --sync "$WIN" 2>/dev/null
    sleep 0.5
}
find_designer() {
    WIN=$(program_window 'QLX Designer$')
    [ -n "$WIN" ]
}
FORM=
find_form() {
    FORM=$(program_window '^Form1$')
    [ -n "$FORM" ]
}

# ---- keys only: the scenario --------------------------------------------------------------------

mkdir -p "$WORK/d" "$WORK/r"
cp "$EMPTY_FORM" "$WORK/d/empty.dfm"
cp "$WORK/d/empty.dfm" "$WORK/r/empty.dfm"
cp "$SRC/resources/QLXImageButton3.Glyph.bmp" "$WORK/d/glyph.bmp"
cp "$SRC/resources/QLXImageButton3.Glyph.bmp" "$WORK/r/glyph.bmp"

start_designer "$WORK/d" empty.dfm || finish
if titled "empty.dfm - QLX Designer"; then pass "opened: titled after the file, no mark"; else fail "opened" "title '$(title)'"; fi

keys ctrl+2 Return
if has_recorded '^drop TQLXImageButton at '; then pass "palette: Enter drops an image button"; else fail "palette" "$(cat "$WORK/record.txt")"; fi
if titled "empty.dfm* - QLX Designer"; then pass "the title marks the change"; else fail "modified mark" "title '$(title)'"; fi

# Enter on the canvas goes to the inspector's search line; Enter there to the row's editor.
keys Return
typed "Glyph"
keys Return space
# The dialog opens in the description's folder.
if box_up '^Load Glyph$' && choose_file glyph.bmp; then
    box_up '^Load picture$' && keys Return
    refocus '^Load picture$'
fi
if has_recorded "^set QLXImageButton1.Glyph.Data = {file 'glyph.bmp'}$"; then pass "Load… stores the glyph as a file reference"
else fail "glyph" "$(tail -n 3 "$WORK/record.txt")"; fi

keys ctrl+1 Return
typed "CheckBoxButton"
keys Return space
if has_recorded '^set QLXImageButton1.CheckBoxButton = True$'; then pass "a check box for a Boolean"; else fail "check box" "$(tail -n 2 "$WORK/record.txt")"; fi

keys ctrl+1 Return
typed "OnClick"
keys Return
typed "QLXImageButton1Click"
keys Return
if has_recorded '^bind QLXImageButton1.OnClick = QLXImageButton1Click$'; then pass "OnClick bound from the Events page"
else fail "bind" "$(tail -n 2 "$WORK/record.txt")"; fi

keys ctrl+1 Right Right Right Down Down
if [ "$(recorded '^move by ')" = 5 ] && [ "$(recorded '^bind ')" = 1 ]; then pass "the arrows move by one pixel, one command each"; else fail "arrows" "$(tail -n 5 "$WORK/record.txt")"; fi

keys ctrl+s
sleep 0.5
# The glyph chosen as a reference stays one, relative to the description.
if titled "empty.dfm - QLX Designer" && grep -q 'CheckBoxButton = True' "$WORK/d/empty.dfm" &&
    grep -q "OnClick = QLXImageButton1Click" "$WORK/d/empty.dfm" &&
    grep -q "^    Glyph.Data = {file 'glyph.bmp'}$" "$WORK/d/empty.dfm"; then
    pass "Ctrl+S saves: the mark goes, the file holds the edits, the glyph as its file reference"
else
    fail "save" "title '$(title)'"
    cat "$WORK/d/empty.dfm"
fi
"$XPROBE" shot "$WIN" "$ART/designer-keys.png" 2>/dev/null

# Undo and redo by the keys reach the saved state again: marked after undo, clean after redo.
keys ctrl+z
if titled "empty.dfm* - QLX Designer"; then pass "undo after the save marks the change"; else fail "undo" "title '$(title)'"; fi
keys ctrl+y
if titled "empty.dfm - QLX Designer"; then pass "redo back to the saved state: no mark"; else fail "redo" "title '$(title)'"; fi

# ---- undo and redo through every state ------------------------------------------------------------

# The scenario's states, made headless: state K is the empty form after the first K undoable
# commands of the record (selections, copies and saves are no steps), saved beside it.
mkdir -p "$WORK/states"
cp "$WORK/record.txt" "$WORK/scenario.txt"
grep -v -e '^save' -e '^select ' -e '^copy' -e '^undo$' -e '^redo$' "$WORK/scenario.txt" >"$WORK/steps.txt"
STEPS=$(wc -l <"$WORK/steps.txt")
k=0
while [ "$k" -le "$STEPS" ]; do
    mkdir -p "$WORK/states/$k"
    cp "$WORK/r/empty.dfm" "$WORK/r/glyph.bmp" "$WORK/states/$k/"
    { head -n "$k" "$WORK/steps.txt"; echo "save state.dfm"; } >"$WORK/states/$k/script.txt"
    (cd "$WORK/states/$k" && "$DESIGNER" empty.dfm --script script.txt) >"$WORK/states/$k/log" 2>&1 ||
        fail "state $k headless" "$(tail -n 2 "$WORK/states/$k/log")"
    k=$((k + 1))
done
# at_state K: the window's document is state K, and its title is marked exactly when state K
# differs from the bytes saved on disk.
at_state() {
    poll 5 cmp -s "$WORK/state.dfm" "$WORK/states/$1/state.dfm" || { echo "text"; return 1; }
    if cmp -s "$WORK/states/$1/state.dfm" "$WORK/d/empty.dfm"; then want="empty.dfm - QLX Designer"
    else want="empty.dfm* - QLX Designer"; fi
    poll 2 titled "$want" || { echo "title '$(title)', not '$want'"; return 1; }
}
# walk HOW FROM TO COMMAND...: steps from state FROM to state TO, COMMAND once for each,
# checking every state on the way.
walk() {
    how=$1 from=$2 to=$3
    shift 3
    wrong=
    k=$from
    while [ "$k" != "$to" ]; do
        if [ "$to" -lt "$from" ]; then k=$((k - 1)); else k=$((k + 1)); fi
        "$@"
        why=$(at_state "$k") || wrong="$wrong state $k: $why;"
    done
    if [ -z "$wrong" ]; then pass "$how reaches every state ($from to $to), the mark right at each"
    else fail "$how" "$wrong"; cp "$WORK/state.dfm" "$ART/state-wrong.dfm"; fi
}
if [ "$STEPS" -ge 9 ] && at_state "$STEPS" >/dev/null; then
    walk "Ctrl+Z" "$STEPS" 0 xdotool key ctrl+z
    undos=$(recorded '^undo$')
    keys ctrl+z
    if at_state 0 >/dev/null && [ "$(recorded '^undo$')" = "$undos" ]; then pass "undo at the opened state does nothing"
    else fail "undo past the start" "$(tail -n 2 "$WORK/record.txt" | tr '\n' ';')"; fi
    walk "Ctrl+Y" 0 "$STEPS" xdotool key ctrl+y
    # The Edit menu through the keyboard: Alt+E opens it (a window of its own), the item's
    # letter runs the item and closes it.
    windows() { xdotool search --all --onlyvisible --pid "$APP_PID" 2>/dev/null | wc -l; }
    menu_shown() { [ "$(windows)" -gt 1 ]; }
    menu_gone() { [ "$(windows)" -eq 1 ]; }
    edit_menu() {
        xdotool key alt+e
        poll 3 menu_shown || return 1
        xdotool key "$1"
        poll 3 menu_gone
    }
    walk "Edit > Undo (Alt+E, U)" "$STEPS" 0 edit_menu u
    walk "Edit > Redo (Alt+E, R)" 0 "$STEPS" edit_menu r
else
    fail "the scenario's states" "$STEPS steps: $(tr '\n' ';' <"$WORK/steps.txt")"
fi

# Closing with changes asks; Escape keeps the window, Enter saves and closes.
keys Left
xdotool key ctrl+q
if box_up '^Unsaved changes$'; then
    keys Escape
    refocus '^Unsaved changes$'
    if program_alive && box_gone '^Unsaved changes$'; then pass "closing with changes asks; Cancel keeps the window"; else fail "cancel close" "the window went"; fi
else
    fail "close asks" "no question"
fi
xdotool key ctrl+q
box_up '^Unsaved changes$' && keys Return
ended_with "Save on closing" 0 && pass "Save on closing saves and ends"
cp "$WORK/record.txt" "$ART/record.txt"
cp "$WORK/d/empty.dfm" "$ART/designed.dfm"

# ---- the designed form runs ---------------------------------------------------------------------

if "$FORMC" "$WORK/d/empty.dfm" "$WORK/form.bin" --base-dir "$WORK/d" >"$WORK/formc.log" 2>&1; then
    pass "formc compiles the saved description"
    "$APP" "$WORK/form.bin" >"$WORK/app.out" 2>"$WORK/app.err" &
    APP_PID=$!
    if poll 10 grep -q '^ready' "$WORK/app.out" && poll 10 find_form; then
        at=$(sed -n 's/^ready //p' "$WORK/app.out")
        bx=$((${at%,*} + 10))
        by=$((${at#*,} + 10))
        xdotool mousemove --window "$FORM" "$bx" "$by" click 1
        sleep 0.5
        xdotool click 1
        if poll 5 grep -q 'Checked=False' "$WORK/app.out" && [ "$(sed -n 1,3p "$WORK/app.out" | tr '\n' ' ')" = "ready $at clicked Checked=True clicked Checked=False " ]; then
            pass "the designed form in its program: a click toggles it and runs the bound handler"
        else
            fail "designed program" "$(cat "$WORK/app.out")"
        fi
    else
        fail "designed program" "no window: $(cat "$WORK/app.out")"
    fi
    kill "$APP_PID" 2>/dev/null
    wait "$APP_PID" 2>/dev/null
    APP_PID=
else
    fail "formc" "$(cat "$WORK/formc.log")"
fi
# The window's commands, replayed headless on the same empty form, give the same bytes.
if (cd "$WORK/r" && "$DESIGNER" empty.dfm --script "$WORK/record.txt") >"$WORK/replay.log" 2>&1 &&
    cmp -s "$WORK/r/empty.dfm" "$WORK/d/empty.dfm"; then
    pass "the recorded commands replayed headless give the same bytes"
else
    fail "replay" "$(tail -n 5 "$WORK/replay.log")"
fi

# ---- the canvas against preview --design ---------------------------------------------------------

mkdir -p "$WORK/p/forms"
cp -r "$SRC/resources" "$WORK/p/resources"
cp "$SRC/forms/Unit1.dfm" "$WORK/p/forms/Unit1.dfm"
"$PREVIEW" --design --form "$WORK/p/forms/Unit1.dfm" "$WORK/preview.png" >/dev/null 2>&1
: >"$WORK/record.txt"
if start_designer "$WORK/p/forms" Unit1.dfm; then
    "$XPROBE" shot "$WIN" "$WORK/shot.png"
    cp "$WORK/shot.png" "$ART/designer-unit1.png"
    if found=$("$IMAGEFIND" "$WORK/shot.png" "$WORK/preview.png"); then
        pass "the canvas shows preview --design pixel for pixel (at $found)"
    else
        fail "canvas pixels" "$found"
    fi
    xdotool key ctrl+q
    ended_with "close unchanged" 0 && pass "closing without changes asks nothing"
fi

# ---- a full disk at save --------------------------------------------------------------------------

if [ "$(id -u)" = 0 ] && mkdir -p "$WORK/full" && mount -t tmpfs -o size=64k,mode=0700 qlx-designer-full "$WORK/full" 2>/dev/null; then
    cleanup_full() { umount "$WORK/full" 2>/dev/null; }
    trap 'cleanup_full; xserver_cleanup' EXIT
    cp "$WORK/d/empty.dfm" "$WORK/full/form.dfm"
    cp "$WORK/r/glyph.bmp" "$WORK/full/glyph.bmp"
    cp "$WORK/full/form.dfm" "$WORK/before.dfm"
    dd if=/dev/zero of="$WORK/full/filler" bs=1k count=64 2>/dev/null
    : >"$WORK/record.txt"
    if start_designer "$WORK/full" form.dfm; then
        keys Tab Right
        keys ctrl+s
        if box_up '^Save$'; then
            if cmp -s "$WORK/full/form.dfm" "$WORK/before.dfm" && titled "form.dfm* - QLX Designer"; then
                pass "a full disk at save: it says so, the old file stays, the form stays modified"
            else
                fail "full disk" "the file changed or the mark went: $(title)"
            fi
            keys Return
        else
            fail "full disk" "no message"
        fi
        kill "$APP_PID" 2>/dev/null
        wait "$APP_PID" 2>/dev/null
        APP_PID=
    fi
    cleanup_full
else
    echo "SKIP: the full disk case needs root to mount a tmpfs"
fi

finish
