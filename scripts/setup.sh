#!/bin/sh
# Installs what the build, the tests and the fonts need. On Debian it uses apt-get (through
# sudo when not root); elsewhere it names what is needed and lets the build try anyway.
set -e

PACKAGES="
cmake make ninja-build lld g++ pkg-config
qt6-base-dev libgl-dev
libgtest-dev libgmock-dev libbenchmark-dev libfltk1.3-dev
fonts-baekmuk fonts-unfonts-core fontconfig libfontconfig-dev
xvfb xauth xdotool xclip x11-utils libx11-dev libxfixes-dev zlib1g-dev python3
dbus-daemon dbus-bin at-spi2-core python3-pyatspi
weston qt6-wayland wl-clipboard
clang libclang-rt-14-dev
dpkg-dev lintian abigail-tools valgrind
"

missing=""
if command -v dpkg-query >/dev/null 2>&1; then
    for p in $PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
else
    missing="$PACKAGES"
fi
[ -z "$(echo $missing)" ] && exit 0

if command -v apt-get >/dev/null 2>&1; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    echo "Installing:$missing"
    $SUDO apt-get update -q
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
else
    echo "This is not a Debian system; install these (or their equivalents) and run again:" $missing >&2
    echo "Trying the build anyway." >&2
fi
