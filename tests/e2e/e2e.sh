#!/bin/sh
# Starts the program on an X server of its own and uses it as a person would: the pointer and
# the keyboard through XTEST (xdotool), texts read back through the clipboard, the buttons'
# looks read from the window's pixels and compared with the bitmaps they should show.
#
#   sh tests/e2e/e2e.sh PROJECT1 XPROBE RESOURCES_DIR ARTIFACTS_DIR
#
# Prints one PASS or FAIL line per case; exits 1 if any case failed, 77 if a tool is missing.
# ARTIFACTS_DIR receives window.png (the window as first shown), the program's output and,
# for a failed case, a picture of the window at that moment. With E2E_SCREENSHOT=FILE the
# first picture is copied there too.
set -u
. "$(dirname "$0")/../xserver.sh"

[ $# -eq 4 ] || usage "PROJECT1 XPROBE RESOURCES_DIR ARTIFACTS_DIR"
PROGRAM=$1
XPROBE=$2
RES=$3
ART=$4
need Xvfb xdotool xclip xprop xwininfo
built "$PROGRAM" "$XPROBE"

mkdir -p "$ART"
rm -f "$ART"/*.png "$ART"/*.log
xserver_begin e2e

# A failed case also keeps a picture of the window as it was.
keep_window() {
    if [ -n "${FORM:-}" ]; then
        "$XPROBE" shot "$FORM" "$ART/failed-$FAILED.png" 2>/dev/null && echo "      (window saved in $ART/failed-$FAILED.png)"
    fi
}
ON_FAIL=keep_window

# ---- the X server ------------------------------------------------------------------------------

start_xvfb 1024x768x24 "$WORK/xvfb.log" || exit 1
SCREEN_W=$(xwininfo -root | sed -n 's/^ *Width: //p')
SCREEN_H=$(xwininfo -root | sed -n 's/^ *Height: //p')

mkdir -m 700 "$WORK/runtime"
# In a sanitizer build: libxkbcommon-x11 reads the keymap's names with strndup from buffers
# that are not NUL-terminated, which strict string checks take for an overflow inside it.
XKB_STRNDUP=strict_string_checks=0

# ---- the program -------------------------------------------------------------------------------

RUN=0
FORM=
START_PROBLEM=
WX=0
WY=0

find_form() {
    FORM=$(program_window '^Form1$')
    [ -n "$FORM" ]
}

start_program() {
    RUN=$((RUN + 1))
    FORM=
    # Out of the way, so that no button starts under the pointer.
    xdotool mousemove 0 0
    # Nothing of the session's: no D-Bus (Qt would look for accessibility and theme services
    # there), a home and runtime folder of its own.
    env QT_QPA_PLATFORM=xcb HOME="$WORK" XDG_RUNTIME_DIR="$WORK/runtime" DBUS_SESSION_BUS_ADDRESS=disabled: \
        ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS:$XKB_STRNDUP"} \
        "$PROGRAM" >"$ART/program-$RUN.log" 2>&1 &
    APP_PID=$!
    if ! poll 15 find_form; then
        START_PROBLEM="no window named Form1 was shown within 15 s"
        return 1
    fi
    window_origin "$FORM"
    # The first paint has happened once a button shows its bitmap.
    if ! poll 10 shows QLXImageButton2 208 192 Glyph; then
        START_PROBLEM="QLXImageButton2 never showed its Glyph ($(looks QLXImageButton2 208 192 Glyph GlyphOver GlyphDown))"
        return 1
    fi
}

# ended_with_zero CASE: waits for the program to end and checks its exit code; its window is gone.
ended_with_zero() {
    ended_with "$1" 0
    status=$?
    [ -n "$APP_PID" ] || FORM=
    return $status
}

# ---- looking and pointing ----------------------------------------------------------------------

# shows BUTTON X Y ROLE: the button at client point (X, Y) shows exactly resources/BUTTON.ROLE.bmp.
shows() {
    [ "$("$XPROBE" match "$FORM" "$2" "$3" "$RES/$1.$4.bmp" 2>/dev/null)" = 0 ]
}

# looks BUTTON X Y ROLE...: for a failure message, how far each bitmap is from what is shown.
looks() {
    button=$1 x=$2 y=$3
    shift 3
    out=""
    for role in "$@"; do
        out="$out $role: $("$XPROBE" match "$FORM" "$x" "$y" "$RES/$button.$role.bmp" 2>&1) px differ;"
    done
    echo "$out"
}

# at X Y: the pointer to a point of the form's client area.
at() { xdotool mousemove $((WX + $1)) $((WY + $2)); }
click_at() { at "$1" "$2" && xdotool click 1; }

# ---- reading texts as a person would: select, copy, paste elsewhere ----------------------------

SENTINEL="qlx-e2e-nothing-copied"
clip_changed() {
    xclip -o -selection clipboard >"$WORK/clip" 2>/dev/null || return 1
    [ "$(cat "$WORK/clip")" != "$SENTINEL" ]
}

# copy KEYS...: puts a marker on the clipboard, presses KEYS, waits for the program to take the
# clipboard over and leaves its text in $WORK/clip; prints it.
copy() {
    printf '%s' "$SENTINEL" | xclip -selection clipboard -i >/dev/null 2>&1
    xdotool key --clearmodifiers "$@"
    if poll 3 clip_changed; then
        cat "$WORK/clip"
    else
        echo "(nothing was copied)"
    fi
}

focus_is() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }

# ---- the cases ---------------------------------------------------------------------------------

for role in Glyph GlyphOver GlyphDown; do
    [ -f "$RES/QLXImageButton2.$role.bmp" ] || { echo "FAIL: $RES/QLXImageButton2.$role.bmp is missing"; exit 1; }
done
# The look checks mean something only while the three looks differ.
if cmp -s "$RES/QLXImageButton2.Glyph.bmp" "$RES/QLXImageButton2.GlyphOver.bmp" ||
    cmp -s "$RES/QLXImageButton2.Glyph.bmp" "$RES/QLXImageButton2.GlyphDown.bmp" ||
    cmp -s "$RES/QLXImageButton2.GlyphOver.bmp" "$RES/QLXImageButton2.GlyphDown.bmp" ||
    cmp -s "$RES/QLXImageButton3.Glyph.bmp" "$RES/QLXImageButton3.GlyphDown.bmp"; then
    echo "FAIL: two of the button bitmaps are the same file; the look checks could not tell them apart"
    exit 1
fi

case_window() {
    name="window: titled Form1, client 609 x 291, fixed size, centred"
    info=$(xwininfo -id "$FORM")
    w=$(echo "$info" | sed -n 's/^ *Width: //p')
    h=$(echo "$info" | sed -n 's/^ *Height: //p')
    title=$(xprop -id "$FORM" WM_NAME | sed -n 's/^WM_NAME([A-Z_]*) = "\(.*\)"$/\1/p')
    hints=$(xprop -id "$FORM" WM_NORMAL_HINTS)
    min=$(echo "$hints" | sed -n 's/.*minimum size: \([0-9]*\) by \([0-9]*\).*/\1x\2/p')
    max=$(echo "$hints" | sed -n 's/.*maximum size: \([0-9]*\) by \([0-9]*\).*/\1x\2/p')
    # Motif hints, which window managers read for the frame's buttons: flags, functions, decorations.
    motif=$(xprop -id "$FORM" _MOTIF_WM_HINTS | sed -n 's/.*= //p' | tr -d ' ')
    functions=$(echo "$motif" | cut -d, -f2)
    decorations=$(echo "$motif" | cut -d, -f3)
    # With no window manager there is no frame: the outer size is the client size.
    cx=$(((SCREEN_W - w) / 2))
    cy=$(((SCREEN_H - h) / 2))
    if [ "$title" != "Form1" ]; then
        fail "$name" "the title is '$title'"
    elif [ "$w" != 609 ] || [ "$h" != 291 ]; then
        fail "$name" "the client area is $w x $h"
    elif [ "$min" != 609x291 ] || [ "$max" != 609x291 ]; then
        fail "$name" "size hints minimum '$min', maximum '$max' (want both 609x291)"
    elif [ -z "$motif" ] || [ $((functions & 0x18)) -ne 0 ] || [ $((decorations & 0x60)) -ne 0 ]; then
        fail "$name" "the frame may offer minimise or maximise (_MOTIF_WM_HINTS '$motif')"
    elif [ "$WX" != "$cx" ] || [ "$WY" != "$cy" ]; then
        fail "$name" "the window is at $WX,$WY on a ${SCREEN_W}x$SCREEN_H screen (want $cx,$cy)"
    else
        pass "$name"
    fi
}

case_initial_focus() {
    name="at start Edit1 has the focus with its text \"Edit1\" selected"
    if ! poll 5 focus_is "$FORM"; then
        fail "$name" "the window did not take the keyboard focus"
        return
    fi
    text=$(copy ctrl+c)
    if [ "$text" = "Edit1" ]; then pass "$name"; else fail "$name" "Ctrl+C copied '$text'"; fi
}

# look_is CASE WHEN ROLE: QLXImageButton2 shows ROLE (within 3 s), or the case fails.
look_is() {
    if poll 3 shows QLXImageButton2 208 192 "$3"; then
        return 0
    fi
    fail "$1" "$2 it doesn't show $3 ($(looks QLXImageButton2 208 192 Glyph GlyphOver GlyphDown))"
    return 1
}

case_hover_press() {
    name="QLXImageButton2 shows Glyph, GlyphOver under the pointer, GlyphDown while pressed"
    at 150 270 # an empty part of the form
    look_is "$name" "away from the pointer" Glyph || return 1
    # Off the button three ways: onto the form, off the window, onto a child window.
    for away in "150 270 onto the form" "-100 -100 off the window" "450 140 onto Memo1"; do
        # shellcheck disable=SC2086 # split on purpose: x, y, then the words that say where
        set -- $away
        x=$1 y=$2
        shift 2
        at 250 220
        look_is "$name" "with the pointer over it" GlyphOver || return 1
        at "$x" "$y"
        look_is "$name" "after the pointer left it $*" Glyph || return 1
    done
    at 250 220
    look_is "$name" "with the pointer over it" GlyphOver || return 1
    xdotool mousedown 1
    look_is "$name" "while pressed" GlyphDown || { xdotool mouseup 1; return 1; }
    pass "$name"
}

case_drag_off() {
    name="held down, QLXImageButton2 shows Glyph off it and GlyphOver back on it; released off it, it doesn't click"
    at 150 250
    look_is "$name" "held, with the pointer moved off" Glyph || { xdotool mouseup 1; return; }
    at 250 220
    look_is "$name" "held, with the pointer back on it" GlyphOver || { xdotool mouseup 1; return; }
    at 150 250
    look_is "$name" "held, off it again" Glyph || { xdotool mouseup 1; return; }
    xdotool mouseup 1
    if poll 1 find_box; then
        fail "$name" "the question box came after a release off the button"
        xdotool key n
        poll 3 box_gone
        return
    fi
    look_is "$name" "after the release off it" Glyph || return
    pass "$name"
}

# The hover look must go with the pointer however the events come: one at a time, or a move
# and a press together (a touch screen, a tablet, a remote desktop or a busy machine delivers
# them so). The program is stopped while the events queue up, so that Qt takes the move and the
# press in one go, with no idle time between them.
hover_leaves() {
    name="QLXImageButton2 drops its hover look when the pointer moves onto QLXImageButton1 and presses ($1)"
    at 250 220
    look_is "$name" "with the pointer over it" GlyphOver || return
    if [ "$1" = together ]; then
        kill -STOP "$APP_PID"
        at 150 210
        xdotool mousedown 1
        kill -CONT "$APP_PID"
    else
        at 150 210
        look_is "$name" "with the pointer moved onto QLXImageButton1" Glyph || return
        xdotool mousedown 1
    fi
    if [ "$1" = slowly ] && ! poll 3 shows QLXImageButton1 118 194 GlyphDown; then
        fail "$name" "QLXImageButton1 doesn't show GlyphDown while pressed ($(looks QLXImageButton1 118 194 Glyph GlyphDown))"
        xdotool mouseup 1
        return
    fi
    xdotool mouseup 1
    at -100 -100
    look_is "$name" "with the pointer pressed on QLXImageButton1 and then off the window" Glyph || return
    if ! poll 3 shows QLXImageButton1 118 194 Glyph; then
        fail "$name" "QLXImageButton1 doesn't show Glyph at the end ($(looks QLXImageButton1 118 194 Glyph GlyphDown))"
        return
    fi
    pass "$name"
}

# Held down on QLXImageButton1 and moved onto QLXImageButton2: the first holds the capture, so the
# second hears nothing of the pointer and keeps its normal look.
case_held_onto_another() {
    name="held down on QLXImageButton1 and moved onto QLXImageButton2, the second shows Glyph, not GlyphOver"
    # Onto QLXImageButton1 by way of QLXImageButton2, whose look tells when the move has been taken
    # in, so that the press comes on its own.
    at 250 220
    look_is "$name" "with the pointer over it" GlyphOver || return
    at 150 210
    look_is "$name" "with the pointer moved onto QLXImageButton1" Glyph || return
    xdotool mousedown 1
    if ! poll 3 shows QLXImageButton1 118 194 GlyphDown; then
        fail "$name" "QLXImageButton1 doesn't show GlyphDown while pressed ($(looks QLXImageButton1 118 194 Glyph GlyphDown))"
        xdotool mouseup 1
        return
    fi
    at 250 220
    # QLXImageButton1 hears the pointer go in the same turn of the loop in which QLXImageButton2
    # would hear it come, and both repaint together.
    if ! poll 3 shows QLXImageButton1 118 194 Glyph; then
        fail "$name" "held, with the pointer moved off it, QLXImageButton1 doesn't show Glyph ($(looks QLXImageButton1 118 194 Glyph GlyphDown))"
        xdotool mouseup 1
        return
    fi
    look_is "$name" "held from QLXImageButton1, with the pointer on it" Glyph || { xdotool mouseup 1; return; }
    xdotool mouseup 1
    at -100 -100
    if poll 1 find_box; then
        fail "$name" "the question box came after a press that began on QLXImageButton1"
        xdotool key n
        poll 3 box_gone
        return
    fi
    look_is "$name" "after the release and the pointer off the window" Glyph && pass "$name"
}

BOX=
find_box() {
    BOX=$(program_window '^ 확인하세요$')
    [ -n "$BOX" ]
}
box_gone() { ! find_box; }

# ask CASE: after a click on QLXImageButton2, waits for the question box and gives it the focus.
ask() {
    if ! poll 5 find_box; then
        fail "$1" "no window captioned ' 확인하세요' appeared"
        return 1
    fi
    owner=$(xprop -id "$BOX" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p')
    if [ "$(printf '%d' "$owner")" != "$(printf '%d' "$FORM")" ]; then
        fail "$1" "the box does not belong to the form (WM_TRANSIENT_FOR '$owner')"
        return 1
    fi
    # Centred over the form: Qt centres the frame it expects a window manager to add, and with
    # none to measure it guesses 10 by 40 pixels, which moves the box as far up and left.
    info=$(xwininfo -id "$BOX")
    bx=$(echo "$info" | sed -n 's/^ *Absolute upper-left X: *//p')
    by=$(echo "$info" | sed -n 's/^ *Absolute upper-left Y: *//p')
    bw=$(echo "$info" | sed -n 's/^ *Width: //p')
    bh=$(echo "$info" | sed -n 's/^ *Height: //p')
    dx=$((2 * bx + bw + 2 * 10 - 2 * WX - 609))
    dy=$((2 * by + bh + 2 * 40 - 2 * WY - 291))
    if [ "${dx#-}" -gt 2 ] || [ "${dy#-}" -gt 2 ]; then
        fail "$1" "the box (${bw}x$bh at $bx,$by) is not centred over the form (609x291 at $WX,$WY)"
        return 1
    fi
    if ! poll 3 focus_is "$BOX"; then
        fail "$1" "the box did not take the keyboard focus"
        return 1
    fi
    return 0
}

case_answer_no() {
    name="a click on QLXImageButton2 asks ' 확인하세요', GlyphDown showing meanwhile; No leaves the window open"
    at 250 220
    look_is "$name" "with the pointer over it" GlyphOver || return
    xdotool mousedown 1
    look_is "$name" "while pressed" GlyphDown || { xdotool mouseup 1; return; }
    xdotool mouseup 1
    ask "$name" || return
    # The click handler runs before the release ends the press.
    meanwhile=
    poll 3 shows QLXImageButton2 208 192 GlyphDown ||
        meanwhile=$(looks QLXImageButton2 208 192 Glyph GlyphOver GlyphDown)
    xdotool key n # the No button's mnemonic, as a person presses it
    if ! poll 3 box_gone; then
        fail "$name" "the box is still there after answering No"
        return
    fi
    sleep 0.3 # time enough to end, had No been taken for Yes
    if [ -n "$meanwhile" ]; then
        fail "$name" "while the question was open it didn't show GlyphDown ($meanwhile)"
    elif ! program_alive; then
        fail "$name" "the program ended after No"
    elif ! xwininfo -id "$FORM" 2>/dev/null | grep -q IsViewable; then
        fail "$name" "the window is no longer shown after No"
    elif find_box; then
        fail "$name" "the question came a second time"
    elif ! shows QLXImageButton2 208 192 Glyph; then
        # The pointer has not moved since the click: no new entry, so no hover look.
        fail "$name" "after the question, with the pointer still on it, it doesn't show Glyph ($(looks QLXImageButton2 208 192 Glyph GlyphOver GlyphDown))"
    else
        pass "$name"
    fi
}

# A Yes/No question of the original platform has no way out but its two buttons: Escape does
# nothing, and its window's close button is greyed out (the window manager's close request is
# refused).
case_question_keeps_open() {
    name="the quit question ignores Escape and its window's close request; No still answers"
    click_at 250 220
    ask "$name" || return
    xdotool key Escape
    sleep 0.3
    if ! find_box; then
        fail "$name" "Escape closed the box"
        return
    fi
    "$XPROBE" close "$BOX"
    sleep 0.3
    if ! find_box; then
        fail "$name" "the close request closed the box"
        return
    fi
    if ! program_alive; then
        fail "$name" "the program ended"
        return
    fi
    xdotool key n
    if ! poll 3 box_gone; then
        fail "$name" "the box is still there after answering No"
        return
    fi
    pass "$name"
}

case_checkbox_edit() {
    name="clicking QLXImageButton3 twice writes True, then False into Edit1"
    B=QLXImageButton3
    for want in True False; do
        click_at 126 80
        role=Glyph
        [ $want = True ] && role=GlyphDown
        if ! poll 3 shows $B 97 66 $role; then
            fail "$name" "after the click that should give $want it doesn't show $role ($(looks $B 97 66 Glyph GlyphDown))"
            return
        fi
        click_at 48 82
        text=$(copy ctrl+a ctrl+c)
        if [ "$text" != "$want" ]; then
            fail "$name" "Edit1 reads '$text' where '$want' was due"
            return
        fi
    done
    pass "$name"
}

case_checkbox_double_click() {
    name="a double click on QLXImageButton3 toggles it once: True in Edit1"
    at 126 80
    xdotool click --repeat 2 --delay 80 1
    # Events arrive in order: by the time Edit1 has been clicked and read, both clicks are in.
    click_at 48 82
    text=$(copy ctrl+a ctrl+c)
    if [ "$text" != True ]; then
        fail "$name" "Edit1 reads '$text' after the double click"
    elif ! poll 3 shows QLXImageButton3 97 66 GlyphDown; then
        fail "$name" "it doesn't show GlyphDown ($(looks QLXImageButton3 97 66 Glyph GlyphDown))"
    else
        pass "$name"
    fi
}

case_typing_and_tab() {
    name="typing into Edit1 and Memo1; Tab and Shift+Tab move the focus between them, Tab round the image buttons back to Edit1"
    click_at 48 82
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 10 "typed in Edit1"
    xdotool key Tab ctrl+Home
    xdotool type --delay 10 "one"
    xdotool key Return
    xdotool type --delay 10 "two"
    copy ctrl+a ctrl+c >/dev/null
    cp "$WORK/clip" "$WORK/memo"
    lines=$(($(wc -l <"$WORK/memo") + 1))
    first=$(sed -n 1p "$WORK/memo")
    second=$(sed -n 2p "$WORK/memo")
    last=$(sed -n '$p' "$WORK/memo")
    if [ "$first" != one ] || [ "$second" != two ]; then
        fail "$name" "Memo1 begins with '$first' / '$second' instead of the typed 'one' / 'two'"
        return
    fi
    # The 13 stored lines, the first of them now split by the typed Return.
    case "$last" in
    *"^^") ;;
    *) fail "$name" "Memo1's last line is '$last'"; return ;;
    esac
    if [ "$lines" -ne 14 ]; then
        fail "$name" "Memo1 has $lines lines (want 14: the 13 stored, one more from Return)"
        return
    fi
    # Shift+Tab back to Edit1, which selects its whole text on arrival.
    text=$(copy shift+Tab ctrl+c)
    if [ "$text" != "typed in Edit1" ]; then
        fail "$name" "after Shift+Tab, Ctrl+C copied '$text' (want Edit1's whole text)"
        return
    fi
    # Tab into Memo1 and on: the memo passes the focus on instead of taking a tab, through the
    # five image buttons and round to Edit1.
    xdotool key Tab Tab Tab Tab Tab Tab Tab
    text=$(copy ctrl+c)
    if [ "$text" != "typed in Edit1" ]; then
        fail "$name" "Tab from Memo1 past the five image buttons did not bring the focus back to Edit1 (Ctrl+C copied '$text')"
        return
    fi
    xdotool key Tab
    copy ctrl+a ctrl+c >/dev/null
    if ! cmp -s "$WORK/clip" "$WORK/memo"; then
        fail "$name" "Memo1 changed while the focus only passed through it"
        return
    fi
    pass "$name"
}

case_answer_yes() {
    name="clicking QLXImageButton2 and answering Yes ends the program with exit code 0"
    click_at 250 220
    ask "$name" || return
    xdotool key y # the Yes button's mnemonic
    ended_with_zero "$name" && pass "$name"
}

case_close_box() {
    name="closing the window as a window manager does (WM_DELETE_WINDOW) ends the program with exit code 0"
    if ! "$XPROBE" close "$FORM"; then
        fail "$name" "could not send the close message"
        return
    fi
    ended_with_zero "$name" && pass "$name"
}

if start_program; then
    "$XPROBE" shot "$FORM" "$ART/window.png" && [ -n "${E2E_SCREENSHOT:-}" ] && cp "$ART/window.png" "$E2E_SCREENSHOT"
    case_window
    case_initial_focus
    if case_hover_press; then
        case_drag_off
    fi
    hover_leaves slowly
    hover_leaves together
    case_held_onto_another
    case_answer_no
    case_question_keeps_open
    case_checkbox_edit
    case_checkbox_double_click
    case_typing_and_tab
    case_answer_yes
else
    fail "start" "$START_PROBLEM"
fi
if [ -n "$APP_PID" ]; then
    kill "$APP_PID" 2>/dev/null
    wait "$APP_PID" 2>/dev/null
    APP_PID=
fi

if start_program; then
    case_close_box
else
    fail "start (second run)" "$START_PROBLEM"
fi

finish
