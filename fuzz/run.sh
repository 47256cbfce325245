#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in their own build directory and runs each for a while; a crash, a hang, a leak or an
# oversized allocation fails the run and leaves the input under <build>/artifacts/<target>/.
#   FUZZ_SECONDS  how long each target runs (default 60)
#   FUZZ_JOBS     parallel processes per target (default 1)
#   FUZZ_TARGETS  which targets (default "bitmap formstream formapply picture roundtrip designdoc")
#   FUZZ_BUILD    the build directory (default build-fuzz)
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
SECONDS_EACH=${FUZZ_SECONDS:-60}
JOBS=${FUZZ_JOBS:-1}
TARGETS=${FUZZ_TARGETS:-"bitmap formstream formapply picture roundtrip designdoc"}
BUILD=${FUZZ_BUILD:-build-fuzz}

# The build runs the form compiler, itself instrumented; its exit leaks nothing that matters here.
ASAN_OPTIONS=detect_leaks=0 cmake -S . -B "$BUILD" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQLX_BUILD_FUZZERS=ON -DQLX_INSTALL=OFF >/dev/null
ASAN_OPTIONS=detect_leaks=0 cmake --build "$BUILD" --target fuzz_all -j"$(nproc 2>/dev/null || echo 2)"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:allocator_may_return_null=0"
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

status=0
pids=""
# Ctrl-C stops the fuzzers; what they found so far is reported below as at the time limit.
interrupted=0
trap 'interrupted=1' INT TERM
for t in $TARGETS; do
    mkdir -p "$BUILD/corpus/$t" "$BUILD/artifacts/$t" "$BUILD/fuzz-seeds/$t"
    set -- "$BUILD/corpus/$t" "$BUILD/fuzz-seeds/$t" \
        -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$t/"
    case "$t" in
        bitmap) ;;
        picture) set -- "$@" -dict=fuzz/picture.dict ;;
        *) set -- "$@" -dict=fuzz/form.dict ;;
    esac
    [ "$JOBS" -gt 1 ] && set -- "$@" -fork="$JOBS" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1
    echo "fuzzing $t for ${SECONDS_EACH}s ($JOBS process(es)); log in $BUILD/fuzz-$t.log"
    "$BUILD/fuzz_$t" "$@" >"$BUILD/fuzz-$t.log" 2>&1 &
    pids="$pids $!"
done
# A fuzzer's exit code says how it stopped (time limit, signal, a fault); a fault always
# leaves its input among the artifacts, and that is what counts.
for p in $pids; do
    while ! wait "$p"; do
        kill -0 "$p" 2>/dev/null || break
    done
done
trap - INT TERM

for t in $TARGETS; do
    # One process prints its final statistics; the forking parent only its progress lines.
    execs=$(grep -h 'stat::number_of_executed_units' "$BUILD/fuzz-$t.log" | awk '{s+=$2} END {print s+0}')
    [ "$execs" -gt 0 ] || execs=$(grep -oE '^#[0-9]+' "$BUILD/fuzz-$t.log" | tail -1 | tr -d '#')
    found=$(find "$BUILD/artifacts/$t" -type f | wc -l)
    echo "$t: $execs executions, $found failing input(s) in $BUILD/artifacts/$t"
    [ "$found" -eq 0 ] || status=1
done
[ "$interrupted" -eq 1 ] && echo "fuzzing was interrupted; the figures above are what ran until then"
[ "$status" -eq 0 ] && echo "fuzzing found nothing" || echo "fuzzing found faults: see the logs and artifacts above"
exit "$status"
