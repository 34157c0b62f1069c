#!/usr/bin/env bash
# Screenshots of the kit from real runs, made on private displays only: a private Xvfb managed by
# openbox (tests/support/windowmanager.sh) and a private headless sway
# (tests/support/headlesssway.sh); the caller's own display is never used. On each, the on-screen
# tests' screenshot program (tests/onscreen/screenshots.cpp) lays a plain coloured window beneath;
# the script shell starts and draws the lines a second start forwards to it; then the
# demonstration program draws four batches of random elements and its test script, its buttons
# pressed with the keyboard. Each step checks in the desktop's frame that the elements it drew are
# on the screen, above the windows, in their colours.
#
#   scripts/screenshots.sh [--check] [--only x11|wayland] [--build DIR] [--keep DIR] [OUTDIR]
#
# Writes shell-x11.png, demo-x11.png, shell-wayland.png and demo-wayland.png into OUTDIR
# (default docs/images). --check draws and checks the same and writes no pictures (the test
# command runs it so). --only draws on one of the two displays. The programs come from the build
# folder DIR (default build/, made by ./run.sh or ./test.sh), the test helpers included. --keep
# leaves the last frames taken in a folder when a check fails.
set -euo pipefail
KAVELO_ROOT=$(cd "$(dirname "$0")/.." && pwd)

fail() {
    echo "screenshots: $*" >&2
    exit 1
}

check=0
only=
keep=
build="$KAVELO_ROOT/build"
out="$KAVELO_ROOT/docs/images"
while [ $# -gt 0 ]; do
    case $1 in
    --check) check=1; shift ;;
    --only) only=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*)
        echo "usage: $0 [--check] [--only x11|wayland] [--build DIR] [--keep DIR] [OUTDIR]" >&2
        exit 2
        ;;
    *) out=$1; shift ;;
    esac
done
case $only in
"") desktops=(x11 wayland) ;;
x11 | wayland) desktops=("$only") ;;
*) echo "$0: --only x11 or --only wayland" >&2; exit 2 ;;
esac
build=$(cd "$build" 2>/dev/null && pwd) || fail "no build folder $build: build first (./run.sh)"
for program in shell/KaveloSDKShell demo/KaveloDemo demo/ruler.bmp \
    tests/onscreen/onscreen_beneath tests/onscreen/onscreen_screenshots; do
    [ -e "$build/$program" ] || fail "no $build/$program: build first (./run.sh)"
done
shots=("$build/tests/onscreen/onscreen_screenshots")
options=()
if [ $check -eq 0 ]; then
    mkdir -p "$out"
    options+=(--out "$(cd "$out" && pwd)")
fi
[ -z "$keep" ] || options+=(--keep "$(mkdir -p "$keep" && cd "$keep" && pwd)")

# Nothing of the caller's session reaches the programs: each display script starts a display of
# its own and names it, with a runtime folder of its own; no session bus, no desktop portal.
unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET SWAYSOCK KAVELO_BACKEND XDG_SESSION_TYPE \
    QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR
export QT_NO_XDG_DESKTOP_PORTAL=1 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
support="$KAVELO_ROOT/tests/support"
for desktop in "${desktops[@]}"; do
    if [ "$desktop" = x11 ]; then
        QT_QPA_PLATFORM=xcb "$support/windowmanager.sh" "${shots[@]}" x11 "${options[@]}"
    else
        # The shell and the demo float over the window beneath, which fills the output.
        KAVELO_SWAY_LOG=1 "$support/headlesssway.sh" \
            --output HEADLESS-1:1280x1024+0+0 \
            --line 'for_window [title="^Kavelo Script$"] floating enable' \
            --line 'for_window [title="^Kavelo SDK-Demo$"] floating enable' \
            -- env QT_QPA_PLATFORM=wayland "${shots[@]}" wayland "${options[@]}"
    fi
done
