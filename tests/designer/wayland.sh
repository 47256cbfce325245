#!/bin/sh
# The designer on a Wayland desktop: weston with its X11 backend on an Xvfb of its own, the
# designer through Qt's Wayland plugin, keys through XTEST into weston's window. Opens a form,
# drops an image button from the palette, moves it by the arrows and saves; the title's mark
# is read from weston's scene graph (weston-debug), the saved bytes from the file.
#
#   sh tests/designer/wayland.sh DESIGNER XPROBE ARTIFACTS_DIR
set -u
. "$(dirname "$0")/../xserver.sh"
. "$(dirname "$0")/common.sh"
[ $# -eq 3 ] || usage "DESIGNER XPROBE ARTIFACTS_DIR"
DESIGNER=$1
XPROBE=$2
ART=$3
need Xvfb xwininfo xdotool weston weston-debug
built "$DESIGNER" "$XPROBE"
xserver_begin designer-wayland
mkdir -p "$ART"

start_xvfb 1280x900x24 "$WORK/xvfb.log" || exit 1
ROOT=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
mkdir -m 700 "$WORK/runtime"
XDG_RUNTIME_DIR=$WORK/runtime
WAYLAND_DISPLAY=qlx-designer-wayland
export XDG_RUNTIME_DIR WAYLAND_DISPLAY
weston --backend=x11-backend.so --socket="$WAYLAND_DISPLAY" --width=1280 --height=900 --use-pixman \
    --no-config --debug --idle-time=0 --log="$WORK/weston.log" >/dev/null 2>&1 &
stop_at_exit $!
scene() { timeout 3 weston-debug scene-graph >"$WORK/scene" 2>/dev/null && [ -s "$WORK/scene" ]; }
desktop_ready() { scene && grep -q "panel for output" "$WORK/scene"; }
if ! poll 15 desktop_ready; then
    tail -n 5 "$WORK/weston.log"
    skip "weston with its X11 backend does not start here (its log's last lines above)"
fi
titled() { scene && grep -qF "top-level window '$1' of" "$WORK/scene"; }
keys() {
    xdotool key --delay 40 "$@"
    sleep 0.4
}

cp "$EMPTY_FORM" "$WORK/form.dfm"
cp "$WORK/form.dfm" "$WORK/before.dfm"
# Under the sanitizers, Qt's Wayland plugins (Qt 6.4) leave a few allocations of libraries they
# unload at exit, which no suppression can name; the designer's own code is leak-checked in its
# runs on X and offscreen. So here leaks are not counted, everything else is.
(cd "$WORK" && exec env QT_QPA_PLATFORM=wayland HOME="$WORK" DBUS_SESSION_BUS_ADDRESS=disabled: \
    ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0:strict_string_checks=0"} \
    "$DESIGNER" form.dfm --record "$WORK/record.txt") >"$ART/designer.log" 2>&1 &
APP_PID=$!
if poll 20 titled "form.dfm - QLX Designer"; then
    pass "opened on Wayland, titled after the file"
else
    fail "open" "no designer window in weston's scene graph"
    finish
fi
# Weston gives the keyboard to the new window.
sleep 1
keys ctrl+2 Return
if grep -q '^drop TQLXImageButton at ' "$WORK/record.txt" 2>/dev/null && poll 5 titled "form.dfm* - QLX Designer"; then
    pass "a drop from the palette, the title marked"
else
    fail "drop" "$(cat "$WORK/record.txt" 2>/dev/null)"
fi
keys Right Right Down
if [ "$(grep -c '^move by ' "$WORK/record.txt")" = 3 ]; then pass "moved by the arrows"; else fail "move" "$(tail -n 3 "$WORK/record.txt")"; fi
keys ctrl+s
if poll 5 titled "form.dfm - QLX Designer" && grep -q 'object QLXImageButton1: TQLXImageButton' "$WORK/form.dfm" &&
    ! cmp -s "$WORK/form.dfm" "$WORK/before.dfm"; then
    pass "saved: the mark goes and the file holds the button"
else
    fail "save" "$(tail -n 3 "$WORK/record.txt")"
fi
"$XPROBE" shot "$ROOT" "$ART/designer-wayland.png" 2>/dev/null
keys ctrl+q
ended_with "quit" 0 && pass "Ctrl+Q ends it when nothing is unsaved"
finish
