#!/usr/bin/env bash
# Screenshots of the kit from real runs, made on private displays only: a private Xvfb managed by
# openbox (tests/support/windowmanager.sh) and a private headless sway
# (tests/support/headlesssway.sh); the caller's own display is never used. On each, a plain
# coloured window lies beneath; the script shell starts and draws the lines a second start
# forwards to it; then the demonstration program draws four batches of random elements and its
# test script, its buttons pressed with the keyboard. Each step checks in a grabbed frame that
# the elements it drew are on the screen, above the windows, in their colours.
#
#   scripts/screenshots.sh [--check] [--only x11|wayland] [--build DIR] [--keep DIR] [OUTDIR]
#
# Writes shell-x11.png, demo-x11.png, shell-wayland.png and demo-wayland.png into OUTDIR
# (default docs/images). --check draws and checks the same and writes no pictures (the test
# command runs it so). --only draws on one of the two displays. The programs come from the build
# folder DIR (default build/, made by ./run.sh or ./test.sh), the test helpers included. --keep
# leaves the frames grabbed (PPM) in a folder when a check fails.
set -euo pipefail
KAVELO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
self="$KAVELO_ROOT/scripts/screenshots.sh"

# The screen, the colour of the window beneath, and the scene the shell draws (colours are
# COLORREF values: red in the low byte).
WIDTH=1280
HEIGHT=1024
BENEATH=2E4A62
ORANGE=36095        # #FF8C00
GREEN=5294080       # #00C850
RED=1973990         # #E61E1E
YELLOW=56575        # #FFDC00
BLUE=16748574       # #1E90FF
WHITE=16777215

fail() {
    echo "screenshots: $*" >&2
    # The frames grabbed so far, for a look at what the check saw.
    if [ -n "${KAVELO_SHOTS_KEEP:-}" ] && [ -n "${work:-}" ]; then
        mkdir -p "$KAVELO_SHOTS_KEEP"
        cp "$work"/*.ppm "$KAVELO_SHOTS_KEEP/" 2>/dev/null || true
        echo "screenshots: the frames grabbed are in $KAVELO_SHOTS_KEEP" >&2
    fi
    exit 1
}

# ---- on a private display: run by this script itself through the display's start script
if [ "${1:-}" = --on ]; then
    desktop=$2
    build=$KAVELO_SHOTS_BUILD
    out=$KAVELO_SHOTS_OUT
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
    shell="$build/shell/KaveloSDKShell"
    demo="$build/demo/KaveloDemo"
    beneath="$build/tests/onscreen/onscreen_beneath"
    if [ "$desktop" = x11 ]; then
        export QT_QPA_PLATFORM=xcb
    else
        export QT_QPA_PLATFORM=wayland
    fi

    # Pixels of grabbed frames (binary PPM), and windows of sway's tree.
    cat >"$work/frames.py" <<'PYTHON'
import json, sys

def load(name):
    data = open(name, 'rb').read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b'#':
            at = data.index(b'\n', at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b'P6' or fields[3] != b'255':
        sys.exit('not an 8-bit binary PPM: ' + name)
    return int(fields[1]), int(fields[2]), data[at + 1:]

def rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))

def near(a, b, tolerance):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))

command, args = sys.argv[1], sys.argv[2:]
if command == 'pixel':          # FILE X Y: the pixel as RRGGBB
    w, h, p = load(args[0])
    i = (int(args[2]) * w + int(args[1])) * 3
    print('%02X%02X%02X' % tuple(p[i:i + 3]))
elif command == 'count':        # FILE X Y W H RRGGBB TOLERANCE: pixels of that colour
    w, h, p = load(args[0])
    x0, y0, cw, ch = map(int, args[1:5])
    colour, tolerance = rgb(args[5]), int(args[6])
    n = 0
    for y in range(y0, y0 + ch):
        for x in range(x0, x0 + cw):
            i = (y * w + x) * 3
            n += near(p[i:i + 3], colour, tolerance)
    print(n)
elif command == 'changed':      # A B X Y W H LIMIT: pixels that differ between two frames
    w, h, a = load(args[0])     # outside the rectangle given, counted up to LIMIT
    _, _, b = load(args[1])
    x0, y0, sw, sh, limit = map(int, args[2:7])
    n = 0
    for y in range(h):
        if n >= limit:
            break
        row = slice(y * w * 3, (y + 1) * w * 3)
        if a[row] == b[row]:
            continue
        for x in range(w):
            if y0 <= y < y0 + sh and x0 <= x < x0 + sw:
                continue
            i = (y * w + x) * 3
            n += a[i:i + 3] != b[i:i + 3]
    print(n)
elif command == 'window':       # TITLE, sway's tree on standard input: X Y W H of its content
    def walk(node):
        if node.get('name') == args[0] and node.get('pid'):
            r, c = node['rect'], node['window_rect']
            return '%d %d %d %d' % (r['x'] + c['x'], r['y'] + c['y'], c['width'], c['height'])
        for child in node.get('nodes', []) + node.get('floating_nodes', []):
            found = walk(child)
            if found:
                return found
        return None
    found = walk(json.load(sys.stdin))
    if not found:
        sys.exit(1)
    print(found)
PYTHON
    frames() { python3 "$work/frames.py" "$@"; }

    grab() {
        if [ "$desktop" = x11 ]; then
            import -window root -depth 8 "ppm:$1"
        else
            grim -t ppm "$1"
        fi
    }

    # Waits up to $1 seconds for a command to succeed.
    within() {
        local seconds=$1
        shift
        local end=$((SECONDS + seconds))
        until "$@"; do
            [ $SECONDS -lt $end ] || return 1
            sleep 0.2
        done
    }

    # The content of the program's window titled $1, as "X Y W H" on the screen.
    window_of() {
        if [ "$desktop" = x11 ]; then
            local id
            id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | awk 'NR == 1')
            [ -n "$id" ] || return 1
            xwininfo -id "$id" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ \
                { y = $NF } /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
        else
            swaymsg -t get_tree 2>/dev/null | frames window "$1"
        fi
    }
    shown() { window_of "$1" >/dev/null; }

    # Checks that frame $1 shows colour $4 (RRGGBB) at $2, $3, within a few levels (edges are
    # smoothed on Wayland, colours pass through the compositor).
    colour_at() {
        local found
        found=$(frames pixel "$1" "$2" "$3")
        python3 -c "import sys; a, b = sys.argv[1:]; sys.exit(any(abs(int(a[i:i+2], 16) \
- int(b[i:i+2], 16)) > 6 for i in (0, 2, 4)))" "$found" "$4" && return 0
        echo "    at $2,$3: #$found, not #$4" >>"$work/misses"
        return 1
    }

    # Writes the rectangle $2 (W H X Y) of frame $1, scaled to $3 percent, as $out/$4: a PNG of 256
    # colours at most, which keeps the pictures small.
    picture() {
        [ -n "$out" ] || return 0
        local magick=(convert)
        command -v magick >/dev/null && magick=(magick)
        read -r w h x y <<<"$2"
        "${magick[@]}" "$1" -crop "${w}x${h}+${x}+${y}" +repage -resize "$3%" \
            +dither -colors 256 -strip "png8:$out/$4"
        echo "wrote $out/$4 ($(stat -c %s "$out/$4") bytes)"
    }

    # ---- the window beneath: one plain colour over the whole screen
    "$beneath" "$BENEATH" "0,0,$WIDTH,$HEIGHT" >"$work/beneath.out" 2>"$work/beneath.err" &
    pids+=($!)
    within 30 grep -q '^shown$' "$work/beneath.out" \
        || { cat "$work/beneath.err" >&2; fail "$desktop: the window beneath did not show"; }
    beneath_shown() {
        grab "$work/empty.ppm"
        : >"$work/misses"
        colour_at "$work/empty.ppm" 640 512 "$BENEATH" \
            && colour_at "$work/empty.ppm" 60 60 "$BENEATH"
    }
    within 10 beneath_shown \
        || { cat "$work/misses" >&2; fail "$desktop: the window beneath is not on the screen"; }

    # ---- the shell, and lines forwarded to it by further starts
    "$shell" >"$work/shell.log" 2>&1 &
    shell_pid=$!
    pids+=("$shell_pid")
    within 30 shown "Kavelo Script" \
        || { cat "$work/shell.log" >&2; fail "$desktop: the shell showed no window"; }
    # Forwarded from the demo's folder, so that the bitmap's file name, relative to the start that
    # forwards it, shows no folder of the machine in the shell's window.
    while read -r line; do
        read -ra words <<<"$line"
        (cd "$build/demo" && "$shell" "${words[@]}") \
            || fail "$desktop: the running shell did not run: $line"
    done <<SCENE
RECTANGLE 140 190 420 410 $ORANGE
OPERATION OVERLAYELEMENT_OPERATION_ISFILLED PREVIOUSCREATEDELEMENT TRUE 0 0
ELLIPSE 840 170 1140 410 $GREEN
OPERATION OVERLAYELEMENT_OPERATION_SETLINEWIDTH PREVIOUSCREATEDELEMENT 6 0 0
RECTANGLE 540 130 760 300 $BLUE
OPERATION OVERLAYELEMENT_OPERATION_ISFILLED PREVIOUSCREATEDELEMENT TRUE 0 0
OPERATION OVERLAYELEMENT_OPERATION_SETTRANSPARENT PREVIOUSCREATEDELEMENT 40 0 0
LINE 120 870 1160 630 $RED
OPERATION OVERLAYELEMENT_OPERATION_SETLINEWIDTH PREVIOUSCREATEDELEMENT 8 0 0
POLYLINE 7 160 560 260 480 360 560 460 480 560 560 660 480 760 560 $YELLOW
OPERATION OVERLAYELEMENT_OPERATION_SETLINEWIDTH PREVIOUSCREATEDELEMENT 4 0 0
TEXT 150 900 ''Drawn above every window'' ''Liberation Sans'' 44 1 0 $WHITE
POINT 880 560 1 $WHITE
POINT 920 560 2 $WHITE
POINT 960 560 1 $WHITE
BITMAPBYFILENAME 760 700 ''ruler.bmp'' 16711935
SCENE
    # On X11 the shell minimises itself after each forwarded line; the window manager brings it
    # back (sway has no minimised windows), and shows it moving there.
    if [ "$desktop" = x11 ]; then
        id=$(xdotool search --name '^Kavelo Script$' | awk 'NR == 1')
        timeout 10 xdotool windowactivate --sync "$id" || fail "x11: the shell did not come back"
    fi
    settled() {
        local first
        first=$(window_of "Kavelo Script") || return 1
        sleep 0.3
        [ "$(window_of "Kavelo Script")" = "$first" ] || return 1
        read -r sx sy _ <<<"$first"
    }
    within 10 settled || fail "$desktop: the shell's window did not settle"
    # Inside the shell's window the overlay's pixels show: the orange rectangle covers its top-left.
    [ "$sx" -lt 400 ] && [ "$sy" -lt 390 ] || fail "$desktop: the shell's window lies at $sx,$sy"
    shell_drawn() {
        grab "$work/shell.ppm"
        : >"$work/misses"
        colour_at "$work/shell.ppm" 200 250 FF8C00 \
            && colour_at "$work/shell.ppm" $(((sx + 420) / 2)) $(((sy + 410) / 2)) FF8C00 \
            && colour_at "$work/shell.ppm" 840 290 00C850 \
            && colour_at "$work/shell.ppm" 640 750 E61E1E \
            && colour_at "$work/shell.ppm" 210 520 FFDC00 \
            && colour_at "$work/shell.ppm" 60 60 "$BENEATH" \
            && [ "$(frames count "$work/shell.ppm" 150 880 700 100 FFFFFF 6)" -gt 500 ]
    }
    within 20 shell_drawn || {
        cat "$work/misses" >&2
        echo "white text pixels: $(frames count "$work/shell.ppm" 150 880 700 100 FFFFFF 6)" >&2
        fail "$desktop: the shell's elements are not on the screen"
    }
    echo "ok: $desktop: the shell drew the forwarded lines, above its window and the one beneath"
    picture "$work/shell.ppm" "1120 860 80 120" 70 "shell-$desktop.png"
    kill "$shell_pid"
    wait "$shell_pid" 2>/dev/null || true
    # The shell's overlay goes with it.
    shell_gone() {
        grab "$work/gone.ppm"
        colour_at "$work/gone.ppm" 200 250 "$BENEATH"
    }
    within 20 shell_gone || fail "$desktop: the shell's elements stayed after it ended"

    # ---- the demo: batches of random elements from its buttons, then its test script
    # On sway a keyboard of wtype's is there before the demo starts and stays, so that the demo
    # knows the seat's keyboard before a key comes (a keyboard made for each key would come and
    # go unheard).
    if [ "$desktop" = wayland ]; then
        wtype -s 3600000 &
        pids+=($!)
    fi
    (cd "$build/demo" && exec "$demo") >"$work/demo.log" 2>&1 &
    pids+=($!)
    within 30 shown "Kavelo SDK-Demo" \
        || { cat "$work/demo.log" >&2; fail "$desktop: the demo showed no window"; }
    sleep 1
    read -r dx dy dw dh < <(window_of "Kavelo SDK-Demo") || fail "$desktop: the demo's window went"
    # Keys, in xdotool's names (Tab, space): XTest on X11, a virtual keyboard (wtype) on sway.
    keys() {
        if [ "$desktop" = x11 ]; then
            xdotool key "$@"
        else
            local key arguments=()
            for key in "$@"; do
                arguments+=(-k "$key")
            done
            wtype "${arguments[@]}"
        fi
    }
    script_drawn() {
        grab "$work/after.ppm"
        # Its filled yellow rectangle, 100, 110 to 200, 220, under none of its other elements.
        [ "$(frames count "$work/after.ppm" 105 115 90 100 FFFF00 6)" -gt 8500 ]
    }
    batch_drawn() {
        grab "$work/after.ppm"
        [ "$(frames changed "$work/before.ppm" "$work/after.ppm" \
            $((dx - 8)) $((dy - 40)) $((dw + 16)) $((dh + 48)) 1000)" -gt 200 ]
    }
    # The buttons are pressed with the keyboard, not clicked: elements drawn over the buttons
    # would take the clicks there (on Wayland, in a screen full of elements, the pixels beside
    # them too). The window starts with the focus on its first button, "10 point objects"; Tab
    # goes along the panel's tab order, past the disabled track bar.
    for step in "1 rectangles" "1 texts" "2 lines" "4 ellipses"; do
        read -r steps kind <<<"$step"
        grab "$work/before.ppm"
        # shellcheck disable=SC2046
        keys $(for _ in $(seq "$steps"); do echo Tab; done) space
        within 10 batch_drawn || fail "$desktop: the demo's button for $kind drew nothing"
    done
    # "test script", last: its yellow rectangle lies above everything then.
    keys Tab space
    within 10 script_drawn || {
        echo "yellow pixels: $(frames count "$work/after.ppm" 105 115 90 100 FFFF00 6) of 9000" >&2
        fail "$desktop: the demo's test script is not on the screen"
    }
    echo "ok: $desktop: the demo drew four batches of random elements and its test script"
    grab "$work/demo.ppm"
    picture "$work/demo.ppm" "$WIDTH $HEIGHT 0 0" 60 "demo-$desktop.png"
    exit 0
fi

# ---- the caller's side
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
    tests/onscreen/onscreen_beneath; do
    [ -e "$build/$program" ] || fail "no $build/$program: build first (./run.sh)"
done
if [ $check -eq 1 ]; then
    out=
else
    mkdir -p "$out"
    out=$(cd "$out" && pwd)
fi
[ -z "$keep" ] || keep=$(mkdir -p "$keep" && cd "$keep" && pwd)
export KAVELO_SHOTS_BUILD=$build KAVELO_SHOTS_OUT=$out KAVELO_SHOTS_KEEP=$keep

# Nothing of the caller's session reaches the programs: each display script starts a display of
# its own and names it, with a runtime folder of its own; no session bus, no desktop portal.
unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET SWAYSOCK KAVELO_BACKEND XDG_SESSION_TYPE \
    QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR
export QT_NO_XDG_DESKTOP_PORTAL=1 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
support="$KAVELO_ROOT/tests/support"
for desktop in "${desktops[@]}"; do
    if [ "$desktop" = x11 ]; then
        "$support/windowmanager.sh" "$self" --on x11
    else
        # The shell and the demo float over the window beneath, which fills the output.
        KAVELO_SWAY_LOG=1 "$support/headlesssway.sh" \
            --output "HEADLESS-1:${WIDTH}x${HEIGHT}+0+0" \
            --line 'for_window [title="^Kavelo Script$"] floating enable' \
            --line 'for_window [title="^Kavelo SDK-Demo$"] floating enable' \
            -- "$self" --on wayland
    fi
done
