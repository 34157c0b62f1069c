#!/usr/bin/env bash
# Runs a command on a private Xvfb (1280 x 1024) managed by openbox, with its own configuration
# and runtime folders, and KAVELO_TEST_DESKTOP=openbox (the on-screen tests' driver). The server and
# the window manager end with the command.
set -euo pipefail

work=$(mktemp -d)
server=
manager=
cleanup() {
    [ -n "$manager" ] && kill "$manager" 2>/dev/null && wait "$manager" 2>/dev/null
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/displayfd" >"$work/Xvfb.out" 2>&1 &
server=$!
number=
if ! read -r -t 30 number <"$work/displayfd" || [ -z "$number" ]; then
    echo "windowmanager: the X server did not start" >&2
    cat "$work/Xvfb.out" >&2
    exit 1
fi
export DISPLAY=":$number"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" KAVELO_TEST_DESKTOP=openbox
# No session bus goes with the test display: Qt is kept from having one started for it.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent

# A window manager that could not connect at its first try (a loaded machine) is started again.
managed() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
for _ in 1 2 3; do
    openbox --sm-disable >>"$work/openbox.out" 2>&1 &
    manager=$!
    for _ in $(seq 1 100); do
        managed && break
        kill -0 "$manager" 2>/dev/null || break
        sleep 0.1
    done
    managed && break
    kill "$manager" 2>/dev/null || true
    wait "$manager" 2>/dev/null || true
    manager=
done
if ! managed; then
    echo "windowmanager: openbox did not start" >&2
    cat "$work/openbox.out" "$work/Xvfb.out" >&2
    exit 1
fi
"$@"
