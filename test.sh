#!/usr/bin/env bash
# Builds everything and runs every test: the headless ones on Qt's offscreen platform, the
# on-screen ones on a private virtual X display.
set -euo pipefail
KAVELO_ROOT=$(cd "$(dirname "$0")" && pwd)
source "$KAVELO_ROOT/scripts/setup.sh"

kavelo_install_packages
kavelo_build "$KAVELO_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo

kavelo_start_xvfb
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
cd "$KAVELO_ROOT/build"
ctest --output-on-failure --timeout 300 "$@"
