#!/bin/sh
# The program on a Wayland desktop: weston with its X11 backend on an Xvfb of its own, the
# program through Qt's Wayland plugin. The pointer and the keyboard go in through XTEST into
# weston's window (xdotool on the Xvfb display), texts come back through the Wayland clipboard
# (wl-paste), looks are read from the pixels of the Xvfb root, where weston's picture is. Where
# the windows are, their titles and where weston draws its own pointer (to be left out of every
# comparison) come from weston's scene graph (weston-debug); a Wayland client cannot ask.
#
#   sh tests/e2e/wayland.sh PROJECT1 TWOFORMS XPROBE RESOURCES_DIR ARTIFACTS_DIR
#
# Prints one PASS or FAIL line per case; exits 1 if any case failed, 77 if a tool is missing or
# weston cannot run here.
set -u
. "$(dirname "$0")/../xserver.sh"

[ $# -eq 5 ] || usage "PROJECT1 TWOFORMS XPROBE RESOURCES_DIR ARTIFACTS_DIR"
PROGRAM=$1
TWOFORMS=$2
XPROBE=$3
RES=$4
ART=$5
need Xvfb xwininfo xdotool weston weston-debug wl-paste
built "$PROGRAM" "$TWOFORMS" "$XPROBE"
xserver_begin wayland
mkdir -p "$ART"
rm -f "$ART"/*.png "$ART"/*.log "$ART"/*.scene

keep_picture() {
    cp "$WORK/scene" "$ART/failed-$FAILED.scene" 2>/dev/null
    "$XPROBE" shot "$ROOT" "$ART/failed-$FAILED.png" 2>/dev/null &&
        echo "      (screen and weston's scene graph saved in $ART/failed-$FAILED.*)"
}
ON_FAIL=keep_picture

# ---- the compositor ----------------------------------------------------------------------------

start_xvfb 1024x768x24 "$WORK/xvfb.log" || exit 1
ROOT=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
mkdir -m 700 "$WORK/runtime"
XDG_RUNTIME_DIR=$WORK/runtime
WAYLAND_DISPLAY=qlx-wayland
export XDG_RUNTIME_DIR WAYLAND_DISPLAY
# Software drawing (no GPU), no configuration of the machine's, the debug protocol for the
# scene graph, never idle (an idle weston fades the screen to black).
weston --backend=x11-backend.so --socket="$WAYLAND_DISPLAY" --width=1024 --height=768 --use-pixman \
    --no-config --debug --idle-time=0 --log="$WORK/weston.log" >/dev/null 2>&1 &
stop_at_exit $!

scene() { timeout 3 weston-debug scene-graph >"$WORK/scene" 2>/dev/null && [ -s "$WORK/scene" ]; }
# The desktop is ready once its panel is drawn.
desktop_ready() { scene && grep -q "panel for output" "$WORK/scene"; }
if ! poll 15 desktop_ready; then
    tail -n 5 "$WORK/weston.log"
    skip "weston with its X11 backend does not start here (its log's last lines above)"
fi

# view TITLE: the program's top-level window TITLE, as "left top right bottom" of the whole
# window (title bar and frame included), then the same of its content: its opaque part, or
# the whole window where none is opaque.
view() {
    scene || return 1
    awk -v label="top-level window '$1' of" '
        /^\tView / { if (whole != "") exit; mine = index($0, label) > 0; next }
        mine && /position:/ { gsub(/->/, " "); gsub(/[^0-9-]+/, " "); whole = $0 }
        mine && /opaque:/ { gsub(/->/, " "); gsub(/[^0-9-]+/, " "); content = $0; exit }
        END { if (whole != "") print whole, (content != "" ? content : whole) }
    ' "$WORK/scene" | awk 'NF == 8 { print $1, $2, $3, $4, $5, $6, $7, $8 }'
}
view_shown() { [ -n "$(view "$1")" ]; }
view_gone() { ! view_shown "$1"; }

# place TITLE: sets FX FY (the window's top-left), CX CY CW CH (its content) from weston.
place() {
    # shellcheck disable=SC2046 # the eight numbers on purpose
    set -- $(view "$1")
    [ $# -eq 8 ] || return 1
    FX=$1 FY=$2 FW=$(($3 - $1)) CX=$5 CY=$6 CW=$(($7 - $5)) CH=$(($8 - $6))
}

# The rectangle weston's pointer is drawn in, as "x y w h"; nothing when it has none.
pointer_box() {
    awk '/wl_pointer-cursor/ { p = 1; next } p && /position:/ { gsub(/->/, " "); gsub(/[^0-9-]+/, " "); print $1, $2, $3 - $1, $4 - $2; exit }' "$WORK/scene"
}

# shows BUTTON X Y ROLE: the button at content point (X, Y) of the window whose content is at
# (CX, CY) shows exactly resources/BUTTON.ROLE.bmp, where weston's pointer does not cover it.
shows() {
    scene || return 1
    # shellcheck disable=SC2046
    set -- "$@" $(pointer_box)
    [ $# -eq 8 ] || set -- "$1" "$2" "$3" "$4" 0 0 0 0
    [ "$("$XPROBE" masked "$ROOT" "$5" "$6" "$7" "$8" $((CX + $2)) $((CY + $3)) "$RES/$1.$4.bmp" 2>/dev/null)" = 0 ]
}

# at X Y: the pointer to a point of the content; at_screen X Y: to a point of weston's screen.
at() { xdotool mousemove $((CX + $1)) $((CY + $2)); }
at_screen() { xdotool mousemove "$1" "$2"; }
click_at() { at "$1" "$2" && xdotool click 1; }

# look_is CASE WHEN BUTTON X Y ROLE: the button shows ROLE within 3 s, or the case fails.
look_is() {
    poll 3 shows "$3" "$4" "$5" "$6" && return 0
    fail "$1" "$2 $3 doesn't show $6"
    return 1
}

# Weston's X11 backend moves its pointer by the differences between the X pointer's positions,
# and stops it at the screen's edges: once both are in the top-left corner they stay together,
# as both screens are of one size.
pointer_corner() { scene && [ "$(pointer_box | cut -d' ' -f1-2)" = "$1" ]; }
pointer_drawn() { scene && [ -n "$(pointer_box)" ]; }
xdotool mousemove 0 0
poll 3 pointer_drawn
corner=$(pointer_box | cut -d' ' -f1-2)
xdotool mousemove 200 100
# shellcheck disable=SC2086
set -- $corner
if [ $# -ne 2 ] || ! poll 3 pointer_corner "$(($1 + 200)) $(($2 + 100))"; then
    fail "weston's pointer" "it does not follow the X pointer (at the corner: '$corner'; then '$(pointer_box)')"
    finish
fi

# ---- the program ------------------------------------------------------------------------------

APP_ENV="QT_QPA_PLATFORM=wayland HOME=$WORK DBUS_SESSION_BUS_ADDRESS=disabled:"
# As on X: libxkbcommon reads keymap names from buffers that are not NUL-terminated.
XKB_STRNDUP=strict_string_checks=0

# start PROGRAM TITLE ARGS...: starts it and waits for its window TITLE; sets APP_PID.
start() {
    program=$1 title=$2
    shift 2
    at_screen 512 16 # on weston's panel, off every window
    # shellcheck disable=SC2086 # the variables' words on purpose
    env $APP_ENV ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS:$XKB_STRNDUP"} \
        "$program" "$@" >"$ART/$(basename "$program").log" 2>&1 &
    APP_PID=$!
    if poll 15 view_shown "$title"; then
        return 0
    fi
    if grep -q 'Could not find the Qt platform plugin "wayland"' "$ART/$(basename "$program").log"; then
        skip "Qt's Wayland plugin is not installed (scripts/setup.sh installs qt6-wayland)"
    fi
    fail "start $(basename "$program")" "no window titled $title within 15 s ($(head -c 300 "$ART/$(basename "$program").log"))"
    return 1
}

stop_program() {
    [ -n "$APP_PID" ] || return 0
    kill "$APP_PID" 2>/dev/null
    wait "$APP_PID" 2>/dev/null
    APP_PID=
}

clip_is() { [ "$(timeout 3 wl-paste -n 2>/dev/null)" = "$1" ]; }

# ---- the demo's one form -----------------------------------------------------------------------

case_window() {
    name="Form1: content 609 x 291 under a title bar, QLXImageButton2 showing Glyph"
    if ! place Form1; then
        fail "$name" "weston has no window titled Form1"
    elif [ "$CW" != 609 ] || [ "$CH" != 291 ]; then
        fail "$name" "the content is $CW x $CH"
    elif [ "$CY" -le "$FY" ]; then
        fail "$name" "no title bar above the content (window at $FY, content at $CY)"
    elif ! poll 10 shows QLXImageButton2 208 192 Glyph; then
        fail "$name" "QLXImageButton2 doesn't show Glyph"
    else
        pass "$name"
    fi
}

case_hover() {
    name="QLXImageButton2 shows GlyphOver under the pointer and Glyph off it: onto the form, off the window, onto Memo1"
    for away in "150 270 onto the form" "panel off the window" "450 140 onto Memo1"; do
        # shellcheck disable=SC2086 # split on purpose
        set -- $away
        at 250 220
        look_is "$name" "with the pointer over it" QLXImageButton2 208 192 GlyphOver || return 1
        if [ "$1" = panel ]; then at_screen 512 16; shift 1; else at "$1" "$2"; shift 2; fi
        look_is "$name" "with the pointer moved $*" QLXImageButton2 208 192 Glyph || return 1
    done
    pass "$name"
}

case_press_drag() {
    name="pressed, QLXImageButton2 shows GlyphDown; held off it Glyph, back on it GlyphOver; released off it, no question"
    at 250 220
    look_is "$name" "with the pointer over it" QLXImageButton2 208 192 GlyphOver || return
    xdotool mousedown 1
    if look_is "$name" "while pressed" QLXImageButton2 208 192 GlyphDown &&
        { at 150 250; look_is "$name" "held, moved off" QLXImageButton2 208 192 Glyph; } &&
        { at 250 220; look_is "$name" "held, back on it" QLXImageButton2 208 192 GlyphOver; } &&
        { at 150 250; look_is "$name" "held, off it again" QLXImageButton2 208 192 Glyph; }; then
        xdotool mouseup 1
        if poll 1 view_shown " 확인하세요"; then
            fail "$name" "the question came after a release off the button"
            xdotool key n
            poll 3 view_gone " 확인하세요"
        else
            pass "$name"
        fi
    else
        xdotool mouseup 1
    fi
}

case_check_boxes() {
    name="check boxes: QLXImageButton3 writes True, then False into Edit1 (read through the clipboard); QLXImageButton8 turns off and on"
    for want in True False; do
        click_at 126 80
        role=Glyph
        [ $want = True ] && role=GlyphDown
        look_is "$name" "after the click that should give $want" QLXImageButton3 97 66 $role || return
        click_at 48 82
        xdotool key --clearmodifiers ctrl+a ctrl+c
        if ! poll 3 clip_is "$want"; then
            fail "$name" "the clipboard holds '$(timeout 3 wl-paste -n 2>&1)' where Edit1's '$want' was due"
            return
        fi
    done
    look_is "$name" "at first" QLXImageButton8 176 64 GlyphDown || return
    click_at 196 84
    look_is "$name" "after a click" QLXImageButton8 176 64 Glyph || return
    click_at 48 82 # elsewhere between, or the two clicks make a double click
    click_at 196 84
    look_is "$name" "after a second click" QLXImageButton8 176 64 GlyphDown || return
    pass "$name"
}

# Qt's own title bar offers a maximise button, whatever the window's flags.
case_maximise() {
    name="the fixed-size form survives its title bar's maximise button and keeps its size"
    at_screen $((FX + FW - 40)) $((FY + 15))
    xdotool click 1
    sleep 1 # time for the compositor's answer, and for a wrongly answered one to end the program
    if program_gone; then
        wait "$APP_PID"
        fail "$name" "the program ended with exit code $?"
        APP_PID=
        return 1
    fi
    restored() { place Form1 && [ "$CW" = 609 ] && [ "$CH" = 291 ]; }
    if ! poll 5 restored; then
        fail "$name" "the content is $CW x $CH"
        return
    fi
    look_is "$name" "back at its size" QLXImageButton2 208 192 Glyph || return
    at 250 220
    look_is "$name" "back at its size, with the pointer over it" QLXImageButton2 208 192 GlyphOver && pass "$name"
}

# ask CASE: after a click on QLXImageButton2, the question with its title bar.
ask() {
    click_at 250 220
    if ! poll 5 view_shown " 확인하세요"; then
        fail "$1" "no window titled ' 확인하세요' came"
        return 1
    fi
    # shellcheck disable=SC2046
    set -- "$1" $(view " 확인하세요")
    if [ "$7" -le "$3" ]; then
        fail "$1" "the question has no title bar (window at $3, content at $7)"
        return 1
    fi
    return 0
}

case_question() {
    name="a click on QLXImageButton2 asks ' 확인하세요' under that title; n leaves the form open, y ends with exit code 0"
    ask "$name" || { xdotool key n; return; }
    xdotool key n
    if ! poll 3 view_gone " 확인하세요"; then
        fail "$name" "the question is still there after n"
        return
    fi
    sleep 0.3 # time enough to end, had n been taken for y
    if ! program_alive || ! view_shown Form1; then
        fail "$name" "the program or its form went after n"
        return
    fi
    ask "$name" || return
    xdotool key y
    ended_with "$name" 0 && pass "$name"
}

if start "$PROGRAM" Form1; then
    "$XPROBE" shot "$ROOT" "$ART/screen.png"
    case_window
    case_hover
    case_press_drag
    case_check_boxes
    case_maximise
    # The question on a form of its own start, should the maximise have ended the program.
    if [ -n "$APP_PID" ] || start "$PROGRAM" Form1; then
        place Form1
        case_question
    fi
fi
stop_program

# ---- two forms ---------------------------------------------------------------------------------

# Weston places windows where it likes; one on top of the other is dragged by its title bar
# to the other side of the screen.
apart() {
    place One && o="$FX $FY $((FX + FW)) $CY $CH" && place Two || return 1
    # shellcheck disable=SC2086
    set -- $o
    [ $((FX + FW)) -le "$1" ] || [ "$FX" -ge "$3" ] || [ $((CY + CH)) -le "$2" ] || [ "$FY" -ge $(($4 + $5)) ]
}

case_two_forms() {
    name="two forms, a button at the same place in each: the pointer lights the button it is on, and only that one"
    if ! apart; then
        # The one on top (weston lists it first) goes by its title bar to the side away from the other.
        top=$(grep -o "top-level window '[A-Za-z]*'" "$WORK/scene" | head -n 1 | cut -d"'" -f2)
        under=One
        [ "$top" = One ] && under=Two
        place $under
        target=20
        [ $((FX + FW / 2)) -lt 512 ] && target=$((1024 - FW - 20))
        place "$top"
        at_screen $((FX + 30)) $((FY + 15))
        xdotool mousedown 1 sleep 0.2 mousemove $((target + 30)) $((FY + 15)) sleep 0.2 mouseup 1
        if ! poll 3 apart; then
            fail "$name" "the two forms could not be put side by side"
            return
        fi
    fi
    for form in One Two; do
        other=Two
        [ $form = Two ] && other=One
        place $form
        at 80 60
        look_is "$name" "with the pointer on $form's button," QLXImageButton2 40 30 GlyphOver || return 1
        place $other
        look_is "$name" "with the pointer on $form's button, $other's" QLXImageButton2 40 30 Glyph || return 1
    done
    pass "$name"
}

hint_shown() {
    # shellcheck disable=SC2046
    set -- $(xdotool getmouselocation --shell | sed -n 's/^[XY]=//p')
    x=$(($1 - 60)) y=$2
    [ "$x" -lt 0 ] && x=0
    [ "$x" -gt 824 ] && x=824
    [ "$y" -gt 708 ] && y=708
    [ "$("$XPROBE" count "$ROOT" "$x" "$y" 200 60 FFFFE1)" -gt 100 ]
}

case_hint() {
    name="resting on Two's button, the pointer brings up its hint"
    place Two
    at 80 60
    if poll 3 hint_shown; then pass "$name"; else fail "$name" "no hint near the pointer"; fi
}

# What twoforms says it saw.
said() { grep -qx "$1" "$ART/twoforms.log"; }
said_like() { grep -q "$1" "$ART/twoforms.log"; }
last_said() { grep "$1" "$ART/twoforms.log" | tail -n 1; }

# drag_to FROM_X FROM_Y TO_X TO_Y: a held left button from one point of weston's screen to
# another, in steps, as a hand moves.
drag_to() {
    at_screen "$1" "$2"
    xdotool mousedown 1
    sleep 0.2
    for step in 1 2 3 4 5 6 7 8; do
        at_screen $(($1 + ($3 - $1) * step / 8)) $(($2 + ($4 - $2) * step / 8))
        sleep 0.1
    done
}

# The top-left corner of the popup menu weston shows, as "x y"; nothing when none is shown.
menu_box() {
    scene && awk '/role xdg_popup/ { p = 1; next } p && /position:/ { gsub(/->/, " "); gsub(/[^0-9-]+/, " "); print $1, $2; exit }' "$WORK/scene"
}
# menu_at X Y: a menu is shown with its top-left corner at the point of the screen, or just off it.
menu_at() {
    # shellcheck disable=SC2046
    set -- "$1" "$2" $(menu_box)
    [ $# -eq 4 ] && [ "$3" -ge $(($1 - 2)) ] && [ "$3" -le $(($1 + 30)) ] && [ "$4" -ge $(($2 - 2)) ] && [ "$4" -le $(($2 + 30)) ]
}
# chosen N: the first item has been chosen N times.
chosen() { [ "$(grep -c '^menu First of One$' "$ART/twoforms.log")" -eq "$1" ]; }

case_menu() {
    name="a right click on One's button opens its menu at the pointer, also just after a click on Two, and its item works"
    place Two
    two="$((CX + 200)) $((CY + 120))"
    place One
    for try in 1 2 3 4; do
        # A click on Two just before: the window Qt would otherwise attach the menu to.
        # shellcheck disable=SC2086 # the two numbers on purpose
        xdotool mousemove $two click 1 mousemove $((CX + 80)) $((CY + 60)) click 3
        if ! poll 3 menu_at $((CX + 80)) $((CY + 60)); then
            fail "$name" "try $try: the menu is not at the pointer ($((CX + 80)), $((CY + 60))) but at '$(menu_box)'"
            xdotool key Escape
            return
        fi
        # The first item lies just below and right of the point the menu opens at.
        at 110 70
        xdotool click 1
        if ! poll 3 chosen "$try"; then
            fail "$name" "try $try: no item at the pointer ($(tail -n 3 "$ART/twoforms.log" | tr '\n' ' '))"
            xdotool key Escape
            return
        fi
    done
    pass "$name"
}

case_drag() {
    name="One's button dragged onto Two's, which accepts it: dropped there, the drag ends on Two"
    place One
    ox=$((CX + 80)) oy=$((CY + 60))
    place Two
    drag_to "$ox" "$oy" $((CX + 70)) $((CY + 50))
    xdotool mouseup 1
    if poll 5 said_like "end drag One on"; then
        if said "dropped One's button on Two at 30 20" && said_like "end drag One on Button at 30 20"; then
            pass "$name"
        else
            fail "$name" "$(grep -E '^(dropped|end drag)' "$ART/twoforms.log" | tr '\n' ' ')"
        fi
    else
        fail "$name" "the drag never ended"
    fi
}

case_dock() {
    name="Panel dragged off One floats; dragged back it docks where it is dropped, its outline in One under the pointer"
    place One
    # Below both forms, where neither window is.
    drag_to $((CX + 180)) $((CY + 45)) 512 740
    xdotool mouseup 1
    if ! poll 5 said_like "end dock Panel on nil" || ! poll 2 said_like "panel floating"; then
        fail "$name" "it did not float: $(last_said '^end dock')"
        return
    fi
    if ! poll 5 view_shown Panel; then
        fail "$name" "no floating window titled Panel"
        return
    fi
    place Panel
    px=$((CX + 5)) py=$((CY + 5))
    place One
    drag_to "$px" "$py" $((CX + 100)) $((CY + 100))
    outline_at() { [ "$(last_said '^outline')" = "outline in One at $1 $2" ]; }
    if ! poll 3 outline_at 95 95; then
        xdotool mouseup 1
        fail "$name" "over One at 100 100, $(last_said '^outline')"
        return
    fi
    at 130 90
    sleep 0.2
    at 120 90
    if ! poll 3 outline_at 115 85; then
        xdotool mouseup 1
        fail "$name" "moved on to 120 90, $(last_said '^outline')"
        return
    fi
    xdotool mouseup 1
    if ! poll 5 said "panel in One at 115 85"; then
        fail "$name" "$(last_said '^end dock'); $(last_said '^panel')"
        return
    fi
    pass "$name"
}

if start "$TWOFORMS" Two "$RES" && poll 10 view_shown One; then
    case_two_forms
    case_hint
    case_menu
    case_drag
    case_dock
fi
stop_program

finish
