#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer) and runs
# each for the given number of seconds (default 600) on a copy of its corpus. A crash leaves its
# input in the target's folder under build-fuzz/runs; add it to tests/fuzz/regressions/<target>/.
set -euo pipefail
KAVELO_ROOT=$(cd "$(dirname "$0")" && pwd)
source "$KAVELO_ROOT/scripts/setup.sh"

kavelo_install_packages
kavelo_fuzz "${1:-600}"
