# Shared by the tests that need an X server of their own; sourced, not run. The caller sets
# WORK (a private folder) and stops XVFB_PID in its own exit trap.

# poll SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds or the time is up.
poll() {
    tries=$(($1 * 20))
    shift
    while [ "$tries" -gt 0 ]; do
        "$@" && return 0
        sleep 0.05
        tries=$((tries - 1))
    done
    return 1
}

xvfb_display_known() { [ -s "$WORK/display" ] && grep -q '^[0-9][0-9]*$' "$WORK/display"; }

# start_xvfb SCREEN LOG: Xvfb on a display it picks itself (-displayfd), at 96 dpi, with no
# TCP; sets XVFB_PID and DISPLAY, and leaves nothing of the session's display or rights.
# -noreset: by default the server resets whenever its last client leaves, and a client that
# connects during the reset (the second start of a program, say) is turned away.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 "$1" -dpi 96 -nolisten tcp -noreset 3>"$WORK/display" >"$2" 2>&1 &
    XVFB_PID=$!
    if ! poll 10 xvfb_display_known; then
        echo "FAIL: Xvfb did not start"
        cat "$2"
        return 1
    fi
    DISPLAY=:$(cat "$WORK/display")
    export DISPLAY
    unset WAYLAND_DISPLAY XAUTHORITY
}
