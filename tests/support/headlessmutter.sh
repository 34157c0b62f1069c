#!/usr/bin/env bash
# Runs a command on a private headless mutter (GNOME's compositor): virtual monitors of a fixed
# size drawn in memory, Xwayland started by mutter, no animations, default settings (kept in
# memory, never the user's), on a session bus, runtime folder and PipeWire of its own. The
# command drives the desktop through mutter's D-Bus services: RemoteDesktop for the pointer,
# ScreenCast (over PipeWire) for the frames, DisplayConfig for the layout.
#
#   headlessmutter.sh [--monitor WxH]... -- command [arguments]
#
# Default: one monitor of 1280x1024; each --monitor adds one (mutter lays them out itself, left
# to right in the order given, the first primary). The command runs with WAYLAND_DISPLAY,
# DISPLAY and XAUTHORITY naming mutter's Wayland socket and Xwayland, XDG_RUNTIME_DIR and
# DBUS_SESSION_BUS_ADDRESS the private runtime folder and bus, XDG_CONFIG_HOME a folder of its
# own and KAVELO_TEST_DESKTOP=mutter. Everything started here ends with the command, whose
# status is returned; when KAVELO_DESKTOP_LOG is set and the command fails, the logs are printed.
#
# Mutter, PipeWire and the bus run as the caller, root included (mutter accepts root); as root the
# whole run has a /tmp/.X11-unix of its own (ownx11sockets.sh).
set -euo pipefail
source "$(dirname "$0")/privatebus.sh"
source "$(dirname "$0")/ownx11sockets.sh"
kavelo_own_x11_sockets "$@"

monitors=()
while [ $# -gt 0 ]; do
    case $1 in
    --monitor) monitors+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) break ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: headlessmutter.sh [--monitor WxH]... -- command [arguments]" >&2; exit 2; }
[ ${#monitors[@]} -gt 0 ] || monitors=(1280x1024)
for monitor in "${monitors[@]}"; do
    [[ $monitor =~ ^[0-9]+x[0-9]+(@[0-9.]+)?$ ]] || { echo "headlessmutter: bad monitor '$monitor'" >&2; exit 2; }
done

x11dir=/tmp/.X11-unix
writable() { [ "$(( 0$(stat -c %a "$x11dir") & 01022 ))" -eq $(( 01022 )) ]; }
if [ -d "$x11dir" ] && ! writable; then
    echo "headlessmutter: mutter needs $x11dir writable by all (mode 1777)" >&2
    exit 1
fi

work=$(mktemp -d)
chmod 755 "$work"
runtime="$work/runtime"
mkdir -p "$runtime" "$work/home" "$work/config" "$work/data" "$work/state" "$work/cache" "$work/client"
chmod 700 "$runtime"
log="$work/mutter.log"
pids=()
bus=
cleanup() {
    local pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    [ -z "$bus" ] || kill "$bus" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

showlogs() {
    local file
    for file in "$work"/*.log; do
        echo "--- $(basename "$file")" >&2
        cat "$file" >&2
    done
}

# A bus of our own (privatebus.sh).
kavelo_private_bus_config "$runtime/bus" "$work/bus.conf"
address=$(dbus-daemon --config-file="$work/bus.conf" --fork --print-address=1 --print-pid=3 \
    3>"$work/bus.pid" 2>"$work/bus.log")
bus=$(cat "$work/bus.pid")

# PipeWire only carries the frames: the session manager links streams, and touches no device.
# WirePlumber 0.4 reads Lua files, 0.5 its own format.
if wireplumber --version 2>/dev/null | grep -q 'libwireplumber 0\.4'; then
    mkdir -p "$work/config/wireplumber/main.lua.d" "$work/config/wireplumber/bluetooth.lua.d"
    cat >"$work/config/wireplumber/main.lua.d/51-kavelo-no-devices.lua" <<EOF
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
EOF
    cat >"$work/config/wireplumber/bluetooth.lua.d/51-kavelo-no-devices.lua" <<EOF
bluez_monitor.enabled = false
EOF
else
    mkdir -p "$work/config/wireplumber/wireplumber.conf.d"
    cat >"$work/config/wireplumber/wireplumber.conf.d/51-kavelo-no-devices.conf" <<EOF
wireplumber.profiles = {
  main = {
    monitor.alsa = disabled
    monitor.alsa-midi = disabled
    monitor.v4l2 = disabled
    monitor.libcamera = disabled
    monitor.bluez = disabled
  }
}
EOF
fi

# The daemons see only this run: its own folders, its own bus, no system bus.
daemon=(env -i PATH="$PATH" HOME="$work/home" LANG=C.UTF-8 XDG_RUNTIME_DIR="$runtime"
    XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
    XDG_CACHE_HOME="$work/cache" DBUS_SESSION_BUS_ADDRESS="$address"
    DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent)
"${daemon[@]}" pipewire >"$work/pipewire.log" 2>&1 &
pids+=($!)
# The session manager gives up at once when PipeWire does not answer yet.
for _ in $(seq 1 100); do
    [ -S "$runtime/pipewire-0" ] && break
    kill -0 "${pids[0]}" 2>/dev/null || break
    sleep 0.1
done
"${daemon[@]}" wireplumber >"$work/wireplumber.log" 2>&1 &
pids+=($!)

virtual=()
for monitor in "${monitors[@]}"; do
    virtual+=(--virtual-monitor "$monitor")
done
display=kavelo-mutter
"${daemon[@]}" GSETTINGS_BACKEND=memory MUTTER_DEBUG_DISABLE_ANIMATIONS=1 \
    mutter --headless --wayland "${virtual[@]}" --wayland-display "$display" >"$log" 2>&1 &
pids+=($!)

# Ready once the Wayland socket is there, Xwayland answers and mutter's services are on the bus.
names=(org.gnome.Mutter.DisplayConfig org.gnome.Mutter.RemoteDesktop org.gnome.Mutter.ScreenCast
    org.gnome.Mutter.IdleMonitor)
xdisplay=
xauthority=
ready() {
    [ -S "$runtime/$display" ] || return 1
    [ -S "$runtime/pipewire-0" ] || return 1
    if [ -z "$xdisplay" ]; then
        xdisplay=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$log" | head -n 1)
        [ -n "$xdisplay" ] || return 1
    fi
    if [ -z "$xauthority" ]; then
        xauthority=$(find "$runtime" -maxdepth 1 -name '.mutter-Xwaylandauth.*' -print -quit)
        [ -n "$xauthority" ] || return 1
    fi
    DISPLAY=$xdisplay XAUTHORITY=$xauthority xdpyinfo >/dev/null 2>&1 || return 1
    local owned name
    owned=$(DBUS_SESSION_BUS_ADDRESS=$address dbus-send --session --print-reply \
        --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.ListNames 2>/dev/null) || return 1
    for name in "${names[@]}"; do
        grep -q "\"$name\"" <<<"$owned" || return 1
    done
}
for _ in $(seq 1 300); do
    ready && break
    for pid in "${pids[@]}"; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "headlessmutter: a daemon ended before the desktop was ready" >&2
            showlogs
            exit 1
        fi
    done
    sleep 0.1
done
if ! ready; then
    echo "headlessmutter: mutter did not become ready" >&2
    showlogs
    exit 1
fi

export WAYLAND_DISPLAY="$display" DISPLAY="$xdisplay" XAUTHORITY="$xauthority"
export XDG_RUNTIME_DIR="$runtime" DBUS_SESSION_BUS_ADDRESS="$address"
export XDG_CONFIG_HOME="$work/client" KAVELO_TEST_DESKTOP=mutter
unset KAVELO_MUTTER_NAMESPACE
status=0
"$@" || status=$?
if [ $status -ne 0 ] && [ -n "${KAVELO_DESKTOP_LOG:-}" ]; then
    showlogs
fi
exit $status
