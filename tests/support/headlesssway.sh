#!/usr/bin/env bash
# Runs a command on a private headless sway: outputs of a fixed size, no bar, no borders, no
# XWayland, drawn in memory (pixman), with no input devices. Sway refuses to run as root, so as
# root it runs as nobody (65534) in a runtime folder that user owns; otherwise as the caller.
#
#   headlesssway.sh [--outputs N] [--output NAME:WxH+X+Y[@SCALE]]... [--line CONFIG]...
#                   -- command [arguments]
#
# Default: one output HEADLESS-1 of 640x480 at 0,0; each --line is added to sway's configuration.
# The command runs with WAYLAND_DISPLAY set to the compositor's socket (a full path), SWAYSOCK to
# its control socket and XDG_RUNTIME_DIR and XDG_CONFIG_HOME to folders of its own. Sway ends with
# the command.
#
# The command may end sway and start it again, as a user's compositor restarts, with
#   "$KAVELO_SWAY_CONTROL" stop    sway ends (its socket goes)
#   "$KAVELO_SWAY_CONTROL" start   sway starts again on the same socket, with the same outputs
# each returning once done; "start" prints the new control socket (SWAYSOCK names the first
# one).
set -euo pipefail

outputs=1
wanted=()
lines=()
work=
# Run as "headlesssway.sh --control FOLDER stop|start" by KAVELO_SWAY_CONTROL.
if [ "${1:-}" = --control ]; then
    work=$2
    action=$3
    # shellcheck source=/dev/null
    source "$work/settings"
fi
while [ -z "$work" ] && [ $# -gt 0 ]; do
    case $1 in
    --outputs) outputs=$2; shift 2 ;;
    --output) wanted+=("$2"); shift 2 ;;
    --line) lines+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) break ;;
    esac
done
[ ${#wanted[@]} -gt 0 ] || wanted=("HEADLESS-1:640x480+0+0")

as=()
[ "$(id -u)" -eq 0 ] && as=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# Starts sway in the background, its process id in $work/sway.pid.
start_sway() {
    "${as[@]}" env -i PATH="$PATH" HOME="$runtime" XDG_RUNTIME_DIR="$runtime" \
        WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        WLR_HEADLESS_OUTPUTS="$outputs" sway -c "$work/config.sway" >>"$work/sway.log" 2>&1 &
    echo $! >"$work/sway.pid"
}

# Ready once its control socket answers with every output active at its configured size.
ready() {
    local socket
    socket=$(find "$runtime" -maxdepth 1 -name "sway-ipc.*.$(cat "$work/sway.pid").sock" \
        -print -quit 2>/dev/null)
    [ -n "$socket" ] || return 1
    SWAYSOCK=$socket
    local active
    active=$(swaymsg -s "$socket" -t get_outputs 2>/dev/null | grep -c '"active": true' || true)
    [ "$active" -ge "$wanted_count" ] && [ -S "$runtime/wayland-1" ]
}

wait_ready() {
    local pid
    pid=$(cat "$work/sway.pid")
    for _ in $(seq 1 300); do
        ready && return 0
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "headlesssway: sway did not start" >&2
            cat "$work/sway.log" >&2
            return 1
        fi
        sleep 0.1
    done
    ready && return 0
    echo "headlesssway: sway did not become ready" >&2
    cat "$work/sway.log" >&2
    return 1
}

if [ -n "$work" ]; then
    case $action in
    stop)
        pid=$(cat "$work/sway.pid")
        kill "$pid" 2>/dev/null || true
        # Ended, or ended and not yet waited for by the shell that started it.
        for _ in $(seq 1 200); do
            [ -e "/proc/$pid" ] || break
            grep -q '^State:[[:space:]]*Z' "/proc/$pid/status" 2>/dev/null && break
            sleep 0.05
        done
        ;;
    start)
        start_sway
        wait_ready
        echo "$SWAYSOCK"
        ;;
    esac
    exit 0
fi

work=$(mktemp -d)
chmod 755 "$work"
cleanup() {
    if [ -f "$work/sway.pid" ]; then
        local pid
        pid=$(cat "$work/sway.pid")
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

runtime="$work/compositor"
wanted_count=${#wanted[@]}
declare -p runtime outputs wanted_count >"$work/settings"
mkdir -p "$runtime" "$work/runtime" "$work/config"
chmod 700 "$runtime" "$work/runtime"
{
    echo "xwayland disable"
    echo "default_border none"
    echo "default_floating_border none"
    echo "gaps inner 0"
    echo "gaps outer 0"
    echo "focus_follows_mouse no"
    for entry in "${wanted[@]}"; do
        name=${entry%%:*}
        rest=${entry#*:}
        scale=1
        case $rest in *@*) scale=${rest#*@}; rest=${rest%@*} ;; esac
        size=${rest%%+*}
        position=${rest#*+}
        echo "output $name mode $size position ${position/+/ } scale $scale"
    done
    for line in "${lines[@]}"; do
        echo "$line"
    done
} >"$work/config.sway"
chmod 644 "$work/config.sway"

[ "$(id -u)" -eq 0 ] && chown 65534:65534 "$runtime"
export SWAYSOCK=
start_sway
wait_ready || exit 1

export WAYLAND_DISPLAY="$runtime/wayland-1" KAVELO_TEST_DESKTOP=sway
printf '#!/bin/sh\nexec "%s" --control "%s" "$@"\n' \
    "$(cd "$(dirname "$0")" && pwd)/$(basename "$0")" "$work" >"$work/control"
chmod 755 "$work/control"
export KAVELO_SWAY_CONTROL="$work/control"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
# No session bus goes with the test compositor: Qt is kept from having one started for it.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
status=0
"$@" || status=$?
if [ $status -ne 0 ] && [ -n "${KAVELO_SWAY_LOG:-}" ]; then
    cat "$work/sway.log" >&2
fi
exit $status
