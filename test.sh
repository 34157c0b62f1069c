#!/usr/bin/env bash
# Builds everything and runs every test: the headless ones on Qt's offscreen platform, the
# on-screen ones on a private virtual X display; then the whole suite again built with
# AddressSanitizer and UndefinedBehaviorSanitizer; then the tests that run threads together built
# with ThreadSanitizer; then each fuzz target over its kept inputs and
# for a fixed number of runs from a fixed seed (KAVELO_FUZZ_RUNS for every target, KAVELO_FUZZ_SEED,
# default 1), so that a commit gives the same result every time.
set -euo pipefail
KAVELO_ROOT=$(cd "$(dirname "$0")" && pwd)
source "$KAVELO_ROOT/scripts/setup.sh"

kavelo_install_packages
kavelo_start_xvfb
summary=$(mktemp)
kavelo_private_session

# ctest runs one test at a time: the programs' tests share this display, and the on-screen suites,
# each on a private display or compositor of its own, are most of the suite's time and wait on
# frames and pointer events that a loaded machine delays.
echo "== tests"
kavelo_build "$KAVELO_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd "$KAVELO_ROOT/build" && ctest --output-on-failure --timeout 300 "$@") | tee -a "$summary"

echo "== tests with AddressSanitizer and UndefinedBehaviorSanitizer"
kavelo_build_asan "$KAVELO_ROOT/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKAVELO_BUILD_BENCH=OFF
kavelo_sanitizer_options
# The headless KDE and GNOME compositors run their own libraries (OpenGL, PipeWire, D-Bus) in the
# test's process: the library's own code meets them on the other desktops already, so they are
# left out here.
(cd "$KAVELO_ROOT/build-asan" && ctest --output-on-failure --timeout 600 -LE '^(kwin|kwin-scale2|kwin-scale1\.5|kwin-x11|mutter)$' "$@") \
    | tee -a "$summary"
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

echo "== tests of the threads with ThreadSanitizer"
# The library runs on several threads at once: its hosts', its own (hosts without Qt), the second
# painting thread, and its display's events. The tests that run them together (label "threads")
# are built again with the race detector; a report fails the test that made it.
kavelo_build_tsan "$KAVELO_ROOT/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKAVELO_BUILD_BENCH=OFF
kavelo_race_detector_options
(cd "$KAVELO_ROOT/build-tsan" && ctest --output-on-failure --timeout 900 -L '^threads$' "$@") \
    | tee -a "$summary"
unset TSAN_OPTIONS

echo "== fuzzing"
kavelo_fuzz_fixed "${KAVELO_FUZZ_RUNS:-}" "${KAVELO_FUZZ_SEED:-1}" | tee -a "$summary"

# Every failure above has ended the script already: what is left are the counts.
tests=$(awk '/tests passed, 0 tests failed out of/ { n += $NF } END { print n + 0 }' "$summary")
fuzzed=$(grep -c 'nothing found$' "$summary")
rm -f "$summary"
echo
echo "all: $((tests + fuzzed)) passed, 0 failed"
