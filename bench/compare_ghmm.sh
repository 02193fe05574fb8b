#!/usr/bin/env bash
# Times one EM iteration of configuration A on one discrete chain of 32
# states, 10 symbols, L = 100,000, beside GHMM's Baum-Welch on the same size,
# in one run on one core, and prints both medians and their ratio.
#   bench/compare_ghmm.sh [path to the GHMM peer sources] [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
peer=${1:-../shared/peers/ghmm}
build=${2:-build}
scripts/install_deps.sh libghmm-dev ghmm
[ -x "$build/bench/bench_em_A" ] || { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null; cmake --build "$build" -j"$(nproc)" --target bench_em_A; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$peer"/. "$work" && make -s -C "$work" ghmm_bw
pin=""; command -v taskset >/dev/null && pin="taskset -c 1"
export OPENBLAS_NUM_THREADS=1
ghmm=()
ours=()
for run in 1 2 3; do
  ghmm+=("$($pin "$work/ghmm_bw" 32 10 100000 5 "$run" | awk '/^bw_seconds_per_iter /{print $2}')")
  ours+=("$($pin "$build/bench/bench_em_A" --benchmark_filter=single_chain --benchmark_format=csv 2>/dev/null \
            | awk -F, '/single_chain/{print $4 / 1e3}')")
done
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
g=$(median "${ghmm[@]}")
o=$(median "${ours[@]}")
echo "GHMM Baum-Welch s/iteration (median of 3): $g"
echo "trellfit A    s/iteration (median of 3): $o"
awk -v g="$g" -v o="$o" 'BEGIN { printf "ratio GHMM / trellfit: %.1fx\n", g / o }'
