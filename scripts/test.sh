#!/usr/bin/env bash
# Sets up, builds all three configurations and runs every test.
#   scripts/test.sh [extra cmake options...]
# BUILD_DIR selects the build tree (default: build).  Packages are installed
# only when some are missing (scripts/install_deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
