#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, only those missing,
# through sudo when not root; and what the commands share: building, the private X display, the
# run's own session, the sanitizers and fuzzing. Sourced by the commands at the root.
#
# The one list of them, the same on Debian 12 and 13: every name is one both releases have,
# version-less where Debian offers such a name (libclang-rt-dev follows the release's clang).

KAVELO_PACKAGES=(
    cmake ninja-build g++ pkg-config clang libclang-rt-dev
    qt6-base-dev qt6-qpa-plugins libgl-dev
    libxcb1-dev libxcb-shape0-dev libxcb-xfixes0-dev libxcb-xtest0-dev libxcb-randr0-dev
    xvfb xdotool x11-apps x11-utils xcompmgr imagemagick util-linux
    xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils openbox
    fonts-liberation ccache python3
    scdoc desktop-file-utils appstream
    libwayland-dev libwayland-bin wayland-protocols sway grim wtype qt6-wayland
    kwin-wayland plasma-wayland-protocols libgl1-mesa-dri
    mutter xwayland pipewire pipewire-bin wireplumber libpipewire-0.3-dev
    dbus-daemon dbus-bin libglib2.0-bin procps
)

kavelo_install_packages() {
    local missing=()
    local package
    for package in "${KAVELO_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

# Configures and builds into the folder $1: extra CMake arguments follow, then, after "--", the
# targets to build (all of them when none are named).
kavelo_build() {
    # One cache for every checkout: paths below the checkout do not change the hash.
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$KAVELO_ROOT} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
    local dir=$1
    shift
    local arguments=() targets=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        arguments+=("$1")
        shift
    done
    [ $# -gt 0 ] && shift
    targets=("$@")
    cmake -S "$KAVELO_ROOT" -B "$dir" -G Ninja "${arguments[@]}" >/dev/null
    if [ ${#targets[@]} -eq 0 ]; then
        cmake --build "$dir"
    else
        cmake --build "$dir" --target "${targets[@]}"
    fi
}

# Commands that run when this shell ends, in the order they were added, whichever way it ends:
# one trap runs them all.
KAVELO_AT_EXIT=()
kavelo_at_exit() {
    KAVELO_AT_EXIT+=("$1")
    trap kavelo_run_at_exit EXIT
}
kavelo_run_at_exit() {
    local command
    for command in "${KAVELO_AT_EXIT[@]}"; do
        eval "$command" || true
    done
}

# Starts a private Xvfb and exports its DISPLAY; it ends with this shell. Without -noreset the
# server starts over whenever its last client leaves, and a client connecting in that moment is
# refused: one program ending just before the next starts would fail at random.
kavelo_start_xvfb() {
    local fifo
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
    KAVELO_XVFB_PID=$!
    local number
    read -r number <"$fifo"
    rm -f "$fifo"
    export DISPLAY=":$number"
    kavelo_at_exit "kill $KAVELO_XVFB_PID 2>/dev/null"
}

# Gives the programs a run starts (tests, benchmarks, the soak) a session of the run's own, so
# that they meet nothing of the user's: a runtime folder of its own, removed when this shell ends;
# no compositor of the user's (the Wayland tests start their own, everything else draws on the
# private X display); no desktop portal, which Qt 6.8's X11 platform asks for its settings when a
# program starts (without a session bus, the call never answered is left behind at exit, which
# LeakSanitizer reports in every program); and no session bus of the user's, where a shell would
# offer itself beside the user's (what needs a bus starts one of its own: the shell's tests, the
# KDE and GNOME desktops).
kavelo_private_session() {
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
    chmod 700 "$XDG_RUNTIME_DIR"
    kavelo_at_exit "rm -rf $(printf %q "$XDG_RUNTIME_DIR")"
    unset WAYLAND_DISPLAY WAYLAND_SOCKET KAVELO_BACKEND
    export QT_NO_XDG_DESKTOP_PORTAL=1
    export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
}

# The sanitizers. AddressSanitizer and UndefinedBehaviorSanitizer (which ends the program at its
# first report) are built in together, the fuzz targets too; a report ends the program, with its
# stack.
KAVELO_SANITIZE="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
KAVELO_ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
KAVELO_UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Configures and builds as kavelo_build does (the folder $1, then CMake arguments, "--" and
# targets), with AddressSanitizer and UndefinedBehaviorSanitizer.
kavelo_build_asan() {
    local dir=$1 flags="$KAVELO_SANITIZE -fno-omit-frame-pointer"
    shift
    kavelo_build "$dir" "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_EXE_LINKER_FLAGS=$flags" \
        "-DCMAKE_SHARED_LINKER_FLAGS=$flags" "$@"
}

# The same with ThreadSanitizer, the C sources too (the C hosts run threads).
kavelo_build_tsan() {
    local dir=$1 flags="-fsanitize=thread -fno-omit-frame-pointer"
    shift
    kavelo_build "$dir" "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
        "-DCMAKE_EXE_LINKER_FLAGS=$flags" "-DCMAKE_SHARED_LINKER_FLAGS=$flags" "$@"
}

# The suppressions (tests/sanitizers/) in a folder of their own, made once and removed when this
# shell ends. Some tests run a helper as another user (the shell refusing it): every instrumented
# process reads the suppressions, so they are read from a copy anyone may read (the checkout may
# lie in a home folder no other user enters; a sanitizer that cannot read its suppressions ends
# the process).
kavelo_suppressions() {
    [ -n "${KAVELO_SUPPRESSIONS:-}" ] && return 0
    KAVELO_SUPPRESSIONS=$(mktemp -d)
    kavelo_at_exit "rm -rf $(printf %q "$KAVELO_SUPPRESSIONS")"
    cp "$KAVELO_ROOT"/tests/sanitizers/*.supp "$KAVELO_SUPPRESSIONS/"
    chmod 755 "$KAVELO_SUPPRESSIONS"
    chmod 644 "$KAVELO_SUPPRESSIONS"/*.supp
}

# Exports the settings of AddressSanitizer (with the options $1 besides, "name=value:..."),
# LeakSanitizer (third-party libraries' leaks suppressed) and UndefinedBehaviorSanitizer for the
# programs started from here on.
kavelo_sanitizer_options() {
    kavelo_suppressions
    export ASAN_OPTIONS="$KAVELO_ASAN_OPTIONS${1:+:$1}"
    export LSAN_OPTIONS="suppressions=$KAVELO_SUPPRESSIONS/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS=$KAVELO_UBSAN_OPTIONS
}

# Exports ThreadSanitizer's settings: the other libraries' own allocations suppressed, and both
# stacks of a lock-order inversion.
kavelo_race_detector_options() {
    kavelo_suppressions
    export TSAN_OPTIONS="suppressions=$KAVELO_SUPPRESSIONS/tsan.supp:second_deadlock_stack=1"
}

# The fuzz configuration: clang with AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer in
# build-fuzz/, of which only the fuzz targets are built.
KAVELO_FUZZ_TARGETS=(script scriptfile bitmap forwarded)

kavelo_fuzz_build() {
    CC=clang CXX=clang++ kavelo_build "$KAVELO_ROOT/build-fuzz" -DKAVELO_FUZZ=ON \
        -DKAVELO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_CXX_FLAGS=$KAVELO_SANITIZE -fsanitize=fuzzer-no-link" \
        "-DCMAKE_EXE_LINKER_FLAGS=$KAVELO_SANITIZE" -- "${KAVELO_FUZZ_TARGETS[@]/#/fuzz_}"
}

# Runs a fuzz target ($1, then its arguments) in the current folder with the settings every fuzz
# run shares.
#  - AddressSanitizer keeps freed blocks in a quarantine (256 MB by default) and the allocation
#    stack of every block (30 frames by default) in a store that never shrinks; both count towards
#    the resident size that libFuzzer checks against -rss_limit_mb, so a long run could reach the
#    limit on the sanitizer's bookkeeping alone. A 32 MB quarantine and 8 frames keep that small.
#  - -malloc_limit_mb reports any single allocation of 512 MB or more at once and the same way every
#    time (the library itself keeps to 256 MB); -rss_limit_mb is checked once a second, so it only
#    backs that up against many smaller allocations.
#  - No address space randomisation: libFuzzer takes values the code compares with, pointers
#    included, into its dictionary, so addresses that moved from run to run would steer a run with
#    a fixed seed elsewhere. Qt's hash seed is fixed for the same reason.
kavelo_fuzz_run() {
    local program="$KAVELO_ROOT/build-fuzz/tests/fuzz/fuzz_$1"
    shift
    local norandom=()
    setarch -R true 2>/dev/null && norandom=(setarch -R)
    # The store and the interpreter are what is fuzzed: no display, so nothing is drawn.
    env -u DISPLAY QT_HASH_SEED=0 QT_QPA_PLATFORM=offscreen \
        ASAN_OPTIONS="$KAVELO_ASAN_OPTIONS:quarantine_size_mb=32:malloc_context_size=8" \
        UBSAN_OPTIONS="$KAVELO_UBSAN_OPTIONS" \
        "${norandom[@]}" "$program" -rss_limit_mb=2048 -malloc_limit_mb=512 "$@"
}

# Lays out the work folder $2 of target $1 (emptied, unless $3 is "keep") and lists its kept
# inputs, the corpus and the regression inputs, in name order in $2/inputs.
kavelo_fuzz_prepare() {
    local target=$1 work=$2
    [ "${3:-}" = keep ] || rm -rf "$work"
    mkdir -p "$work/corpus"
    find "$KAVELO_ROOT/tests/fuzz/corpus/$target" "$KAVELO_ROOT/tests/fuzz/regressions/$target" \
        -type f 2>/dev/null | LC_ALL=C sort >"$work/inputs"
}

# How many runs each target's fixed fuzzing makes in the test command: about a minute or two each
# on two cores, the slower targets (a file written and read per input) getting fewer.
KAVELO_FUZZ_TARGET_RUNS=(script:100000 scriptfile:20000 bitmap:20000 forwarded:100000)

# The test command's fuzz step, the same on every run of a commit: each target runs every kept
# input once, whole, then fuzzes from them for a fixed number of runs (KAVELO_FUZZ_TARGET_RUNS, or
# $1 for all) from a fixed seed ($2), in one process, with no time limit. Prints one line per
# target with libFuzzer's final counts; fails after the last target if any found a failure.
kavelo_fuzz_fixed() {
    local seed=$2
    kavelo_fuzz_build
    local target found=0
    for target in "${KAVELO_FUZZ_TARGETS[@]}"; do
        local runs=$1 entry
        if [ -z "$runs" ]; then
            for entry in "${KAVELO_FUZZ_TARGET_RUNS[@]}"; do
                [ "${entry%%:*}" = "$target" ] && runs=${entry#*:}
            done
        fi
        local work="$KAVELO_ROOT/build-fuzz/runs/$target"
        kavelo_fuzz_prepare "$target" "$work"
        local inputs
        mapfile -t inputs <"$work/inputs"
        # A timeout this long catches a hang, never a slow machine. libFuzzer's check for leaks
        # after each input runs an input again whenever more blocks were allocated than freed
        # while it ran, which Qt's own threads can cause at any time, and that shifts every later
        # run. The replay of the kept inputs before it and ./fuzz.sh keep that check.
        if (cd "$work" && kavelo_fuzz_run "$target" -timeout=120 "${inputs[@]}" >replay.log 2>&1 \
            && kavelo_fuzz_run "$target" -timeout=120 -seed="$seed" -runs="$runs" -reload=0 \
                -detect_leaks=0 "-seed_inputs=$(paste -sd, "$work/inputs")" corpus >log 2>&1); then
            echo "fuzz_$target: ${#inputs[@]} kept inputs replayed; seed $seed:" \
                "$(grep -o '^#[0-9]*.DONE *cov: [0-9]* ft: [0-9]* corp: [0-9]*/[0-9]*[a-zA-Z]*' \
                    "$work/log" | tr -s ' \t' ' '), nothing found"
        else
            tail -n 40 "$work/replay.log" "$work/log" 2>/dev/null
            echo "fuzz_$target found a failure; its input is in $work"
            found=1
        fi
    done
    return $found
}

# Exploration: each target fuzzes for $1 seconds from a new random seed, growing its corpus in
# build-fuzz/explore/<target>/corpus from run to run. Every finding is left there as a crash-,
# leak-, oom- or timeout- file.
kavelo_fuzz_explore() {
    local seconds=$1
    kavelo_fuzz_build
    local target found=0
    for target in "${KAVELO_FUZZ_TARGETS[@]}"; do
        local work="$KAVELO_ROOT/build-fuzz/explore/$target"
        kavelo_fuzz_prepare "$target" "$work" keep
        local status=0
        (cd "$work" && kavelo_fuzz_run "$target" -timeout=10 -max_total_time="$seconds" \
            "-seed_inputs=$(paste -sd, "$work/inputs")" corpus >log 2>&1) || status=$?
        local seed
        seed=$(grep -o 'Seed: [0-9]*' "$work/log" | cut -d' ' -f2)
        if [ $status -eq 0 ]; then
            echo "fuzz_$target (seed $seed):" \
                "$(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/log"), nothing found"
        else
            tail -n 40 "$work/log"
            echo "fuzz_$target (seed $seed) found a failure:"
            sed -n "s|.*Test unit written to \./|    $work/|p" "$work/log"
            found=1
        fi
    done
    return $found
}
