#!/usr/bin/env bash
# Runs a command on a private headless KWin (KDE Plasma's compositor) with Xwayland: virtual
# outputs side by side, composited in memory with OpenGL (Mesa's software renderer, or on KWin 6 a
# DRM render node; without one KWin 6 composites with QPainter and takes no screenshots), no lock
# screen, no global shortcuts, no animations, no screen edges, on a session bus of its own.
#
#   headlesskwin.sh [--outputs N] [--scale S] [--size WxH] -- command [arguments]
#
# Default: one output of 1280x1024 at scale 1. Each output is WxH logical pixels (W*S x H*S device
# pixels), the first, the primary one, at 0,0 and the others in a row to its right. The command
# runs with WAYLAND_DISPLAY set to the compositor's socket (a full path), DISPLAY to its Xwayland
# (XAUTHORITY too when Xwayland has one, else unset), DBUS_SESSION_BUS_ADDRESS to the bus KWin is
# on, XDG_RUNTIME_DIR and XDG_CONFIG_HOME to folders of its own, KAVELO_TEST_DESKTOP=kwin,
# KAVELO_TEST_KWIN_VERSION to KWin's version (such as 6.3.6; empty when the package tells none)
# and, where KWin takes no screenshots (below), KAVELO_TEST_NO_FRAMES saying why
# (KAVELO_KWIN_SOFTWARE=1 makes it so). Any client of that bus may take screenshots
# (org.kde.KWin.ScreenShot2) and any Wayland client may use KWin's fake input. KWin ends with the
# command, whose status this returns; with KAVELO_DESKTOP_LOG set, a failed command is followed by
# KWin's log.
#
# KWin runs as the caller, root included. The packaged kwin_wayland carries a file capability
# (cap_sys_resource+ep), which the kernel refuses to execute for a process whose bounding set
# lacks it, as in many containers; a plain copy runs instead, named kwin_wayland still, for KWin
# picks its own Qt platform plugin by the program's name.
set -euo pipefail
source "$(dirname "$0")/privatebus.sh"
source "$(dirname "$0")/ownx11sockets.sh"
kavelo_own_x11_sockets "$@"

outputs=1
scale=1
size=1280x1024
while [ $# -gt 0 ]; do
    case $1 in
    --outputs) outputs=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
    esac
done
if [ $# -eq 0 ] || ! [[ $size =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] \
    || ! [[ $outputs =~ ^[1-9][0-9]*$ ]] || ! [[ $scale =~ ^[0-9]+(\.[0-9]+)?$ ]]; then
    echo "usage: headlesskwin.sh [--outputs N] [--scale S] [--size WxH] -- command [arguments]" >&2
    exit 2
fi

kwin=$(command -v kwin_wayland || true)
if [ -z "$kwin" ]; then
    echo "headlesskwin: kwin_wayland is not installed (package kwin-wayland)" >&2
    exit 1
fi
# KWin 6 composites with OpenGL only on a DRM render node (5.27 takes Mesa's software renderer
# without one). Without one it composites in software with QPainter (KWIN_COMPOSE=Q), where it
# offers no screenshots: the pointer, touch, outputs and windows beneath work as ever, but nothing
# shown can be read. The command is then told why in KAVELO_TEST_NO_FRAMES, and its cases that
# read frames are skipped with that reason.
kwin_version=$(dpkg-query -W -f '${Version}' kwin-wayland 2>/dev/null || true)
# KWin's own version, without Debian's epoch and revision.
kwin_version=${kwin_version#*:}
kwin_version=${kwin_version%%-*}
noframes=
compose=()
if [ "${kwin_version%%.*}" -ge 6 ] 2>/dev/null && ! compgen -G '/dev/dri/renderD*' >/dev/null; then
    noframes="KWin $kwin_version composites in software without a DRM render node and takes no screenshots then"
elif [ -n "${KAVELO_KWIN_SOFTWARE:-}" ]; then
    # Tries that path where OpenGL is there: any KWin takes no screenshots composited so.
    noframes="KWin composites in software (KAVELO_KWIN_SOFTWARE) and takes no screenshots then"
fi
[ -z "$noframes" ] || compose=(KWIN_COMPOSE=Q)
work=$(mktemp -d -t headlesskwin.XXXXXX)
bus=
compositor=
cleanup() {
    # KWin ends its Xwayland and removes its X socket and lock on the way out; one that does not
    # end in time is killed with its children.
    if [ -n "$compositor" ] && kill -0 "$compositor" 2>/dev/null; then
        local children
        children=$(pgrep -P "$compositor" 2>/dev/null || true)
        kill "$compositor" 2>/dev/null || true
        for _ in $(seq 1 50); do
            kill -0 "$compositor" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$compositor" 2>/dev/null; then
            # shellcheck disable=SC2086
            kill -9 "$compositor" $children 2>/dev/null || true
        fi
    fi
    [ -z "$compositor" ] || wait "$compositor" 2>/dev/null || true
    if [ -n "$bus" ]; then
        kill "$bus" 2>/dev/null || true
        wait "$bus" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
# Should this script be killed outright, the bus and KWin (and with it Xwayland) end too.
orphaned=(setpriv --pdeathsig TERM)

runtime="$work/compositor"
mkdir -p "$runtime" "$work/runtime" "$work/config" "$work/home" "$work/kwinconfig" \
    "$work/data" "$work/cache" "$work/bin"
chmod 700 "$work" "$runtime" "$work/runtime"

cp "$kwin" "$work/bin/kwin_wayland"

# A bus of this compositor's alone (privatebus.sh).
kavelo_private_bus_config "$work/bus" "$work/bus.conf"
"${orphaned[@]}" dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile \
    >"$work/bus.log" 2>&1 &
bus=$!
address="unix:path=$work/bus"

# KWin's settings: no animation, so that a window shows at once in its final place and look (on
# a software renderer KWin runs no animated effect anyway); no screen edge, which the pointer
# would trip in the corners and along the edges; no edge barrier between outputs (KWin 6), which
# holds the pointer at an output's edge for its first 100 pixels towards the next and keeps a
# jump there on the output it leaves; no focus stealing prevention, so that a test's new window
# comes to the front.
cat >"$work/kwinconfig/kdeglobals" <<'CONF'
[KDE]
AnimationDurationFactor=0
CONF
cat >"$work/kwinconfig/kwinrc" <<'CONF'
[ElectricBorders]
Top=None
Bottom=None
Left=None
Right=None
TopLeft=None
TopRight=None
BottomLeft=None
BottomRight=None

[EdgeBarrier]
EdgeBarrier=0
CornerBarrier=false

[TouchEdges]
Top=None
Bottom=None
Left=None
Right=None

[Effect-overview]
BorderActivate=9

[Effect-windowview]
BorderActivate=9
BorderActivateAll=9

[Windows]
FocusStealingPreventionLevel=0
ElectricBorderMaximize=false
ElectricBorderTiling=false

[Plugins]
blurEnabled=false
contrastEnabled=false
kwin4_effect_dialogparentEnabled=false
kwin4_effect_fadeEnabled=false
kwin4_effect_fadingpopupsEnabled=false
kwin4_effect_frozenappEnabled=false
kwin4_effect_fullscreenEnabled=false
kwin4_effect_loginEnabled=false
kwin4_effect_logoutEnabled=false
kwin4_effect_maximizeEnabled=false
kwin4_effect_morphingpopupsEnabled=false
kwin4_effect_scaleEnabled=false
kwin4_effect_squashEnabled=false
kwin4_effect_translucencyEnabled=false
kwin4_effect_windowapertureEnabled=false
screenedgeEnabled=false
slidingpopupsEnabled=false
startupfeedbackEnabled=false
CONF

# KWin starts the programs named after its options once Xwayland runs, in the environment it
# gives its clients: this one tells the X display and authority KWin chose.
cat >"$work/bin/announce" <<SCRIPT
#!/bin/sh
printf 'DISPLAY=%s\nXAUTHORITY=%s\n' "\${DISPLAY:-}" "\${XAUTHORITY:-}" >"$work/x11.new"
mv "$work/x11.new" "$work/x11"
SCRIPT
chmod 755 "$work/bin/announce"

# KWin sets its own Qt platform; the permission checks it would make of screenshot and fake input
# clients (a desktop file naming the interfaces) are turned off.
"${orphaned[@]}" env -i PATH="$PATH" HOME="$work/home" LANG=C.UTF-8 \
    XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$work/kwinconfig" XDG_DATA_HOME="$work/data" \
    XDG_CACHE_HOME="$work/cache" DBUS_SESSION_BUS_ADDRESS="$address" \
    KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 "${compose[@]}" \
    "$work/bin/kwin_wayland" --virtual --width "${size%x*}" --height "${size#*x}" \
    --output-count "$outputs" --scale "$scale" --socket wayland-0 \
    --no-lockscreen --no-global-shortcuts --no-kactivities --xwayland \
    "$work/bin/announce" >"$work/kwin.log" 2>&1 &
compositor=$!

# Ready once the Wayland socket is there, Xwayland answers and the screenshot interface is on the
# bus (KWin offers it only when it composites with OpenGL); composited in software, once KWin
# has its name on the bus.
display=
xauthority=
ready() {
    [ -S "$runtime/wayland-0" ] && [ -f "$work/x11" ] || return 1
    display=$(sed -n 's/^DISPLAY=//p' "$work/x11")
    xauthority=$(sed -n 's/^XAUTHORITY=//p' "$work/x11")
    [ -n "$display" ] || return 1
    DISPLAY=$display XAUTHORITY=$xauthority xdpyinfo >/dev/null 2>&1 || return 1
    if [ -n "$noframes" ]; then
        DBUS_SESSION_BUS_ADDRESS=$address dbus-send --session --print-reply \
            --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
            string:org.kde.KWin 2>/dev/null | grep -q 'boolean true'
        return
    fi
    DBUS_SESSION_BUS_ADDRESS=$address dbus-send --session --print-reply --dest=org.kde.KWin \
        /org/kde/KWin/ScreenShot2 org.freedesktop.DBus.Introspectable.Introspect 2>/dev/null \
        | grep -q CaptureArea
}
started=
deadline=$((SECONDS + 30))
while [ $SECONDS -lt $deadline ]; do
    if ready; then
        started=1
        break
    fi
    if ! kill -0 "$compositor" 2>/dev/null || ! kill -0 "$bus" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if [ -z "$started" ]; then
    echo "headlesskwin: KWin did not become ready" >&2
    cat "$work/bus.log" "$work/kwin.log" >&2
    exit 1
fi

export WAYLAND_DISPLAY="$runtime/wayland-0" DISPLAY="$display"
if [ -n "$xauthority" ]; then
    export XAUTHORITY="$xauthority"
else
    unset XAUTHORITY
fi
export DBUS_SESSION_BUS_ADDRESS="$address"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" KAVELO_TEST_DESKTOP=kwin
export KAVELO_TEST_KWIN_VERSION="$kwin_version"
if [ -n "$noframes" ]; then
    export KAVELO_TEST_NO_FRAMES="$noframes"
else
    unset KAVELO_TEST_NO_FRAMES
fi
status=0
"$@" || status=$?
if [ $status -ne 0 ] && [ -n "${KAVELO_DESKTOP_LOG:-}" ]; then
    cat "$work/kwin.log" >&2
fi
exit $status
