#!/usr/bin/env bash
# Times one EM iteration of configuration A on one discrete chain of 32
# states, 10 symbols, L = 100,000, beside GHMM's Baum-Welch on the same size
# (bench/ghmm_baum_welch.c), in one run on one core, and prints both
# medians and their ratio.
#   bench/compare_ghmm.sh [build dir]      (default: build)
# Installs Debian's libghmm-dev when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
scripts/install_deps.sh libghmm-dev
# Configured again, keeping the tree's options, so that a GHMM installed
# just now is found.
fresh=; [ -f "$build/CMakeCache.txt" ] || fresh=1
cmake -S . -B "$build" ${fresh:+-DCMAKE_BUILD_TYPE=Release} > /dev/null
cmake --build "$build" -j"$(nproc)" --target bench_em_A ghmm_baum_welch > /dev/null
ghmm_program=$build/bench/ghmm_baum_welch
ours_program=$build/bench/bench_em_A

# One core for both, where there is more than one: the last one this
# process may run on, away from CPU 0's interrupts.
pin=()
if [ "$(nproc)" -gt 1 ] && command -v taskset > /dev/null; then
  cpu=$(awk '/^Cpus_allowed_list:/ { n = split($2, r, ","); m = split(r[n], e, "-"); print e[m] }' /proc/self/status)
  pin=(taskset -c "$cpu")
fi
export OPENBLAS_NUM_THREADS=1
ghmm=()
ours=()
for run in 1 2 3; do
  ghmm+=("$("${pin[@]}" "$ghmm_program" 32 10 100000 5 "$run" | awk '/^bw_seconds_per_iter /{print $2}')")
  ours+=("$("${pin[@]}" "$ours_program" --benchmark_filter=single_chain --benchmark_format=csv 2>/dev/null \
            | awk -F, '/single_chain/{print $4 / 1e3}')")
done
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
g=$(median "${ghmm[@]}")
o=$(median "${ours[@]}")
echo "GHMM Baum-Welch s/iteration (median of 3): $g"
echo "trellfit A    s/iteration (median of 3): $o"
awk -v g="$g" -v o="$o" 'BEGIN { printf "ratio GHMM / trellfit: %.1fx\n", g / o }'
