#!/usr/bin/env bash
# Soaks the library: builds it with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-soak/ (the flags of the test command's build-asan/, only the soak host and what it needs)
# and runs the soak host (tests/soak/) for half the given minutes (default 10) on a private Xvfb
# and half on a private headless sway, then prints one table. Run by hand, like bench.sh; the test
# command never runs it.
#
#   ./soak.sh [minutes]
#
# A run fails on what the host checks (a notification lost or unexpected, a wrong result, no press
# reaching an element, resident memory growing after the warm-up beyond its tolerance), on a
# sanitizer's report (which ends the host with a non-zero code; its standard error is searched for
# one too) or on the desktop failing to start. The command exits non-zero when either run failed;
# the logs stay in build-soak/logs/.
set -euo pipefail
KAVELO_ROOT=$(cd "$(dirname "$0")" && pwd)
source "$KAVELO_ROOT/scripts/setup.sh"

minutes=${1:-10}
if ! [[ $minutes =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [minutes]   (a whole number of minutes, default 10)" >&2
    exit 2
fi
# Each desktop gets half the time, so the whole soak takes about the minutes asked (and the build).
seconds=$((minutes * 30))

kavelo_install_packages

build="$KAVELO_ROOT/build-soak"
kavelo_build_asan "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVELO_BUILD_BENCH=OFF \
    -DBUILD_TESTING=ON -- kavelo_soakhost
soak="$build/tests/soak/kavelo_soakhost"

# The session of the test command; each desktop script gives the host a runtime folder of its own.
kavelo_private_session
# The host's temporary files (a picture, a script file) in a folder that goes whatever way it ends.
files=$(mktemp -d)
kavelo_at_exit "rm -rf $(printf %q "$files")"
# The test command's sanitizer settings, and a quarantine of 32 MB instead of 256 MB: the
# quarantine keeps freed blocks until it is full, and at the default it would still be filling
# long after the warm-up, which the host's memory check would take for growth.
kavelo_sanitizer_options quarantine_size_mb=32

logs="$build/logs"
mkdir -p "$logs"
declare -A status

# Runs the host on one desktop: $1 the desktop's name, then the command that runs it there.
soak_on() {
    local desktop=$1
    shift
    echo "== soak on $desktop, $seconds s"
    local code=0
    "$@" >"$logs/$desktop.out" 2>"$logs/$desktop.err" || code=$?
    grep -v '^KAVELO-SOAK' "$logs/$desktop.out" || true
    local reports
    reports=$(grep -c -E 'ERROR: AddressSanitizer|runtime error:|LeakSanitizer' \
        "$logs/$desktop.err" || true)
    if [ "$code" -ne 0 ] || [ "$reports" -ne 0 ]; then
        if [ "$reports" -ne 0 ]; then
            status[$desktop]="FAILED (exit code $code, a sanitizer report)"
            echo "soak on $desktop failed; the sanitizer's report begins ($logs/$desktop.err):"
            grep -m1 -A30 -E 'ERROR: AddressSanitizer|runtime error:|LeakSanitizer' \
                "$logs/$desktop.err"
        else
            status[$desktop]="FAILED (exit code $code)"
            echo "soak on $desktop failed; the end of its standard error ($logs/$desktop.err):"
            tail -n 40 "$logs/$desktop.err"
        fi
    else
        status[$desktop]=passed
    fi
}

soak_on x11 "$KAVELO_ROOT/tests/support/privatex.sh" -- \
    env TMPDIR="$files" "$soak" --seconds "$seconds" --pointer xtest
# Sway draws through the layer shell; no X display, so the library cannot fall back to one.
soak_on sway env -u DISPLAY "$KAVELO_ROOT/tests/support/headlesssway.sh" \
    --output HEADLESS-1:1280x1024+0+0 -- \
    env TMPDIR="$files" "$soak" --seconds "$seconds" --pointer sway

# One row per desktop from the figures the host printed ("-" where it printed none: a run that
# ended early, or whose desktop did not start).
figure() {
    awk -F'\t' -v name="$2" '$1 == "KAVELO-SOAK" && $2 == name { v = $3 }
        END { print (v == "" ? "-" : v) }' "$logs/$1.out"
}
echo
echo "Soak of $(date -u +%Y-%m-%d) on $(nproc) cores, $minutes min in all:"
echo
echo "| desktop | seconds | elements made | calls | notifications | lost | pointer notifications" \
    "| resident MiB: start | after warm-up | end | growth after warm-up (peaks) | result |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"
failed=0
for desktop in x11 sway; do
    row="| $desktop"
    for name in seconds made calls notifications lost pointer rss-start rss-warm rss-end growth; do
        row+=" | $(figure "$desktop" "$name")"
    done
    echo "$row | ${status[$desktop]} |"
    [ "${status[$desktop]}" = passed ] || failed=1
done
exit $failed
