# What the designer's window tests share: sourced after ../xserver.sh; the functions read
# WORK and APP_PID when they run.

# The empty form each session starts from.
EMPTY_FORM=$(dirname "$0")/empty.dfm

has_recorded() { grep -q "$1" "$WORK/record.txt" 2>/dev/null; }
window_named() { xdotool search --all --onlyvisible --pid "$APP_PID" --name "$1" 2>/dev/null | head -n 1; }
box_shown() { [ -n "$(window_named "$1")" ]; }
box_gone() { [ -z "$(window_named "$1")" ]; }
# choose_file NAME [TITLE]: in the open file dialog (titled TITLE, "Load Glyph" unless told),
# Alt+N (its "File name") and NAME; Tab closes the name's completion list, which would take the
# Enter; Enter opens. Tried again while the dialog stays, for a dialog that was not yet taking keys.
choose_file() {
    for attempt in 1 2 3; do
        xdotool key --delay 40 alt+n ctrl+a
        xdotool type --delay 20 "$1"
        sleep 0.3
        xdotool key --delay 40 Tab Return
        poll 4 box_gone "^${2:-Load Glyph}\$" && return 0
    done
    return 1
}
