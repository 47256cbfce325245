#!/bin/sh
# The program on a high-density screen: started on an X server of its own with Qt scaling the
# whole window (QT_SCALE_FACTOR 2 and 1.5), and looked at in device pixels. Every button's
# whole rectangle must show its bitmap scaled by nearest neighbour (at 2 each bitmap pixel an
# exact 2 x 2 block; at 1.5 uneven, as Qt lays it out, but never a colour the bitmap lacks),
# and text must be drawn at the device's resolution, not enlarged.
#
#   sh tests/e2e/scaled.sh PROJECT1 XPROBE RESOURCES_DIR ARTIFACTS_DIR
#
# Prints one PASS or FAIL line per case; exits 1 if any case failed, 77 if a tool is missing.
# ARTIFACTS_DIR receives window-SCALE.png, the window at each scale as first shown.
set -u
. "$(dirname "$0")/../xserver.sh"

[ $# -eq 4 ] || usage "PROJECT1 XPROBE RESOURCES_DIR ARTIFACTS_DIR"
PROGRAM=$1
XPROBE=$2
RES=$3
ART=$4
need Xvfb xdotool xwininfo
built "$PROGRAM" "$XPROBE"

mkdir -p "$ART"
rm -f "$ART"/window-*.png "$ART"/program-*.log
xserver_begin scaled

# Room for the window at 2: 1218 x 582 device pixels.
start_xvfb 1600x1000x24 "$WORK/xvfb.log" || exit 1
mkdir -m 700 "$WORK/runtime"
XKB_STRNDUP=strict_string_checks=0 # see e2e.sh

FORM=
WX=0
WY=0
SCALE=1
find_form() {
    FORM=$(program_window '^Form1$')
    [ -n "$FORM" ]
}

# looks BUTTON X Y ROLE [-t]: "DIFFER FOREIGN" for the button at logical (X, Y) against ROLE.
looks() { "$XPROBE" scaled "$FORM" "$2" "$3" "$SCALE" ${5:-} "$RES/$1.$4.bmp" 2>&1; }
shows() { [ "$(looks "$@")" = "0 0" ]; }
# device N: N layout pixels in device pixels, rounded as Qt rounds a window's size.
device() { awk -v n="$1" -v s="$SCALE" 'BEGIN { printf "%d", n * s + 0.5 }'; }
# at X Y: the pointer to a logical point of the form.
at() { xdotool mousemove $((WX + $(device "$1"))) $((WY + $(device "$2"))); }

start_program() {
    xdotool mousemove 0 0
    env QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$SCALE" HOME="$WORK" XDG_RUNTIME_DIR="$WORK/runtime" \
        DBUS_SESSION_BUS_ADDRESS=disabled: ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS:$XKB_STRNDUP"} \
        "$PROGRAM" >"$ART/program-$SCALE.log" 2>&1 &
    APP_PID=$!
    poll 15 find_form || return 1
    window_origin "$FORM"
    poll 10 shows QLXImageButton2 208 192 Glyph || true # the cases below tell what it shows
}

stop_program() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null && wait "$APP_PID" 2>/dev/null
    APP_PID=
}

# The five buttons as the form shows them at start, and what each shows.
START_LOOKS="QLXImageButton1:118:194:Glyph QLXImageButton2:208:192:Glyph QLXImageButton3:97:66:Glyph
QLXImageButton8:176:64:GlyphDown QLXImageButton9:232:64:Glyph:-t"

case_size() {
    name="at $SCALE the window is Qt's scaled size"
    want_w=$(device 609)
    want_h=$(device 291)
    info=$(xwininfo -id "$FORM")
    w=$(echo "$info" | sed -n 's/^ *Width: //p')
    h=$(echo "$info" | sed -n 's/^ *Height: //p')
    if [ "$w" = "$want_w" ] && [ "$h" = "$want_h" ]; then pass "$name ($w x $h)"; else fail "$name" "it is $w x $h, not $want_w x $want_h"; fi
}

case_start_looks() {
    name="at $SCALE each button's whole rectangle is its bitmap scaled pixel for pixel, with no colour the bitmap lacks"
    wrong=
    for entry in $START_LOOKS; do
        # shellcheck disable=SC2086 # split on purpose
        set -- $(echo "$entry" | tr ':' ' ')
        got=$(looks "$@")
        [ "$got" = "0 0" ] || wrong="$wrong $1.$4: $got (differing, foreign device pixels);"
    done
    if [ -z "$wrong" ]; then pass "$name"; else fail "$name" "$wrong"; fi
}

case_pointer_looks() {
    name="at $SCALE QLXImageButton2 shows GlyphOver and GlyphDown scaled; clicks on QLXImageButton3 swap its scaled images"
    at 250 220
    if ! poll 3 shows QLXImageButton2 208 192 GlyphOver; then
        fail "$name" "under the pointer: $(looks QLXImageButton2 208 192 GlyphOver)"
        return
    fi
    xdotool mousedown 1
    if ! poll 3 shows QLXImageButton2 208 192 GlyphDown; then
        xdotool mouseup 1
        fail "$name" "pressed: $(looks QLXImageButton2 208 192 GlyphDown)"
        return
    fi
    at 150 270 # released off it: no click, no question
    xdotool mouseup 1
    for role in GlyphDown Glyph; do
        at 150 270 # a click elsewhere first, so that the next is no double click
        xdotool click 1
        at 126 80
        xdotool click 1
        if ! poll 3 shows QLXImageButton3 97 66 "$role"; then
            fail "$name" "QLXImageButton3 after a click: $(looks QLXImageButton3 97 66 "$role") against $role"
            return
        fi
    done
    pass "$name"
}

# Text enlarged from the layout's resolution would be made of k x k blocks of one colour.
case_text_resolution() {
    name="at $SCALE the captions' text is drawn at the device's resolution"
    mixed=$("$XPROBE" blocks "$FORM" "$(device 16)" "$(device 32)" "$(device 261)" "$(device 16)" "$SCALE" 2>&1)
    if [ "$mixed" -gt 0 ] 2>/dev/null; then
        pass "$name ($mixed of Label1's ${SCALE}x$SCALE blocks are not of one colour)"
    else
        fail "$name" "Label1's area is made of whole ${SCALE}x$SCALE blocks ($mixed)"
    fi
}

for SCALE in 2 1.5; do
    if start_program; then
        "$XPROBE" shot "$FORM" "$ART/window-$SCALE.png"
        case_size
        case_start_looks
        case_pointer_looks
        case "$SCALE" in *.*) ;; *) case_text_resolution ;; esac
    else
        fail "start at $SCALE" "no window Form1 showing QLXImageButton2's Glyph within 25 s ($(looks QLXImageButton2 208 192 Glyph))"
    fi
    stop_program
done

finish
