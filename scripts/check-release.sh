#!/usr/bin/env bash
# Tries the kit on a clean system of one Debian release (bookworm, trixie, ...), as a new user of
# that release would: makes the system with mmdebstrap in a folder of its own, runs the README's
# test command there on a clean clone of this checkout's HEAD, builds the Debian packages there,
# installs them with apt-get into a second clean system of the same release and tries what they
# installed (the shell taking a forwarded line, the demo, a C and a C++ program built against the
# kit, the Python module). Prints one line per step with its time; removes the systems it made and
# leaves each step's log and the packages.
#
#   scripts/check-release.sh RELEASE [FOLDER]
#
# Runs as root (mmdebstrap, mount namespaces); the systems are made under FOLDER (default: a new
# folder in /var/tmp), with each step's log. KAVELO_KEEP=1 keeps them for a look afterwards.
# KAVELO_RELEASE_SKIP="test_command ..." leaves out the steps named (by their functions below),
# for a check of the packages alone; the run then does not count as the release's check.
# KAVELO_RELEASE_TESTS="CTEST ARGUMENTS" runs, instead of the test command, the ctest entries they
# select (such as "-L ^kwin") in a build made as the test command makes its first, once the
# packages scripts/setup.sh lists are installed; the package steps are left out, and the run does
# not count as the release's check either.
# KAVELO_RELEASE_CCACHE=DIR lends the build system a compiler cache (DIR, kept for the next run of
# the same release): the compilers are the release's own either way, only repeated compiles are
# saved.
# Never run by the test command: it downloads a whole release and takes about an hour.
set -euo pipefail

usage() {
    echo "usage: $0 RELEASE [FOLDER]   (RELEASE: a Debian release name, such as bookworm or trixie)" >&2
    exit 2
}
[ $# -ge 1 ] && [ $# -le 2 ] || usage
release=$1
[[ $release =~ ^[a-z]+$ ]] || usage
[ "$(id -u)" -eq 0 ] || { echo "$0: runs as root (mmdebstrap and mount namespaces)" >&2; exit 2; }
command -v mmdebstrap >/dev/null || {
    echo "$0: needs mmdebstrap (apt-get install mmdebstrap)" >&2
    exit 2
}

KAVELO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
mirror=${KAVELO_MIRROR:-http://deb.debian.org/debian}
security=${KAVELO_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
base=${2:-$(mktemp -d /var/tmp/kavelo-release.XXXXXX)}
mkdir -p "$base"
base=$(cd "$base" && pwd)
build_system="$base/$release-build"
install_system="$base/$release-install"

# The systems go; the steps' logs and the packages stay in FOLDER.
cleanup() {
    [ "${KAVELO_KEEP:-0}" = 1 ] && { echo "kept: $base"; return; }
    rm -rf "$build_system" "$install_system"
    echo "logs: $base"
}
trap cleanup EXIT

# Runs a command ($2...) as root inside the system $1: in mount and process namespaces of its own
# with /proc, /sys, /dev, a fresh /tmp and /run, and the system as the root of its mount
# namespace (pivot_root, not chroot: in a chroot the kernel refuses user namespaces, which the
# tests use for a network namespace). Every process it started ends with it.
in_system() {
    local root=$1
    shift
    cp -L /etc/resolv.conf "$root/etc/resolv.conf"
    unshare --mount --pid --fork --propagation private -- bash -euc '
        root=$1
        shift
        mount --bind "$root" "$root"
        if [ -n "${KAVELO_RELEASE_CCACHE:-}" ] && [ -d "$root/root/kavelo" ]; then
            mkdir -p "$KAVELO_RELEASE_CCACHE" "$root/root/.cache/ccache"
            mount --bind "$KAVELO_RELEASE_CCACHE" "$root/root/.cache/ccache"
        fi
        mount -t proc proc "$root/proc"
        mount --rbind /sys "$root/sys"
        mount --rbind /dev "$root/dev"
        mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
        mount -t tmpfs -o mode=755 tmpfs "$root/run"
        mkdir -p "$root/.old-root"
        cd "$root"
        pivot_root . .old-root
        # The release may have no umount (mount is not part of a minimal system): perl, which
        # every system has, makes the call, umount2 with MNT_DETACH.
        case $(uname -m) in x86_64) umount2=166 ;; aarch64) umount2=39 ;; *) exit 3 ;; esac
        perl -e "my \$path = \"/.old-root\"; syscall($umount2, \$path, 2) == 0 or die \"umount: \$!\n\""
        rmdir /.old-root
        exec chroot / /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
    ' in-system "$root" "$@"
}

# Makes a clean system of the release in $1 (apt, and whatever $2 lists besides).
make_system() {
    local include=ca-certificates${2:+,$2}
    local suites=("deb $mirror $release main" "deb $mirror $release-updates main"
        "deb $security $release-security main")
    mmdebstrap --variant=apt --include="$include" "$release" "$1" "${suites[@]}"
}

failed=0
# Runs one step: its name $1, then the command; prints "ok" or "FAILED" with its time and, on a
# failure, the end of its log. After a failed step, only the cleanup runs.
step() {
    local name=$1
    shift
    local log="$base/$(echo "$name" | tr -c 'a-zA-Z0-9\n' '-').log"
    if [ $failed -eq 1 ]; then
        printf '%-58s skipped\n' "$release: $name"
        return 0
    fi
    if [[ " ${KAVELO_RELEASE_SKIP:-} " == *" $1 "* ]]; then
        printf '%-58s skipped (KAVELO_RELEASE_SKIP)\n' "$release: $name"
        return 0
    fi
    local start=$SECONDS status
    # In a subshell of its own, where a failing command ends the step (not so in a list).
    set +e
    (
        set -e
        "$@"
    ) >"$log" 2>&1
    status=$?
    set -e
    local took=$((SECONDS - start))
    if [ $status -eq 0 ]; then
        printf '%-58s ok      %dm%02ds\n' "$release: $name" $((took / 60)) $((took % 60))
    else
        printf '%-58s FAILED  %dm%02ds (exit %d)\n' "$release: $name" $((took / 60)) \
            $((took % 60)) $status
        tail -n 40 "$log" | sed 's/^/    /'
        echo "    log: $log"
        failed=1
    fi
}

# ---- the build system: the README's test command on a clean clone, then the packages
clone() {
    git clone -q --no-hardlinks "$KAVELO_ROOT" "$build_system/root/kavelo"
    git -C "$build_system/root/kavelo" log -1 --format='commit %H %s'
}
test_command() {
    # The README's test command, as it stands there.
    local command
    command=$(sed -n '/^```sh/,/^```/p' "$build_system/root/kavelo/README.md" \
        | grep -m1 -o '^\./test\.sh')
    [ -n "$command" ] || { echo "no test command in the README"; return 1; }
    in_system "$build_system" bash -c "cd /root/kavelo && $command"
}
# Some entries alone: the packages, the build, and ctest with the arguments given (one word each).
test_entries() {
    local arguments
    read -ra arguments <<<"$KAVELO_RELEASE_TESTS"
    in_system "$build_system" bash -euc '
        cd /root/kavelo
        KAVELO_ROOT=$PWD
        source scripts/setup.sh
        kavelo_install_packages
        dpkg-query -W -f "\${Package} \${Version}\n" kwin-wayland sway mutter xwayland qt6-base-dev
        export CMAKE_BUILD_PARALLEL_LEVEL=$1
        shift
        kavelo_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
        cd build
        ctest --output-on-failure --timeout 300 -V "$@"' test-entries \
        "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${arguments[@]}"
}
packages() {
    in_system "$build_system" bash -c 'cd /root/kavelo && ./package.sh'
    mkdir -p "$base/dist"
    cp "$build_system"/root/kavelo/dist/*.deb "$base/dist/"
    cp "$build_system"/root/kavelo/dist/work/lintian.log "$base/lintian.log"
    ls "$base/dist"
}
# Lintian's report of the packages: no error and no warning.
lintian_report() {
    cat "$base/lintian.log"
    local errors warnings
    errors=$(grep -c '^E: ' "$base/lintian.log" || true)
    warnings=$(grep -c '^W: ' "$base/lintian.log" || true)
    echo "lintian: $errors errors, $warnings warnings, $(grep -c '^[IN]: ' "$base/lintian.log" || true) notes"
    [ "$errors" -eq 0 ] && [ "$warnings" -eq 0 ]
}

# ---- the install system: the packages alone, then what the check needs
install_packages() {
    mkdir -p "$install_system/root/dist"
    cp "$base"/dist/*.deb "$install_system/root/dist/"
    in_system "$install_system" bash -euc '
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends ./root/dist/*.deb
        dpkg-query -W -f "\${Package} \${Version}\n" "kavelo-tools" "libkavelo1" "libkavelo-dev" \
            "python3-kavelo"'
}
# The installed shell on a bare X server, before any test tool is installed: nothing but the
# packages' own dependencies and the server can have brought the platform plugin and a font. A
# second start hands its line to the first once that one listens (its socket in /proc/net/unix);
# before that it would become a shell itself.
bare_shell() {
    cat >"$install_system/root/bare-shell.sh" <<'SCRIPT'
set -euo pipefail
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends xvfb
export XDG_RUNTIME_DIR=$(mktemp -d) QT_QPA_PLATFORM=xcb DISPLAY=:7
Xvfb :7 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
for _ in $(seq 100); do [ -e /tmp/.X11-unix/X7 ] && break; sleep 0.1; done
KaveloSDKShell >/tmp/shell.log 2>&1 &
shell=$!
listening=
for _ in $(seq 100); do
    if grep -q "@TSDKShellForm/Kavelo Script/$(id -u)/" /proc/net/unix; then
        listening=1
        break
    fi
    kill -0 $shell || break
    sleep 0.1
done
[ -n "$listening" ] || { echo "the shell does not listen"; cat /tmp/shell.log; exit 1; }
timeout 20 KaveloSDKShell RECTANGLE 20 20 120 120 255
timeout 20 KaveloSDKShell TEXT 20 140 "''Ready''" "''Arial''" 16 0 0 255
sleep 1
kill -0 $shell || { echo "the shell ended"; cat /tmp/shell.log; exit 1; }
kill $shell
wait $shell || true
echo "the shell said:"
cat /tmp/shell.log
if grep -Ei "plugin|font|cannot|could not|error" /tmp/shell.log; then
    echo "the shell complained"
    exit 1
fi
echo "fonts: $(fc-list | wc -l), sans-serif is $(fc-match sans-serif)"
SCRIPT
    in_system "$install_system" bash /root/bare-shell.sh
}
installed_kit() {
    cp -r "$KAVELO_ROOT/tests/install" "$install_system/root/install-check"
    in_system "$install_system" bash -euc '
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
            cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev xvfb xdotool imagemagick \
            x11-utils desktop-file-utils appstream util-linux
        Xvfb :7 -screen 0 1280x1024x24 -nolisten tcp &
        export DISPLAY=:7 XDG_RUNTIME_DIR=$(mktemp -d)
        for _ in $(seq 50); do [ -e /tmp/.X11-unix/X7 ] && break; sleep 0.1; done
        /root/install-check/check_install.sh /usr /tmp/check'
}

echo "release check of $release in $base"
step "a clean system (mmdebstrap)" make_system "$build_system" git
step "a clean clone of $(git -C "$KAVELO_ROOT" rev-parse --short HEAD)" clone
if [ -n "${KAVELO_RELEASE_TESTS:-}" ]; then
    # The entries alone: none of the steps after them.
    KAVELO_RELEASE_SKIP+=" test_command packages lintian_report make_system install_packages"
    KAVELO_RELEASE_SKIP+=" bare_shell installed_kit"
    step "the entries of ctest $KAVELO_RELEASE_TESTS" test_entries
fi
step "the README's test command" test_command
step "the Debian packages (./package.sh)" packages
step "lintian: no error, no warning" lintian_report
step "a second clean system" make_system "$install_system"
step "apt-get install ./dist/*.deb" install_packages
step "the installed shell on a bare X server" bare_shell
step "the installed kit: shell, demo, C, C++, Python" installed_kit
if [ $failed -eq 0 ] && [ -n "${KAVELO_RELEASE_SKIP:-}" ]; then
    echo "$release: every step run passed (left out: $KAVELO_RELEASE_SKIP)"
elif [ $failed -eq 0 ]; then
    echo "$release: every step passed"
else
    echo "$release: a step failed"
fi
exit $failed
