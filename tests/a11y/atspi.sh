#!/bin/sh
# Starts the program as a screen-reader user's desktop would: on an X server of its own, with a
# private D-Bus session and the AT-SPI accessibility bus on it, and reads and operates it with a
# real AT-SPI client (pyatspi, atspi_client.py beside this script).
#
#   sh tests/a11y/atspi.sh PROJECT1 ARTIFACTS_DIR
#   sh tests/a11y/atspi.sh --run ARTIFACTS_DIR COMMAND...
#
# Prints one PASS or FAIL line per case; exits 1 if any case failed, 77 if a tool is missing.
# ARTIFACTS_DIR receives tree.txt (the accessible tree as pyatspi prints it) and the logs.
# With --run, COMMAND runs in the same surroundings instead (a test program that needs Qt's
# accessibility bridge active) and its exit status is the script's.
set -u
. "$(dirname "$0")/../xserver.sh"

RUN_ONLY=
if [ "${1:-}" = --run ] && [ $# -ge 3 ]; then
    RUN_ONLY=1
    ART=$2
    shift 2
    PROGRAM=$1
elif [ $# -eq 2 ]; then
    PROGRAM=$1
    ART=$2
else
    usage "PROGRAM ARTIFACTS_DIR | --run ARTIFACTS_DIR COMMAND..."
fi
HERE=$(cd "$(dirname "$0")" && pwd)
LAUNCHER=/usr/libexec/at-spi-bus-launcher
# pyatspi is a module of the system's Python; another python3 earlier on PATH may lack it.
PYTHON=/usr/bin/python3

need Xvfb dbus-daemon dbus-send
[ -x "$LAUNCHER" ] || skip "the AT-SPI bus launcher ($LAUNCHER) is not installed (scripts/setup.sh installs it)"
"$PYTHON" -c 'import pyatspi' >/dev/null 2>&1 || skip "pyatspi is not installed for $PYTHON (scripts/setup.sh installs it)"
built "$PROGRAM"

mkdir -p "$ART"
rm -f "$ART"/*.log "$ART"/tree.txt
xserver_begin atspi

nonempty() { [ -s "$1" ]; }

# Nothing of the session's: a home and a runtime folder of its own (Qt and the bus launcher
# both want one), no session bus but the private one below.
mkdir -m 700 "$WORK/runtime"
export HOME="$WORK" XDG_RUNTIME_DIR="$WORK/runtime"
unset WAYLAND_DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS

start_xvfb 1024x768x24 "$ART/xvfb.log" || exit 1

dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$WORK/bus" >"$ART/session-bus.log" 2>&1 &
stop_at_exit $!
if ! poll 10 nonempty "$WORK/bus"; then
    echo "FAIL: the session bus did not start"
    exit 1
fi
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$WORK/bus")
export DBUS_SESSION_BUS_ADDRESS

# The launcher starts the accessibility bus and its registry; setsid makes it lead a process
# group of its own, so that all three stop together.
setsid "$LAUNCHER" --launch-immediately --a11y=1 >"$ART/at-spi-bus.log" 2>&1 &
stop_at_exit -$!
bus_known() {
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1
}
if ! poll 10 bus_known; then
    echo "FAIL: the AT-SPI bus launcher did not answer within 10 s"
    cat "$ART/at-spi-bus.log"
    exit 1
fi

# With no desktop to switch accessibility on, Qt is told to bridge to AT-SPI anyway.
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
if [ -n "$RUN_ONLY" ]; then
    "$@"
    exit $?
fi
"$PROGRAM" >"$ART/program.log" 2>&1 &
APP_PID=$!

"$PYTHON" "$HERE/atspi_client.py" "$ART/tree.txt" >"$WORK/client.out" 2>"$ART/client.log"
client=$?
cat "$WORK/client.out"
PASSED=$((PASSED + $(grep -c '^PASS: ' "$WORK/client.out")))
FAILED=$((FAILED + $(grep -c '^FAIL: ' "$WORK/client.out")))
if [ "$client" -ne 0 ] && ! grep -q '^FAIL: ' "$WORK/client.out"; then
    fail "the AT-SPI client" "it ended with status $client ($(tail -n 3 "$ART/client.log" | tr '\n' ' '))"
fi
if [ -s "$ART/tree.txt" ]; then
    echo "The accessible tree, as pyatspi prints it ($ART/tree.txt):"
    sed 's/^/    /' "$ART/tree.txt"
fi

# The client's last case answered Yes to the quit question.
name="after Yes the program ends with exit code 0"
if poll 10 program_gone; then
    wait "$APP_PID"
    rc=$?
    APP_PID=
    if [ "$rc" -eq 0 ]; then pass "$name"; else fail "$name" "it ended with exit code $rc"; fi
else
    fail "$name" "it is still running 10 s later"
fi

name="the program's output has no warnings about its runtime folder or the accessibility bus"
if grep -qiE 'XDG_RUNTIME_DIR|at-spi|accessib|dbus' "$ART/program.log"; then
    fail "$name" "$(grep -iE 'XDG_RUNTIME_DIR|at-spi|accessib|dbus' "$ART/program.log" | head -n 3 | tr '\n' ' ')"
else
    pass "$name"
fi

finish
