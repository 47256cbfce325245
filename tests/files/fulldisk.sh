#!/bin/sh
# Runs FilesTest's FullDisk cases on a disk with no room left: a small tmpfs of their own when
# this runs as root and may mount one, else any folder under an LD_PRELOAD shim that fails
# every write there with ENOSPC. Whatever happens, the tmpfs goes again.
#   fulldisk.sh <FilesTest> <shim.so>
set -u
TEST=$1
SHIM=$2
WORK=$(mktemp -d)
MOUNTED=0
cleanup() {
    [ "$MOUNTED" = 1 ] && umount "$WORK/disk"
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
mkdir "$WORK/disk"
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=256k,mode=0700 qlx-full-disk "$WORK/disk" 2>/dev/null; then
    MOUNTED=1
    echo "a full disk: a 256 KiB tmpfs at $WORK/disk"
    QLX_FULL_DISK="$WORK/disk" QLX_FULL_DISK_KIND=tmpfs "$TEST" --gtest_filter='FullDisk.*'
else
    echo "a full disk: writes into $WORK/disk fail under $SHIM"
    # Under AddressSanitizer the shim comes before its runtime, which it then must not mind.
    QLX_FULL_DISK="$WORK/disk" QLX_FULL_DISK_KIND=shim LD_PRELOAD="$SHIM" \
        ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" "$TEST" --gtest_filter='FullDisk.*'
fi
