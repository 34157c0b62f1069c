#!/usr/bin/env bash
# Builds in release mode, runs every benchmark on a private virtual X display (the overlay's also
# under a compositing manager and on a private headless sway) and prints one table: each figure
# beside its reference measured in the same run, and their ratio.
set -euo pipefail
KAVELO_ROOT=$(cd "$(dirname "$0")" && pwd)
source "$KAVELO_ROOT/scripts/setup.sh"

kavelo_install_packages
kavelo_build "$KAVELO_ROOT/build-release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
kavelo_start_xvfb
# The live overlays' benchmark measures the display server's processor time.
export KAVELO_BENCH_SERVER_PID=$KAVELO_XVFB_PID
kavelo_private_session

# Every benchmark prints its figures as lines
#   KAVELO-BENCH <tab> figure <tab> value <tab> unit <tab> reference figure <tab> reference value
# (reference fields "-" when there is none), beside whatever else it reports.
results=$(mktemp)
while IFS= read -r bench; do
    echo "== $(basename "$bench")" >&2
    (cd "$(dirname "$bench")" && "$bench") | tee /dev/stderr | grep '^KAVELO-BENCH' >>"$results" || {
        echo "$(basename "$bench") failed" >&2
        exit 1
    }
done < <(find "$KAVELO_ROOT/build-release/bench" -type f -executable -name 'bench_*' | sort)

# The overlay benchmarks that draw on the display, run again on the other paths below.
on_screen=(overlay live)

# Runs the on-screen benchmarks with the command before them ($2...), adding their figures; $1 says
# where.
run_on_screen() {
    local where=$1 name
    shift
    for name in "${on_screen[@]}"; do
        local bench="$KAVELO_ROOT/build-release/bench/$name/bench_$name"
        echo "== bench_$name $where" >&2
        (cd "$(dirname "$bench")" && "$@" "$bench") | tee /dev/stderr \
            | grep '^KAVELO-BENCH' >>"$results" || {
            echo "bench_$name $where failed" >&2
            exit 1
        }
    done
}

# Again under a compositing manager: elements blended, edges smoothed. Their figures carry
# ", compositing manager" in their names.
xcompmgr >/dev/null 2>&1 &
compositor=$!
sleep 1
run_on_screen "under xcompmgr" env KAVELO_BENCH_COMPOSITOR_PID=$compositor
kill "$compositor" 2>/dev/null || true

# On a Wayland compositor with the layer shell: a private headless sway of the same screen size,
# the library drawing natively. Their figures carry ", Wayland" in their names.
run_on_screen "on a headless sway" env -u DISPLAY -u KAVELO_BENCH_SERVER_PID \
    QT_QPA_PLATFORM=offscreen "$KAVELO_ROOT/tests/support/headlesssway.sh" --output HEADLESS-1:1280x1024+0+0 --

echo
echo "Benchmarks of $(date -u +%Y-%m-%d) on $(nproc) cores, $(free -g | awk '/Mem:/ {print $2}') GiB:"
echo
echo "| figure | value | reference in the same run | reference value | ratio |"
echo "|---|---:|---|---:|---:|"
awk -F'\t' '{
    ratio = ($6 != "-" && $6 + 0 != 0) ? sprintf("%.2f", $3 / $6) : "";
    printf "| %s | %s %s | %s | %s | %s |\n", $2, $3, $4, ($5 == "-" ? "" : $5), ($6 == "-" ? "" : $6), ratio
}' "$results"
rm -f "$results"
