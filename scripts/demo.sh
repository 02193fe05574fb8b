#!/usr/bin/env bash
# Sets up, builds the configuration-A module and runs the demo
# (examples/demo.m) in Octave.  Output goes to $BUILD_DIR/demo (default
# build/demo): psc.smpl and loglik.png.  Packages are installed only when
# some are missing (scripts/install_deps.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install_deps.sh gnuplot-nox
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$(nproc)" --target trellfit_mex_A
build=$(cd "$build" && pwd)
. "$build/trellfit_env.sh"
mkdir -p "$build/demo"
cd "$build/demo"
octave "${TRELLFIT_OCTAVE_FLAGS[@]}" --path "$build/mex/A" --path "$root/examples" --eval demo
