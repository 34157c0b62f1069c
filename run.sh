#!/usr/bin/env bash
# Builds and starts the script shell; "./run.sh demo" starts the demonstration program instead.
# Without a display, the program runs on a virtual X display (Xvfb).
set -euo pipefail
KAVELO_ROOT=$(cd "$(dirname "$0")" && pwd)
source "$KAVELO_ROOT/scripts/setup.sh"

program=shell
case "${1:-}" in
    "" | shell) ;;
    demo) program=demo ;;
    *) echo "usage: $0 [shell|demo]" >&2; exit 2 ;;
esac

kavelo_install_packages
# The library and the programs only: the tests are built by test.sh.
kavelo_build "$KAVELO_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -- \
    kavelo KaveloSDKShell KaveloSDKShellWindow KaveloDemo

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    kavelo_start_xvfb
    echo "No display: running on the virtual display $DISPLAY."
    echo "  Look at it:     DISPLAY=$DISPLAY import -window root screen.png"
fi
shell="$KAVELO_ROOT/build/shell/KaveloSDKShell"
# A second start reaches the shell of the display it names.
echo "  Send it a line: DISPLAY=$DISPLAY $shell POINT 50 50 1 255   (a second start on the same display forwards its arguments)"

if [ "$program" = demo ]; then
    # The demo finds its sample files (ruler.bmp and the scripts) in its working directory.
    cd "$KAVELO_ROOT/build/demo"
    ./KaveloDemo
else
    "$shell"
fi
