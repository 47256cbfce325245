#!/bin/sh
# Writes cmake/startup.order: the functions of the library, the control and the demo that run
# from the program's start to its first frame, offscreen and on an X server of its own. The link
# places them side by side (lld's symbol ordering), so start-up faults in a few pages of our code
# instead of nearly all of it. Run it again after large changes to what start-up does; a stale
# list costs pages, never correctness. Needs valgrind, Xvfb and dbus-run-session.
#   sh scripts/startup-order.sh BUILD_DIR
set -eu
cd "$(dirname "$0")/.."
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
PROGRAM="$1/bench/startup_program"
[ -x "$PROGRAM" ] || { echo "$PROGRAM is missing: build first" >&2; exit 1; }
for tool in valgrind Xvfb dbus-run-session python3; do
    command -v $tool >/dev/null 2>&1 || { echo "$tool is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
done

WORK=$(mktemp -d)
XVFB_PID=
cleanup() {
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && wait "$XVFB_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
mkdir -m 700 "$WORK/runtime"
export XDG_RUNTIME_DIR="$WORK/runtime"
unset WAYLAND_DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS

Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp -noreset 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
tries=0
while ! grep -q '^[0-9][0-9]*$' "$WORK/display" 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -lt 200 ] || { echo "Xvfb did not start within 10 s" >&2; cat "$WORK/xvfb.log" >&2; exit 1; }
    sleep 0.05
done

# The program ends itself at its first frame (or fails after ten seconds, which valgrind's
# slowness stays well inside).
profile() {
    env "$@" dbus-run-session -- valgrind -q --tool=callgrind --demangle=no --dump-instr=no \
        --callgrind-out-file="$WORK/profile.%p" "$PROGRAM" >/dev/null
}
profile QT_QPA_PLATFORM=offscreen
profile QT_QPA_PLATFORM=xcb DISPLAY=":$(cat "$WORK/display")"

# Every function whose code lies in the program itself, with the recursion marks taken off.
python3 - "$WORK" "$(basename "$PROGRAM")" >cmake/startup.order.new <<'EOF'
import glob, re, sys
work, program = sys.argv[1], sys.argv[2]
names = set()
for path in glob.glob(work + '/profile.*'):
    objects, functions, current = {}, {}, ''
    for line in open(path, errors='replace'):
        m = re.match(r'^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$', line.rstrip('\n'))
        if not m:
            continue
        kind, key, name = m.groups()
        table = objects if kind.endswith('ob') else functions
        if name:
            table[key] = name
        if kind == 'ob':
            current = objects[key]
        elif kind == 'fn' and current.endswith('/' + program):
            names.add(re.sub(r"'\d+$", '', functions[key]))
for name in sorted(n for n in names if not n.startswith(('(', '0x'))):
    print(name)
EOF
[ -s cmake/startup.order.new ] || { echo "no function of $PROGRAM was profiled" >&2; rm -f cmake/startup.order.new; exit 1; }
mv cmake/startup.order.new cmake/startup.order
echo "cmake/startup.order: $(wc -l <cmake/startup.order) functions"
