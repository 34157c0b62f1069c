#!/usr/bin/env bash
# Runs a command on a private headless sway: outputs of a fixed size, no bar, no borders, no
# XWayland, drawn in memory (pixman), with no input devices. Sway refuses to run as root, so as
# root it runs as nobody (65534) in a runtime folder that user owns; otherwise as the caller.
#
#   headlesssway.sh [--outputs N] [--output NAME:WxH+X+Y[@SCALE]]... [--line CONFIG]...
#                   -- command [arguments]
#
# Default: one output HEADLESS-1 of 640x480 at 0,0; each --line is added to sway's configuration. The command runs with WAYLAND_DISPLAY set to
# the compositor's socket (a full path), SWAYSOCK to its control socket and XDG_RUNTIME_DIR and
# XDG_CONFIG_HOME to folders of its own. Sway ends with the command.
set -euo pipefail

outputs=1
wanted=()
lines=()
while [ $# -gt 0 ]; do
    case $1 in
    --outputs) outputs=$2; shift 2 ;;
    --output) wanted+=("$2"); shift 2 ;;
    --line) lines+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) break ;;
    esac
done
[ ${#wanted[@]} -gt 0 ] || wanted=("HEADLESS-1:640x480+0+0")

work=$(mktemp -d)
chmod 755 "$work"
compositor=
cleanup() {
    if [ -n "$compositor" ]; then
        kill "$compositor" 2>/dev/null || true
        wait "$compositor" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

runtime="$work/compositor"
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

as=()
if [ "$(id -u)" -eq 0 ]; then
    chown 65534:65534 "$runtime"
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
"${as[@]}" env -i PATH="$PATH" HOME="$runtime" XDG_RUNTIME_DIR="$runtime" \
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_HEADLESS_OUTPUTS="$outputs" sway -c "$work/config.sway" >"$work/sway.log" 2>&1 &
compositor=$!

# Ready once its control socket answers with every output active at its configured size.
export SWAYSOCK=
ready() {
    local socket
    socket=$(find "$runtime" -maxdepth 1 -name 'sway-ipc.*.sock' -print -quit 2>/dev/null)
    [ -n "$socket" ] || return 1
    SWAYSOCK=$socket
    local active
    active=$(swaymsg -s "$socket" -t get_outputs 2>/dev/null | grep -c '"active": true' || true)
    [ "$active" -ge "${#wanted[@]}" ] && [ -S "$runtime/wayland-1" ]
}
for _ in $(seq 1 300); do
    ready && break
    if ! kill -0 "$compositor" 2>/dev/null; then
        echo "headlesssway: sway did not start" >&2
        cat "$work/sway.log" >&2
        exit 1
    fi
    sleep 0.1
done
if ! ready; then
    echo "headlesssway: sway did not become ready" >&2
    cat "$work/sway.log" >&2
    exit 1
fi

export WAYLAND_DISPLAY="$runtime/wayland-1" KAVELO_TEST_DESKTOP=sway
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
# No session bus goes with the test compositor: Qt is kept from having one started for it.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
status=0
"$@" || status=$?
if [ $status -ne 0 ] && [ -n "${KAVELO_SWAY_LOG:-}" ]; then
    cat "$work/sway.log" >&2
fi
exit $status
