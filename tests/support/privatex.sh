#!/usr/bin/env bash
# Runs a command on a private virtual X server (Xvfb, one 1280 x 1024 screen), with the
# compositing manager xcompmgr when asked. The command gets DISPLAY, its own runtime folder and
# KAVELO_TEST_DESKTOP (xvfb or xcompmgr); the server ends with the command.
#
#   privatex.sh [--compositor] -- command [arguments]
set -euo pipefail

compositor=0
while [ $# -gt 0 ]; do
    case $1 in
    --compositor) compositor=1; shift ;;
    --) shift; break ;;
    *) break ;;
    esac
done

work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/display"
# Without -noreset the server starts over whenever its last client leaves.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r number <"$work/display"
export DISPLAY=":$number"
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" KAVELO_TEST_DESKTOP=xvfb
unset WAYLAND_DISPLAY WAYLAND_SOCKET

if [ $compositor -eq 1 ]; then
    xcompmgr >"$work/xcompmgr.log" 2>&1 &
    pids+=($!)
    KAVELO_TEST_DESKTOP=xcompmgr
    # The library follows the manager's arrival; the wait only spares the tests a full repaint.
    sleep 0.3
    if ! kill -0 "${pids[1]}" 2>/dev/null; then
        echo "privatex: xcompmgr did not start" >&2
        cat "$work/xcompmgr.log" >&2
        exit 1
    fi
fi

status=0
"$@" || status=$?
exit $status
