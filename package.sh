#!/usr/bin/env bash
# Builds the Debian packages into dist/: libkavelo1 (the library), libkavelo-dev (header, link,
# CMake and pkg-config files, section 3 page) and kavelo-tools (the shell, the demo and what their
# menu entries need). Then checks them with lintian (errors fail) and runs the installed-kit check
# on their unpacked contents on a private virtual X display.
set -euo pipefail
KAVELO_ROOT=$(cd "$(dirname "$0")" && pwd)
source "$KAVELO_ROOT/scripts/setup.sh"

kavelo_install_packages
KAVELO_PACKAGES=(build-essential debhelper dpkg-dev fakeroot lintian)
kavelo_install_packages

dist="$KAVELO_ROOT/dist"
work="$dist/work"
rm -rf "$dist"
mkdir -p "$work/source"

# The package is built from a copy of the checkout's files, so that nothing is written beside it.
(cd "$KAVELO_ROOT" && git ls-files -co --exclude-standard -z | xargs -0 tar -cf - --) \
    | tar -xf - -C "$work/source"
export CCACHE_DIR=${CCACHE_DIR:-$(ccache -k cache_dir 2>/dev/null || echo "$HOME/.cache/ccache")}
export CCACHE_BASEDIR="$work/source" CCACHE_NOHASHDIR=1
(cd "$work/source" && DEB_BUILD_OPTIONS="nocheck noddebs parallel=$(nproc)" \
    dpkg-buildpackage -b -us -uc >"$work/build.log" 2>&1) \
    || { tail -n 60 "$work/build.log"; echo "package build failed; log: $work/build.log"; exit 1; }
mv "$work"/*.deb "$dist/"

echo "== lintian"
lintian --fail-on error --display-info "$dist"/*.deb | tee "$work/lintian.log"

echo "== the unpacked packages"
root="$work/root"
for deb in "$dist"/*.deb; do
    dpkg-deb -x "$deb" "$root"
done
kavelo_start_xvfb
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
# The installed shell offers itself on no session bus of the user's.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
libdir=$(dirname "$(find "$root/usr/lib" -name libkavelo.so.1 | head -n 1)")
LD_LIBRARY_PATH="$libdir" "$KAVELO_ROOT/tests/install/check_install.sh" "$root/usr" "$work/check" /usr
echo "packages in $dist:"
(cd "$dist" && ls ./*.deb)
