#!/bin/sh
# The designer through a screen reader's eyes: a real AT-SPI client (atspi_designer.py) reads
# the canvas's items, hears the selection move with Tab and a move by an arrow key (XTEST), and
# sets the inspector's values through the bus; the file saved after it holds them.
#
#   sh tests/a11y/atspi.sh --run ARTIFACTS_DIR /bin/sh tests/designer/a11y.sh DESIGNER SOURCE_DIR ARTIFACTS_DIR
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../xserver.sh"
[ $# -eq 3 ] || usage "DESIGNER SOURCE_DIR ARTIFACTS_DIR (inside atspi.sh --run)"
DESIGNER=$1
SRC=$2
ART=$3
need xdotool
built "$DESIGNER"
[ -n "${DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "FAIL: run inside tests/a11y/atspi.sh --run"; exit 1; }
mkdir -p "$ART"
xserver_begin designer-a11y

mkdir -p "$WORK/p/forms"
cp -r "$SRC/resources" "$WORK/p/resources"
cp "$SRC/forms/Unit1.dfm" "$WORK/p/forms/Unit1.dfm"
(cd "$WORK/p/forms" && exec "$DESIGNER" Unit1.dfm) >"$ART/designer.log" 2>&1 &
APP_PID=$!
find_designer() {
    WIN=$(program_window 'QLX Designer$')
    [ -n "$WIN" ]
}
if ! poll 15 find_designer; then
    fail "start" "no designer window"
    finish
fi
xdotool windowfocus --sync "$WIN" 2>/dev/null
/usr/bin/python3 "$HERE/atspi_designer.py" >"$WORK/client.out" 2>"$ART/client.log"
client=$?
cat "$WORK/client.out"
PASSED=$((PASSED + $(grep -c '^PASS: ' "$WORK/client.out")))
FAILED=$((FAILED + $(grep -c '^FAIL: ' "$WORK/client.out")))
if [ "$client" -ne 0 ] && ! grep -q '^FAIL: ' "$WORK/client.out"; then
    fail "the AT-SPI client" "it ended with status $client ($(tail -n 3 "$ART/client.log" | tr '\n' ' '))"
fi

# What the client set through the bus was committed: the saved file has it.
cp "$WORK/p/forms/Unit1.dfm" "$WORK/before.dfm"
xdotool windowfocus --sync "$WIN" 2>/dev/null
xdotool key ctrl+s
saved() { ! cmp -s "$WORK/p/forms/Unit1.dfm" "$WORK/before.dfm"; }
poll 5 saved
sed -n '/object QLXImageButton1:/,/^  end/p' "$WORK/p/forms/Unit1.dfm" >"$WORK/button1.txt"
cp "$WORK/p/forms/Unit1.dfm" "$ART/saved.dfm"
if grep -q '^    Left = 150$' "$WORK/button1.txt" && grep -q '^    CheckBoxButton = True$' "$WORK/button1.txt" &&
    grep -q "^    Hint = 'Press me'$" "$WORK/button1.txt" && grep -q '^    OnClick = QLXImageButton1Click$' "$WORK/button1.txt" &&
    grep -q '^    DragMode = dmAutomatic$' "$WORK/button1.txt" &&
    ! grep -q '^    Glyph.Data' "$WORK/button1.txt" && grep -q '^    GlyphDown.Data' "$WORK/button1.txt"; then
    pass "the values set through the bus are in the saved file"
else
    fail "saved through the bus" "$(tr '\n' ';' <"$WORK/button1.txt")"
fi
finish
