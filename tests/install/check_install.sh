#!/usr/bin/env bash
# Checks an installed kit under the prefix $1: its layout, the library's SONAME and exports, a C
# program built with pkg-config and a C++ program built with find_package(Kavelo) against it,
# the installed shell taking a forwarded line, the installed demo starting, and the desktop
# entries and metainfo validating. Needs an X display (DISPLAY) and a work folder $2 of its own;
# $3 is the prefix the kit was built for, when it was unpacked elsewhere (default: $1).
# The loader must find the library: through the programs' run path for a local prefix, through
# LD_LIBRARY_PATH for an unpacked /usr one.
set -euo pipefail
prefix=$(cd "$1" && pwd)
work=$2
target=${3:-$prefix}
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Whether the display still answers, from here and from a namespace like the shell's: tells a
# display that went away from a shell that could not reach it.
display_state() {
    echo "display $DISPLAY: $(xdpyinfo >/dev/null 2>&1 && echo answers || echo "does not answer"), \
from a network namespace: $(unshare -rn xdpyinfo >/dev/null 2>&1 && echo answers || echo "does not answer")" >&2
    ls -la /tmp/.X11-unix >&2 || true
}

# ---- layout
library=$(find "$prefix/lib" -name libkavelo.so.1 | head -n 1)
[ -n "$library" ] || fail "no libkavelo.so.1 under $prefix/lib"
libdir=$(dirname "$library")
for file in bin/KaveloSDKShell bin/KaveloDemo include/kavelo/uKavelo.h \
    share/kavelo/ruler.bmp share/kavelo/TestScriptCommandFile.txt share/kavelo/Kavelo.script \
    share/applications/org.kavelo.KaveloSDKShell.desktop \
    share/applications/org.kavelo.KaveloDemo.desktop \
    share/metainfo/org.kavelo.KaveloSDKShell.metainfo.xml \
    share/metainfo/org.kavelo.KaveloDemo.metainfo.xml \
    share/icons/hicolor/scalable/apps/org.kavelo.Kavelo.svg \
    share/man/man1/KaveloSDKShell.1 share/man/man1/KaveloDemo.1 share/man/man3/kavelo.3 \
    share/man/man7/kavelo-script.7 share/dbus-1/interfaces/org.kavelo.KaveloSDKShell.xml \
    share/bash-completion/completions/KaveloSDKShell; do
    # Debian's packages compress the manual pages.
    [ -f "$prefix/$file" ] || [ -f "$prefix/$file.gz" ] || fail "missing $file"
done
for file in libkavelo.so kavelo/KaveloSDKShellWindow.so pkgconfig/kavelo.pc \
    cmake/Kavelo/KaveloConfig.cmake cmake/Kavelo/KaveloConfigVersion.cmake; do
    [ -e "$libdir/$file" ] || fail "missing ${libdir#$prefix/}/$file"
done
[ "$(readlink "$libdir/libkavelo.so")" = libkavelo.so.1 ] || fail "libkavelo.so links elsewhere"
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libkavelo.so.1 ] || fail "SONAME is '$soname'"
others=$(nm -D --defined-only "$library" | awk '{ print $NF }' | grep -v '^Kavelo_' || true)
[ -z "$others" ] || fail "exported beside the Kavelo_ functions: $others"
[ "$(nm -D --defined-only "$library" | grep -c ' T Kavelo_')" -eq 14 ] \
    || fail "not the fourteen Kavelo_ functions exported"
if readelf -d "$prefix/bin/KaveloSDKShell" | grep -E 'NEEDED.*(Qt|kavelo)'; then
    fail "the forwarding start links Qt or the library"
fi

# ---- a C program through pkg-config
export PKG_CONFIG_PATH="$libdir/pkgconfig"
[ "$(pkg-config --modversion kavelo)" = 1.0 ] || fail "pkg-config version"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -o "$work/c_program" "$here/c_program.c" \
    $(pkg-config --cflags --libs kavelo) -Wl,-rpath,"$libdir"
"$work/c_program" || fail "the C program"
echo "ok: C program through pkg-config"

# ---- a C++ program through find_package(Kavelo)
cmake -S "$here/consumer" -B "$work/consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_RPATH="$libdir" >"$work/consumer.log" 2>&1 \
    || { cat "$work/consumer.log"; fail "configuring the C++ program"; }
cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 \
    || { cat "$work/consumer.log"; fail "building the C++ program"; }
QT_QPA_PLATFORM=xcb "$work/consumer/consumer" || fail "the C++ program"
echo "ok: C++ program through find_package(Kavelo)"

# ---- the Python module, which finds the library installed beside it
module=$(find "$prefix/lib" -path '*/python3/dist-packages/kavelo/__init__.py' | head -n 1)
[ -n "$module" ] || fail "no Python module kavelo"
python_out=$(cd "$work" && env -u KAVELO_LIBRARY PYTHONPATH="$(dirname "$(dirname "$module")")" \
    PYTHONDONTWRITEBYTECODE=1 python3 -c \
    'import kavelo, os; print(os.path.realpath(kavelo.library_path), kavelo.line(0, 0, 5, 5, 255))' \
    2>/dev/null) || fail "the Python module"
[ "$python_out" = "$(realpath "$library") 0" ] || fail "the Python module: $python_out"
echo "ok: Python module"

# ---- the installed shell, in a network namespace of its own so that its single-instance socket
# meets no shell the user runs
unshare -rn true 2>/dev/null || fail "no network namespace for the shell (unshare -rn)"
XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb unshare -rn bash -s "$prefix" "$work" \
    <<'SHELL' || { display_state; fail "the installed shell"; }
set -euo pipefail
prefix=$1
work=$2
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
# Only a window on screen is a shell that listens; the pixels come from the X server.
pixel() {
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | head -n 1
}
"$prefix/bin/KaveloSDKShell" >"$work/shell.log" 2>&1 &
shell=$!
trap 'kill "$shell" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^Kavelo Script$' >/dev/null 2>&1 && break
    kill -0 "$shell" 2>/dev/null || { cat "$work/shell.log"; exit 1; }
    sleep 0.1
done
xdotool search --onlyvisible --name '^Kavelo Script$' >/dev/null || { echo "no shell window"; exit 1; }
# A forwarding start prints the library's answer: the id, which later lines may name.
id=$("$prefix/bin/KaveloSDKShell" RECTANGLE 20 20 120 120 255)
[ "$id" -ge 0 ] || { echo "no id for the rectangle: '$id'"; exit 1; }
"$prefix/bin/KaveloSDKShell" OPERATION OVERLAYELEMENT_OPERATION_ISFILLED "$id" TRUE 0 0
for _ in $(seq 50); do
    [ "$(pixel 70 70)" = '#FF0000' ] && exit 0
    sleep 0.1
done
echo "the forwarded rectangle is not on the screen: pixel $(pixel 70 70)"
exit 1
SHELL
echo "ok: the installed shell ran forwarded lines"

# ---- the shell's command line completes in bash
words=$(bash -c 'source "$1"; COMP_WORDS=(KaveloSDKShell OPERATION OVERLAYELEMENT_OPERATION_SETV)
    COMP_CWORD=2; _KaveloSDKShell; echo "${COMPREPLY[*]}"' - \
    "$prefix/share/bash-completion/completions/KaveloSDKShell")
[ "$words" = OVERLAYELEMENT_OPERATION_SETVISIBLE ] || fail "the completion offers '$words'"
echo "ok: the completion"

# ---- the installed demo, started where its desktop entry starts it
(cd "$prefix/share/kavelo" && QT_QPA_PLATFORM=xcb exec "$prefix/bin/KaveloDemo") \
    >"$work/demo.log" 2>&1 &
demo=$!
shown=
for _ in $(seq 100); do
    if xdotool search --onlyvisible --name '^Kavelo SDK-Demo$' >/dev/null 2>&1; then
        shown=1
        break
    fi
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.1
done
kill "$demo" 2>/dev/null || true
wait "$demo" 2>/dev/null || true
[ -n "$shown" ] || { cat "$work/demo.log"; fail "the installed demo showed no window"; }
echo "ok: the installed demo started"

# ---- desktop entries and metainfo
for entry in "$prefix"/share/applications/org.kavelo.*.desktop; do
    desktop-file-validate "$entry" || fail "$entry"
    grep -q "^Exec=$target/bin/" "$entry" || fail "$entry does not start the installed program"
done
grep -q "^Path=$target/share/kavelo$" "$prefix/share/applications/org.kavelo.KaveloDemo.desktop" \
    || fail "the demo's entry does not start it beside its sample files"
appstreamcli validate --no-net "$prefix"/share/metainfo/org.kavelo.*.metainfo.xml \
    || fail "metainfo"
echo "ok: desktop entries and metainfo"
