#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, only those missing,
# through sudo when not root. Sourced by run.sh and test.sh.

KAVELO_PACKAGES=(
    cmake ninja-build g++ pkg-config clang libclang-rt-14-dev
    qt6-base-dev qt6-qpa-plugins libgl-dev
    libxcb1-dev libxcb-shape0-dev libxcb-xfixes0-dev libxcb-xtest0-dev
    xvfb xdotool x11-apps x11-utils xcompmgr imagemagick util-linux
    xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils openbox
    fonts-liberation ccache
    scdoc desktop-file-utils appstream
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

# Configures and builds into the folder $1 (extra CMake arguments follow).
kavelo_build() {
    # One cache for every checkout: paths below the checkout do not change the hash.
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$KAVELO_ROOT} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
    local dir=$1
    shift
    cmake -S "$KAVELO_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir"
}

# Starts a private Xvfb and exports its DISPLAY; it ends with this shell.
kavelo_start_xvfb() {
    local fifo
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    KAVELO_XVFB_PID=$!
    local number
    read -r number <"$fifo"
    rm -f "$fifo"
    export DISPLAY=":$number"
    trap 'kill "$KAVELO_XVFB_PID" 2>/dev/null' EXIT
}

# Builds the libFuzzer targets with clang and runs each for $1 seconds on a copy of its corpus and
# regression inputs.
kavelo_fuzz() {
    local seconds=$1
    local dir="$KAVELO_ROOT/build-fuzz"
    local flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
    CC=clang CXX=clang++ cmake -S "$KAVELO_ROOT" -B "$dir" -G Ninja -DKAVELO_FUZZ=ON \
        -DKAVELO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_CXX_FLAGS=$flags -fsanitize=fuzzer-no-link" "-DCMAKE_EXE_LINKER_FLAGS=$flags" \
        >/dev/null
    local targets=(script scriptfile bitmap forwarded)
    cmake --build "$dir" --target "${targets[@]/#/fuzz_}"
    local target
    for target in "${targets[@]}"; do
        local work="$dir/runs/$target"
        rm -rf "$work"
        mkdir -p "$work/corpus"
        cp "$KAVELO_ROOT/tests/fuzz/corpus/$target/"* "$KAVELO_ROOT/tests/fuzz/regressions/$target/"* \
            "$work/corpus/"
        if ! (cd "$work" && "$dir/tests/fuzz/fuzz_$target" -max_total_time="$seconds" \
            -rss_limit_mb=2048 -timeout=10 corpus >log 2>&1); then
            tail -n 40 "$work/log"
            echo "fuzz_$target found a failure; its input is in $work"
            return 1
        fi
        echo "fuzz_$target: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/log"), nothing found"
    done
}
