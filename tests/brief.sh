#!/bin/sh
# Runs CTest in a build folder with all of its output kept in a log there, and shows only what a
# reader acts on: the summary, every failed test's output in full and why each skipped test was
# skipped. The exit status is CTest's.
#
#   sh tests/brief.sh BUILD_DIR LOG_NAME [CTEST_ARGUMENTS...]
#
# BUILD_DIR/LOG_NAME receives CTest's own output; every test's output, passed or not, is in
# BUILD_DIR/Testing/Temporary/LastTest.log as CTest writes it.
set -u
[ $# -ge 2 ] || { echo "usage: $0 BUILD_DIR LOG_NAME [CTEST_ARGUMENTS...]" >&2; exit 2; }
BUILD=$1
LOG=$BUILD/$2
shift 2
DETAIL=$BUILD/Testing/Temporary/LastTest.log

count=$(cd "$BUILD" && ctest -N "$@" 2>/dev/null | sed -n 's/^Total Tests: *//p')
echo "   ${count:-?} tests; CTest's output in $LOG, each test's in $DETAIL"

# On a terminal a counter stands in for CTest's line per test.
if [ -t 1 ]; then tty=1; else tty=0; fi
rm -f "$LOG.status"
{ (cd "$BUILD" && ctest "$@"); echo $? >"$LOG.status"; } 2>&1 | tee "$LOG" |
    awk -v tty="$tty" -v total="${count:-?}" '
        tty && /^ *[0-9]+\/[0-9]+ Test +#/ { printf "\r   %d of %s done", ++done, total; fflush() }
        END { if (tty && done) printf "\r%40s\r", "" }'
status=$(cat "$LOG.status" 2>/dev/null || echo 1)
rm -f "$LOG.status"

# The names CTest lists under a heading ("The following tests FAILED:"), one per line.
listed() {
    awk -v heading="$1" '
        index($0, heading) == 1 { on = 1; next }
        on && /^[ \t]*[0-9]+ - / { sub(/^[ \t]*[0-9]+ - /, ""); sub(/ \([^()]*\)$/, ""); print; next }
        on { on = 0 }' "$LOG"
}

# A test's output as LastTest.log holds it, followed by CTest's verdict.
output_of() {
    awk -v name="$1" '
        /^[0-9]+\/[0-9]+ Testing: / { mine = substr($0, index($0, "Testing: ") + 9) == name; state = 0; next }
        !mine { next }
        state == 0 && /^Output:$/ { state = 1; next }
        state == 1 { state = 2; next }                  # the rule under "Output:"
        state == 2 && /^<end of output>$/ { state = 3; next }
        state == 2 { print; next }
        state == 3 && (/^-+$/ || /^$/) { next }
        state == 3 && /" (start|end) time: |" time elapsed: / { next }
        state == 3 { print }' "$DETAIL"
}

# Why a test was skipped: a script says "SKIP: reason", GTEST_SKIP() writes its message on the
# lines after "file:line: Skipped".
reason_of() {
    output_of "$1" | awk '
        /^SKIP: / { sub(/^SKIP: /, ""); print; found = 1; exit }
        skipped && (/^\[  SKIPPED \]/ || /^$/) { exit }
        skipped { print; found = 1; next }
        /: Skipped$/ { skipped = 1 }
        END { if (!found) print "(the test gave no reason)" }' | paste -sd ' ' -
}

listed "The following tests FAILED:" >"$LOG.failed"
while IFS= read -r name; do
    echo "---- FAILED: $name"
    output_of "$name"
    echo "---- end of $name"
done <"$LOG.failed"

listed "The following tests did not run:" | while IFS= read -r name; do
    echo "   skipped: $name: $(reason_of "$name")"
done

grep -E '^[0-9]+% tests passed|^Total Test time' "$LOG" | sed 's/^/   /'
if [ -s "$LOG.failed" ]; then
    sed 's/^/   failed: /' "$LOG.failed"
elif [ "$status" -ne 0 ]; then
    # Not a failed test: CTest itself could not run them. Its own words say why.
    tail -n 20 "$LOG"
fi
rm -f "$LOG.failed"
exit "$status"
