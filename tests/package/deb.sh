#!/bin/sh
# The Debian packages as a user gets them: cpack makes the runtime and the -dev package from a
# shared build; what each holds and depends on is checked (and lintian's verdict, where it is
# installed); they are installed, into this machine with dpkg when run as root, else unpacked
# into a throwaway root; the four examples are built against them there and run
# (tests/examples/examples.sh); and the packages are removed again.
#
#   sh tests/package/deb.sh BUILD_DIR XPROBE
#
# On the machine one run at a time holds the packages: a lock keeps the others out (a run that
# cannot have it within a minute, or that finds the packages installed by someone else, unpacks
# into its own root instead), and a run killed half way leaves a marker from which the next one
# removes what it installed. Exits 1 if anything failed, 77 if a tool it needs is missing.
set -u
. "$(dirname "$0")/../xserver.sh"
[ $# -eq 2 ] || usage "BUILD_DIR XPROBE"
BUILD=$(cd "$1" && pwd)
XPROBE=$2
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)

need cpack dpkg-deb dpkg-shlibdeps readelf
[ -f "$BUILD/CPackConfig.cmake" ] || { echo "FAIL: $BUILD has no CPackConfig.cmake"; exit 1; }
ls "$BUILD"/libqlxclasslib.so.* >/dev/null 2>&1 || skip "$BUILD is a static build: its packages hold no shared libraries"

LOCK_DIR=/run/lock
[ -d "$LOCK_DIR" ] && [ -w "$LOCK_DIR" ] || LOCK_DIR=${TMPDIR:-/tmp}
LOCK=$LOCK_DIR/qlximagebutton-packages.lock
MARKER=$LOCK_DIR/qlximagebutton-packages.installed
INSTALLED_HERE=

xserver_begin deb
# NAME...: purges those of them that dpkg knows, in one run, which puts them in order.
remove_packages() {
    known=
    for name in "$@"; do
        dpkg-query -W -f='${db:Status-Status}\n' "$name" 2>/dev/null | grep -qv '^not-installed$' && known="$known $name"
    done
    [ -z "$known" ] || dpkg_locked --purge $known >>"$WORK/dpkg.log" 2>&1
}
deb_cleanup() {
    if [ -n "$INSTALLED_HERE" ]; then
        remove_packages $INSTALLED_HERE && rm -f "$MARKER"
        INSTALLED_HERE=
    fi
    xserver_cleanup
}
trap deb_cleanup EXIT
# dpkg ARGUMENTS, waiting up to a minute for dpkg's own lock (another apt or dpkg at work).
dpkg_locked() {
    tries=60
    while :; do
        out=$(dpkg "$@" 2>&1) && { echo "$out"; return 0; }
        echo "$out"
        echo "$out" | grep -q 'lock' && [ "$tries" -gt 0 ] || return 1
        tries=$((tries - 1))
        sleep 1
    done
}

# ---- the packages ----------------------------------------------------------------------------

if (cd "$WORK" && timeout 300 cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/debs") >"$WORK/cpack.log" 2>&1; then
    pass "cpack -G DEB builds the packages"
else
    fail "cpack" "no packages"; cat "$WORK/cpack.log"; finish
fi
DEV_DEB=$(ls "$WORK"/debs/libqlximagebutton-dev_*.deb 2>/dev/null | head -n 1)
RUN_DEB=$(ls "$WORK"/debs/libqlximagebutton[0-9]*.deb 2>/dev/null | head -n 1)
if [ -z "$DEV_DEB" ] || [ -z "$RUN_DEB" ]; then
    fail "cpack" "expected a runtime and a -dev package, got: $(ls "$WORK/debs")"; finish
fi
RUN_NAME=$(dpkg-deb -f "$RUN_DEB" Package)
DEV_NAME=$(dpkg-deb -f "$DEV_DEB" Package)
VERSION=$(dpkg-deb -f "$RUN_DEB" Version)
dpkg-deb -c "$RUN_DEB" | awk '{ print $6 }' | sed 's|^\./|/|' | grep -v '/$' >"$WORK/run.files"
dpkg-deb -c "$DEV_DEB" | awk '{ print $6 }' | sed 's|^\./|/|' | grep -v '/$' >"$WORK/dev.files"

# The runtime package: the two libraries under their SONAMEs, and the package named after them.
mkdir -p "$WORK/unpacked"
dpkg-deb -x "$RUN_DEB" "$WORK/unpacked"
bad=
for lib in libqlxclasslib libqlximagebutton; do
    real=$(grep "/$lib\.so\.[0-9.]*$" "$WORK/run.files" | while read -r f; do [ -L "$WORK/unpacked$f" ] || echo "$f"; done | head -n 1)
    if [ -z "$real" ]; then bad="$bad $lib:missing"; continue; fi
    soname=$(readelf -d "$WORK/unpacked$real" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
    link=$(dirname "$real")/$soname
    [ "$(readlink -f "$WORK/unpacked$link")" = "$(readlink -f "$WORK/unpacked$real")" ] || bad="$bad $lib:no-link-$soname"
    # Debian names a library package after the SONAME's version: libfoo.so.0.2 -> libfoo0.2.
    [ "$RUN_NAME" = "libqlximagebutton${soname#$lib.so.}" ] || bad="$bad $lib:package-$RUN_NAME-for-$soname"
done
extra=$(grep -v -e '/libqlx\(classlib\|imagebutton\)\.so\.[0-9.]*$' -e "^/usr/share/doc/$RUN_NAME/" "$WORK/run.files")
[ -z "$extra" ] || bad="$bad extra:$(echo $extra)"
grep -q "^/usr/share/doc/$RUN_NAME/copyright$" "$WORK/run.files" || bad="$bad no-copyright"
dpkg-deb -e "$RUN_DEB" "$WORK/control"
grep -q '^libqlxclasslib ' "$WORK/control/shlibs" 2>/dev/null || bad="$bad no-shlibs"
dpkg-deb -f "$RUN_DEB" Depends | grep -q 'libqt6widgets6' || bad="$bad depends-without-qt"
if [ -z "$bad" ]; then
    pass "$RUN_NAME holds the two shared libraries under their SONAMEs, a shlibs file and the licence"
else
    fail "$RUN_NAME" "wrong contents:$bad"; dpkg-deb -c "$RUN_DEB"; dpkg-deb -I "$RUN_DEB"
fi

# The -dev package: every public header and no private one, the link names, the CMake and
# pkg-config files and the form tools; it needs its runtime package of the same version.
bad=
for header in "$ROOT"/include/QLXImageButton/*.h; do
    grep -q "^/usr/include/QLXImageButton/$(basename "$header")$" "$WORK/dev.files" || bad="$bad missing:$(basename "$header")"
done
for header in "$ROOT"/platform/*.h; do
    grep -q "/$(basename "$header")$" "$WORK/dev.files" && bad="$bad private:$(basename "$header")"
done
for file in '/libqlxclasslib\.so$' '/libqlximagebutton\.so$' '/cmake/QLXImageButton/QLXImageButtonConfig\.cmake$' \
            '/cmake/QLXImageButton/QLXImageButtonConfigVersion\.cmake$' '/cmake/QLXImageButton/QLXImageButtonTargets\.cmake$' \
            '/cmake/QLXImageButton/QLXImageButtonForms\.cmake$' '/pkgconfig/qlximagebutton\.pc$' \
            '^/usr/libexec/QLXImageButton/formc$' '^/usr/libexec/QLXImageButton/embed$' "^/usr/share/doc/$DEV_NAME/copyright$"; do
    grep -q "$file" "$WORK/dev.files" || bad="$bad missing:$file"
done
# The programs for people that the build made.
if [ -x "$BUILD/tools/designer/qlx-designer" ]; then
    grep -q '^/usr/bin/qlx-designer$' "$WORK/dev.files" || bad="$bad missing:qlx-designer"
fi
grep -q '\.so\.[0-9]' "$WORK/dev.files" && bad="$bad runtime-files"
grep -q '\.a$' "$WORK/dev.files" && bad="$bad archives"
dpkg-deb -f "$DEV_DEB" Depends | grep -q "$RUN_NAME (= $VERSION)" || bad="$bad depends:$(dpkg-deb -f "$DEV_DEB" Depends)"
if [ -z "$bad" ]; then
    pass "$DEV_NAME holds the public headers, the link names, the CMake and pkg-config files and the form tools"
else
    fail "$DEV_NAME" "wrong contents:$bad"; dpkg-deb -c "$DEV_DEB"; dpkg-deb -I "$DEV_DEB"
fi

# lintian's errors fail; its warnings are shown. Two are known and accepted: the packages are
# built by CPack, not from a Debian source package with its changelog, and the form tools
# are run by the build, not by people, so they have no manual pages.
if command -v lintian >/dev/null 2>&1; then
    lintian --no-tag-display-limit "$RUN_DEB" "$DEV_DEB" >"$WORK/lintian.log" 2>&1
    errors=$(grep '^E: ' "$WORK/lintian.log" | grep -v -e 'debian-changelog-file-missing' -e 'no-changelog')
    if [ -z "$errors" ]; then
        pass "lintian reports no error ($(grep -c '^W: ' "$WORK/lintian.log") warnings)"
        grep '^W: ' "$WORK/lintian.log" | sed 's/^/   /'
    else
        fail "lintian" "errors:"; echo "$errors"
    fi
fi
[ "$FAILED" -eq 0 ] || finish

# ---- installed, and the examples built against them --------------------------------------------

PREFIX=
if [ "$(id -u)" -eq 0 ] && command -v dpkg >/dev/null 2>&1 && command -v flock >/dev/null 2>&1; then
    exec 9>"$LOCK"
    if ! flock -w 60 9; then
        echo "NOTE: another run holds the packages on this machine; unpacking into a root of this run's own"
    else
        # Under the lock a marker is a killed run's: what it installed goes first.
        if [ -s "$MARKER" ]; then
            INSTALLED_HERE=$(cat "$MARKER")
            echo "NOTE: removing what a run that ended early left installed: $INSTALLED_HERE"
            remove_packages $INSTALLED_HERE || { fail "leftover" "cannot remove $INSTALLED_HERE"; cat "$WORK/dpkg.log"; finish; }
            INSTALLED_HERE=
            rm -f "$MARKER"
        fi
        theirs=
        for name in "$RUN_NAME" "$DEV_NAME"; do
            dpkg-query -W -f='${db:Status-Status}\n' "$name" 2>/dev/null | grep -qv '^not-installed$' && theirs="$theirs $name"
        done
        if [ -n "$theirs" ]; then
            echo "NOTE:$theirs already installed on this machine, not by a test: left alone, unpacking instead"
        else
            echo "$RUN_NAME $DEV_NAME" >"$MARKER"
            INSTALLED_HERE="$RUN_NAME $DEV_NAME"
            if dpkg_locked -i "$RUN_DEB" "$DEV_DEB" >>"$WORK/dpkg.log" 2>&1; then
                pass "dpkg installs $RUN_NAME and $DEV_NAME on this machine"
                PREFIX=/usr
            else
                fail "dpkg -i" "the packages do not install"; cat "$WORK/dpkg.log"; finish
            fi
        fi
    fi
fi
if [ -z "$PREFIX" ]; then
    mkdir -p "$WORK/root"
    dpkg-deb -x "$RUN_DEB" "$WORK/root" && dpkg-deb -x "$DEV_DEB" "$WORK/root" || { fail "unpack" "dpkg-deb -x failed"; finish; }
    pass "the packages unpack into a throwaway root"
    PREFIX=$WORK/root/usr
fi

if EXAMPLES="image-buttons qt-host form-description high-density" INSTALLED="$PREFIX" HEADERS=no \
        timeout 400 sh "$ROOT/tests/examples/examples.sh" "$BUILD" "$XPROBE" >"$WORK/examples.log" 2>&1; then
    pass "the examples build against the packages in $PREFIX and run ($(tail -n 1 "$WORK/examples.log"))"
else
    fail "examples" "against the packages in $PREFIX"; cat "$WORK/examples.log"
fi

if [ -n "$INSTALLED_HERE" ]; then
    files=$(dpkg -L "$RUN_NAME" "$DEV_NAME" 2>/dev/null | while read -r f; do [ -f "$f" ] && echo "$f"; done)
    if remove_packages $INSTALLED_HERE; then
        rm -f "$MARKER"
        INSTALLED_HERE=
        left=$(for f in $files; do [ -e "$f" ] && echo "$f"; done)
        if [ -z "$left" ]; then
            pass "dpkg --purge removes both packages and every file they brought"
        else
            fail "dpkg --purge" "files left behind: $left"
        fi
    else
        fail "dpkg --purge" "the packages do not remove"; cat "$WORK/dpkg.log"
    fi
fi
finish
