#!/bin/sh
# Where nobody can answer a box (Qt's offscreen platform), an ordinary Qt program with a hosted
# form must not wait for good: each box goes to standard error and is answered at once with its
# default, and the program ends by itself.
#
#   QT_QPA_PLATFORM=offscreen sh tests/unanswered.sh HOSTAPP
set -u
. "$(dirname "$0")/xserver.sh"
[ $# -eq 1 ] || usage "HOSTAPP"
PROGRAM=$1
built "$PROGRAM"
# No X server here: only the private folder, the trap and the counts.
xserver_begin boxes

# case NAME OPTION STDOUT STDERR: the program run with OPTION must end within 30 s with exit
# code 0, say STDOUT and write STDERR.
case_of() {
    timeout -s KILL 30 "$PROGRAM" "$2" >"$WORK/out" 2>"$WORK/err"
    code=$?
    if [ "$code" -ne 0 ]; then
        fail "$1" "exit code $code$( [ "$code" -eq 137 ] && echo ' (still waiting after 30 s)')"
    elif ! grep -qxF "$3" "$WORK/out"; then
        fail "$1" "the program said '$(cat "$WORK/out")', not '$3'"
    elif ! grep -qxF "$4" "$WORK/err"; then
        fail "$1" "standard error holds '$(cat "$WORK/err")', not '$4'"
    else
        pass "$1"
    fi
}

case_of "ShowException writes the error box and returns" --error-box answered \
    "hostapp: Resource NOSUCHPICTURE not found."
case_of "a question is answered with its first button, Yes" --question "answer Yes" \
    "Host: Quit now? (answered Yes: nobody can answer a box on this platform)"
finish
