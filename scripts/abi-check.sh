#!/bin/sh
# Compares the shared libraries of a build with those of the last release tag (v*) through
# abidiff, on the types of the public headers, and says in one line what changed. Before 1.0 a
# minor version may change the interface, so a change is a warning; from 1.0 on it fails, unless
# the SONAME changed with it. The tag's libraries are built once, in BUILD/abi/TAG.
#   sh scripts/abi-check.sh BUILD_DIR
#   JOBS  parallel compile jobs for the tag's build (default: the number of cores)
set -u
cd "$(dirname "$0")/.."
ROOT=$(pwd)
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
BUILD=$(cd "$1" && pwd)
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

tag=$(git describe --tags --abbrev=0 --match 'v[0-9]*' HEAD 2>/dev/null)
if [ -z "$tag" ]; then
    echo "   ABI check: no release tag (v*) yet, nothing to compare with"
    exit 0
fi
if ! ls "$BUILD"/libqlxclasslib.so.* >/dev/null 2>&1; then
    echo "   ABI check against $tag: skipped, $BUILD has static libraries"
    exit 0
fi
if ! command -v abidiff >/dev/null 2>&1; then
    echo "   ABI check against $tag: skipped, abidiff is not installed (scripts/setup.sh installs abigail-tools)"
    exit 0
fi

OLD=$BUILD/abi/$tag
if [ ! -f "$OLD/built" ]; then
    rm -rf "$OLD"
    mkdir -p "$OLD/src"
    if ! { git archive "$tag" | tar -x -C "$OLD/src"; } ||
       ! cmake -S "$OLD/src" -B "$OLD/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_SHARED_LIBS=ON \
            -DQLX_BUILD_DEMO=OFF -DQLX_BUILD_TESTING=OFF -DQLX_INSTALL=OFF >"$OLD/build.log" 2>&1 ||
       ! cmake --build "$OLD/build" -j"$JOBS" >>"$OLD/build.log" 2>&1 ||
       ! ls "$OLD"/build/libqlxclasslib.so.* >/dev/null 2>&1; then
        echo "   warning: ABI check against $tag: its shared libraries do not build (see $OLD/build.log)"
        exit 0
    fi
    touch "$OLD/built"
fi

major=$(sed -n 's/^project(QLXImageButton VERSION \([0-9]*\)\..*/\1/p' "$ROOT/CMakeLists.txt")
soname() { readelf -d "$1" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p'; }
summary=
status=0
for lib in libqlxclasslib libqlximagebutton; do
    old=$(ls "$OLD/build/$lib".so.*.*.* 2>/dev/null | head -n 1)
    new=$(ls "$BUILD/$lib".so.*.*.* 2>/dev/null | head -n 1)
    [ -n "$old" ] && [ -n "$new" ] || { summary="$summary $lib: missing;"; continue; }
    report=$BUILD/abi/$lib-since-$tag.txt
    abidiff --no-added-syms --headers-dir1 "$OLD/src/include/QLXImageButton" --headers-dir2 "$ROOT/include/QLXImageButton" \
        "$old" "$new" >"$report" 2>&1
    rc=$?
    # abidiff: 4, types or functions of the interface changed (sizes, layouts, signatures); 8,
    # symbols removed. Either breaks programs built against the tag; added symbols do not.
    if [ $((rc & 3)) -ne 0 ]; then
        summary="$summary $lib: abidiff failed (exit $rc, $report);"
    elif [ $((rc & 12)) -ne 0 ]; then
        if [ "$(soname "$old")" = "$(soname "$new")" ] && [ "${major:-0}" -ge 1 ]; then
            status=1
        fi
        summary="$summary $lib: changed, $(grep -m1 'Functions changes summary' "$report" | sed "s/^Functions changes summary: //; s/ functions$//") functions ($report);"
    else
        summary="$summary $lib: unchanged;"
    fi
done
summary=${summary%;}
if [ "$status" -ne 0 ]; then
    echo "   ABI check against $tag FAILED, an incompatible change under the same SONAME:$summary"
elif echo "$summary" | grep -q 'changed,\|failed\|missing'; then
    echo "   warning: ABI check against $tag (allowed below 1.0, where a minor version may break it):$summary"
else
    echo "   ABI check against $tag:$summary"
fi
exit "$status"
