#!/usr/bin/env bash
# Runs a command on a private X server (Xorg with the dummy video driver) whose desktop has two
# monitors: a 1024 x 768 one at the desktop's top-left and, right of it and 200 pixels lower, the
# primary one of 1280 x 800. The command learns the outputs' names from KAVELO_TEST_PRIMARY_OUTPUT
# and KAVELO_TEST_SIDE_OUTPUT; it gets its own runtime folder. The server ends with the command.
set -euo pipefail

work=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/conf.d" "$work/runtime"
chmod 700 "$work/runtime"
cat >"$work/xorg.conf" <<'CONF'
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 65536
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes "1280x800"
    EndSubSection
EndSection
CONF

mkfifo "$work/displayfd"
Xorg -displayfd 3 -config "$work/xorg.conf" -configdir "$work/conf.d" -logfile "$work/Xorg.log" \
    -nolisten tcp -noreset -novtswitch -keeptty 3>"$work/displayfd" >"$work/Xorg.out" 2>&1 &
server=$!
number=
if ! read -r -t 30 number <"$work/displayfd" || [ -z "$number" ]; then
    echo "twomonitors: the X server did not start" >&2
    cat "$work/Xorg.out" >&2
    exit 1
fi
export DISPLAY=":$number"
export XDG_RUNTIME_DIR="$work/runtime"
export KAVELO_TEST_PRIMARY_OUTPUT=DUMMY0 KAVELO_TEST_SIDE_OUTPUT=DUMMY1 KAVELO_TEST_DESKTOP=xorg
xrandr --addmode DUMMY1 1024x768
xrandr --fb 2304x1000 \
    --output DUMMY1 --mode 1024x768 --pos 0x0 \
    --output DUMMY0 --mode 1280x800 --pos 1024x200 --primary
"$@"
