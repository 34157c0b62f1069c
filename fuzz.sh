#!/usr/bin/env bash
# Explores: builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs each for the given number of seconds (default 600) from a new random seed, starting from its
# corpus and regression inputs and from what earlier explorations kept in
# build-fuzz/explore/<target>/corpus. A finding is left in build-fuzz/explore/<target> as a crash-,
# leak-, oom- or timeout- file: copy it to tests/fuzz/regressions/<target>/ under a name that says
# what it holds, mend the fault, and from then on every test run replays it.
set -euo pipefail
KAVELO_ROOT=$(cd "$(dirname "$0")" && pwd)
source "$KAVELO_ROOT/scripts/setup.sh"

kavelo_install_packages
kavelo_fuzz_explore "${1:-600}"
