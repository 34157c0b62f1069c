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
# A runtime folder of the run's own, and no compositor of the user's: the Wayland tests start
# their own, and every other test draws on the private X display.
export XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY WAYLAND_SOCKET KAVELO_BACKEND
# Qt 6.8's X11 platform asks the desktop portal for its settings when a program starts: the tests
# ask nothing of the user's desktop (and without a session bus, the call never answered is left
# behind at exit, which LeakSanitizer reports in every program).
export QT_NO_XDG_DESKTOP_PORTAL=1
# Nor the user's session bus: a shell a test starts would offer itself there, beside the user's.
# The tests that need a bus start one of their own (the shell's, the KDE and GNOME desktops).
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent

# ctest runs one test at a time: the on-screen tests share the display and must run alone, and
# they are most of the suite's time, so running the rest beside them would gain seconds only.
echo "== tests"
kavelo_build "$KAVELO_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd "$KAVELO_ROOT/build" && ctest --output-on-failure --timeout 300 "$@") | tee -a "$summary"

echo "== tests with AddressSanitizer and UndefinedBehaviorSanitizer"
sanitize="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
kavelo_build "$KAVELO_ROOT/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVELO_BUILD_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS=$sanitize" "-DCMAKE_EXE_LINKER_FLAGS=$sanitize" \
    "-DCMAKE_SHARED_LINKER_FLAGS=$sanitize"
# Some tests run a helper as another user (the shell refusing it): every instrumented process
# reads the suppressions, so they are read from a copy anyone may read (the checkout may lie in a
# home folder no other user enters; a sanitizer that cannot read its suppressions ends the
# process).
suppressions=$(mktemp -d)
cp "$KAVELO_ROOT"/tests/sanitizers/*.supp "$suppressions/"
chmod 755 "$suppressions"
chmod 644 "$suppressions"/*.supp
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The headless KDE and GNOME compositors run their own libraries (OpenGL, PipeWire, D-Bus) in the
# test's process: the library's own code meets them on the other desktops already, so they are
# left out here.
(cd "$KAVELO_ROOT/build-asan" && ctest --output-on-failure --timeout 600 -LE '^(kwin|kwin-scale2|kwin-scale1\.5|kwin-x11|mutter)$' "$@") \
    | tee -a "$summary"
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

echo "== tests of the threads with ThreadSanitizer"
# The library runs on several threads at once: its hosts', its own (hosts without Qt), the second
# painting thread, and its display's events. The tests that run them together are built again with
# the race detector; a report fails the test that made it.
threads="-fsanitize=thread -fno-omit-frame-pointer"
kavelo_build "$KAVELO_ROOT/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVELO_BUILD_BENCH=OFF \
    "-DCMAKE_C_FLAGS=$threads" "-DCMAKE_CXX_FLAGS=$threads" "-DCMAKE_EXE_LINKER_FLAGS=$threads" \
    "-DCMAKE_SHARED_LINKER_FLAGS=$threads"
export TSAN_OPTIONS="suppressions=$suppressions/tsan.supp:second_deadlock_stack=1"
(cd "$KAVELO_ROOT/build-tsan" && ctest --output-on-failure --timeout 900 \
    -R '^(tst_host|tst_hosts|tst_paintinbands|tst_frames|tst_threadhandoff|tst_instancechannel|tst_shell_e2e|tst_restarts(@sway)?|tst_wayland[a-z]*|tst_screen(drawing|pointer)@sway)$' \
    "$@") | tee -a "$summary"
unset TSAN_OPTIONS

echo "== fuzzing"
kavelo_fuzz_fixed "${KAVELO_FUZZ_RUNS:-}" "${KAVELO_FUZZ_SEED:-1}" | tee -a "$summary"

# Every failure above has ended the script already: what is left are the counts.
tests=$(awk '/tests passed, 0 tests failed out of/ { n += $NF } END { print n + 0 }' "$summary")
fuzzed=$(grep -c 'nothing found$' "$summary")
rm -f "$summary"
rm -rf "$suppressions"
echo
echo "all: $((tests + fuzzed)) passed, 0 failed"
