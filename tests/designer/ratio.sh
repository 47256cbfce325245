#!/bin/sh
# The designer's canvas at device pixel ratio 1 and 2 (QT_SCALE_FACTOR for the whole window), on a
# real X server, looked at in device pixels: it shows `preview --design --ratio R` of the same
# description pixel for pixel, and the running program's own window (Project1, at the same
# factor) everywhere but on the image buttons' design frames, whose pixels framediff works out
# from the buttons' rectangles.
#
#   sh tests/designer/ratio.sh DESIGNER PROJECT1 PREVIEW XPROBE IMAGEFIND FRAMEDIFF SOURCE_DIR ARTIFACTS_DIR
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../xserver.sh"

[ $# -eq 8 ] || usage "DESIGNER PROJECT1 PREVIEW XPROBE IMAGEFIND FRAMEDIFF SOURCE_DIR ARTIFACTS_DIR"
DESIGNER=$1
PROGRAM=$2
PREVIEW=$3
XPROBE=$4
IMAGEFIND=$5
FRAMEDIFF=$6
SRC=$7
ART=$8
need Xvfb xdotool xwininfo
built "$DESIGNER" "$PROGRAM" "$PREVIEW" "$XPROBE" "$IMAGEFIND" "$FRAMEDIFF"
mkdir -p "$ART"
rm -f "$ART"/*.png "$ART"/*.log
xserver_begin ratio
# Room for the designer's window at 2, and for the program's window where its form puts it.
start_xvfb 3000x1800x24 "$WORK/xvfb.log" || exit 1
mkdir -m 700 "$WORK/runtime"

# The description and its glyphs where the designer may open them; it is never saved.
mkdir -p "$WORK/p/forms"
cp -r "$SRC/resources" "$WORK/p/resources"
cp "$SRC/forms/Unit1.dfm" "$WORK/p/forms/Unit1.dfm"
FORMFILE=$WORK/p/forms/Unit1.dfm

# run_at SCALE PROGRAM ARGS...: started on the server at that factor, pid in APP_PID.
run_at() {
    scale=$1
    shift
    env QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" HOME="$WORK" XDG_RUNTIME_DIR="$WORK/runtime" \
        DBUS_SESSION_BUS_ADDRESS=disabled: "$@" >>"$WORK/programs.log" 2>&1 &
    APP_PID=$!
}
stop_program() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null && wait "$APP_PID" 2>/dev/null
    APP_PID=
}
WIN=
find_window() {
    WIN=$(program_window "$1")
    [ -n "$WIN" ]
}
# shot_when_still FILE: the window's picture once two shots a moment apart agree (the first
# frames may still be coming).
shot_when_still() {
    "$XPROBE" shot "$WIN" "$1.a" 2>/dev/null || return 1
    sleep 0.3
    "$XPROBE" shot "$WIN" "$1" 2>/dev/null || return 1
    cmp -s "$1" "$1.a"
}
# compare_running WHAT RUNNING.png [--except NAME]...: against the canvas shot of this SCALE, at AT.
compare_running() {
    what=$1
    running=$2
    shift 2
    # shellcheck disable=SC2086 # X and Y, split on purpose
    if counts=$("$FRAMEDIFF" "$FORMFILE" "$running" "$WORK/designer-$SCALE.png" $AT "$SCALE" "$@" 2>"$WORK/framediff.log"); then
        # shellcheck disable=SC2086
        set -- $counts
        # The frames must be there to be left out: the canvas is in design mode, the form not.
        if [ "$2" -gt 0 ]; then
            pass "at ratio $SCALE $what equals the canvas but on the design frames ($2 of the $3 device pixels left out differ, none elsewhere)"
        else
            fail "$what" "nothing left out differs: the canvas shows no design frames"
        fi
    else
        fail "$what against the canvas" "$counts $(cat "$WORK/framediff.log")"
    fi
}
ROOT=$(xwininfo -root | sed -n 's/^xwininfo: Window id: \(0x[0-9a-fA-F]*\).*/\1/p')
# The pointer far from every window, so that nothing shows a pointer's state.
xdotool mousemove 2999 1799

for SCALE in 1 2; do
    # ---- the canvas ----
    if ! "$PREVIEW" --design --ratio "$SCALE" --form "$FORMFILE" "$WORK/design-$SCALE.png" >"$WORK/preview.log" 2>&1; then
        fail "preview --design at $SCALE" "$(cat "$WORK/preview.log")"
        continue
    fi
    run_at "$SCALE" "$DESIGNER" "$FORMFILE"
    if ! poll 20 find_window 'QLX Designer$'; then
        fail "designer at $SCALE" "no window within 20 s: $(tail -n 5 "$WORK/programs.log")"
        stop_program
        continue
    fi
    poll 10 shot_when_still "$WORK/designer-$SCALE.png"
    cp "$WORK/designer-$SCALE.png" "$ART/"
    stop_program
    if AT=$("$IMAGEFIND" "$WORK/designer-$SCALE.png" "$WORK/design-$SCALE.png"); then
        pass "at ratio $SCALE the canvas shows preview --design --ratio $SCALE pixel for pixel (at $AT)"
    else
        fail "canvas against preview --design at $SCALE" "$AT"
        cp "$WORK/design-$SCALE.png" "$ART/"
        continue
    fi

    # ---- the running form, as the program makes it and the library paints it ----
    if ! "$PREVIEW" --ratio "$SCALE" "$WORK/form-$SCALE.png" >"$WORK/preview.log" 2>&1; then
        fail "preview at $SCALE" "$(cat "$WORK/preview.log")"
        continue
    fi
    compare_running "the running form (preview --ratio $SCALE)" "$WORK/form-$SCALE.png"

    # ---- the program's own window, at rest ----
    run_at "$SCALE" "$PROGRAM"
    if ! poll 20 find_window '^Form1$'; then
        fail "program at $SCALE" "no window Form1 within 20 s: $(tail -n 5 "$WORK/programs.log")"
        stop_program
        continue
    fi
    # Not active, so that no caret blinks; Edit1 keeps the focus it took at start, with its text
    # selected, which a designed form never shows: its rectangle is left out as the frames are.
    xdotool windowfocus --sync "$ROOT" 2>/dev/null
    poll 10 shot_when_still "$WORK/running-$SCALE.png"
    cp "$WORK/running-$SCALE.png" "$ART/"
    stop_program
    compare_running "the program's own window (Edit1, which has the focus, left out)" \
        "$WORK/running-$SCALE.png" --except Edit1
done

finish
