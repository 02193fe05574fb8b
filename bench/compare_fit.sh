#!/usr/bin/env bash
# Times a whole trellfit call in Octave, configuration A, with the module of
# an earlier commit ("before") and the module of this tree ("after"), in one
# run, and prints both medians and their ratio:
#   case a: 8 chains x 5 states, d c d c d c d c (6 symbols, 3 dimensions),
#           L = 20,000, 10% missing, 5% known states: 10 iterations and
#           niter = 0
#   case b: one discrete chain, 32 states, 10 symbols, L = 100,000:
#           10 iterations
#   bench/compare_fit.sh BEFORE_COMMIT [build dir of this tree, relative to
#                        its root; default build]
#   environment: TRELLFIT_COMPARE_RUNS (default 3), TRELLFIT_COMPARE_CPU
#   (default 1, used only when the machine has more than one)
# The earlier commit is exported with git archive and built in a temporary
# tree; this tree's module is brought up to date in its build dir.  Each
# module runs in its own Octave process on data written once to a .mat
# file, in a temporary working folder under ${TMPDIR:-/tmp}.
set -euo pipefail

# Runs per module and case (the median is printed) and the CPU to pin to;
# both may be overridden for a busy machine.
readonly kRuns=${TRELLFIT_COMPARE_RUNS:-3}
readonly kCpu=${TRELLFIT_COMPARE_CPU:-1}
readonly kIterations=10

usage() { echo "usage: $0 BEFORE_COMMIT [build dir]" >&2; exit 2; }
[ $# -ge 1 ] || usage
before_commit=$1
cd "$(dirname "$0")/.."
root=$PWD
build=${2:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
git rev-parse --verify --quiet "$before_commit^{commit}" >/dev/null ||
  { echo "$0: not a commit: $before_commit" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/compare_fit.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

jobs=$(nproc)
module_target=trellfit_mex_A

echo "building the module of $before_commit ($(git rev-parse --short "$before_commit"))" >&2
mkdir -p "$work/before-src"
git archive "$before_commit" | tar -x -C "$work/before-src"
cmake -S "$work/before-src" -B "$work/before-build" -DCMAKE_BUILD_TYPE=Release \
  -DTRELLFIT_BUILD_TESTS=OFF -DTRELLFIT_BUILD_BENCH=OFF >"$work/before-cmake.log" 2>&1 ||
  { cat "$work/before-cmake.log" >&2; exit 1; }
cmake --build "$work/before-build" -j"$jobs" --target "$module_target" >"$work/before-build.log" 2>&1 ||
  { cat "$work/before-build.log" >&2; exit 1; }

echo "building the module of this tree in $build" >&2
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >"$work/after-cmake.log" 2>&1 ||
    { cat "$work/after-cmake.log" >&2; exit 1; }
fi
cmake --build "$build" -j"$jobs" --target "$module_target" >"$work/after-build.log" 2>&1 ||
  { cat "$work/after-build.log" >&2; exit 1; }

before_dir=$work/before-build/mex/A
after_dir=$build/mex/A
for dir in "$before_dir" "$after_dir"; do
  [ -f "$dir/trellfit.mex" ] || { echo "$0: no module in $dir" >&2; exit 1; }
done

export OPENBLAS_NUM_THREADS=1
pin=()
if [ "$jobs" -gt 1 ] && command -v taskset >/dev/null; then pin=(taskset -c "$kCpu"); fi
octave_cmd=(octave --no-gui --norc --quiet)

# The data of both cases, once, with a fixed seed.
echo "writing the data" >&2
cat >"$work/make_data.m" <<'EOF'
function make_data(file)
  rand('state', 1); randn('state', 1);
  % case a
  N = 8; L = 20000; n = 5; symbols = 6; dims = 3; missing = 0.10; known = 0.05;
  types = repmat('dc', 1, N / 2);
  m = zeros(1, N);
  m(types == 'd') = symbols;
  m(types == 'c') = dims;
  bnet_a = model(types, n * ones(1, N), m);
  ev_a = cell(N, L);
  for i = 1:N
    gone = rand(1, L) < missing;
    if types(i) == 'd'
      x = randi(symbols, 1, L);
      x(gone) = NaN;
      ev_a(i, :) = num2cell(x);
    else
      x = 2 * randn(dims, L);
      x(:, gone) = NaN;
      ev_a(i, :) = num2cell(x, 1);
    end
  end
  hidden_a = NaN(N, L);
  given = rand(N, L) < known;
  states = randi(n, N, L);
  hidden_a(given) = states(given);
  % case b
  L = 100000; n = 32; symbols = 10;
  bnet_b = model('d', n, symbols);
  ev_b = num2cell(randi(symbols, 1, L));
  save('-mat7-binary', file, 'bnet_a', 'ev_a', 'hidden_a', 'bnet_b', 'ev_b');
end

function p = stochastic(rows, cols)
  p = 0.1 + 0.9 * rand(rows, cols);
  p = p ./ sum(p, 2);
end

function bnet = model(types, n, m)
  N = numel(types);
  bnet = struct('nchains', N, 'n_states', n, 'm_outputs', m, 'o_type', types);
  Pi = cell(1, N); B = cell(1, N); cov = cell(1, N); A = cell(N, N);
  for j = 1:N
    Pi{j} = stochastic(1, n(j));
    if types(j) == 'c'
      B{j} = 2 * randn(n(j), m(j));
      cov{j} = repmat(eye(m(j)), [1 1 n(j)]);
    else
      B{j} = stochastic(n(j), m(j));
      cov{j} = [];
    end
    for i = 1:N
      A{i, j} = stochastic(n(i), n(j));
    end
  end
  bnet.Pi = Pi; bnet.B = B; bnet.cov = cov; bnet.A = A;
  bnet.T = stochastic(N, N);
end
EOF
data=$work/data.mat
(cd "$work" && "${octave_cmd[@]}" --eval "make_data('$data')") >"$work/make_data.log" 2>&1 &&
  [ -s "$data" ] || { cat "$work/make_data.log" >&2; exit 1; }

# One process: load the data, warm the module up, then time one call.
# Prints "seconds <s>" and nothing else that starts with that word.
cat >"$work/time_call.m" <<'EOF'
function time_call(module_dir, data, which, niter, folder)
  addpath(module_dir);
  s = load(data);
  if which == 'a'
    args = {struct('bnet', s.bnet_a), s.ev_a, niter, s.hidden_a};
  else
    args = {struct('bnet', s.bnet_b), s.ev_b, niter};
  end
  cd(folder);
  warm = args; warm{3} = 0;
  trellfit(warm{:});
  start = tic;
  trellfit(args{:});
  printf('seconds %.6f\n', toc(start));
end
EOF

# time_one MODULE_DIR CASE NITER: seconds of one call, in a fresh folder.
time_one() {
  local folder seconds
  folder=$(mktemp -d "$work/run.XXXXXX")
  sync  # the previous run's dump must not be written back during this one
  (cd "$work" && "${pin[@]}" "${octave_cmd[@]}" \
     --eval "time_call('$1', '$data', '$2', $3, '$folder')") >"$work/octave.log" 2>&1 || true
  rm -rf "$folder"
  seconds=$(awk '$1 == "seconds" { print $2 }' "$work/octave.log")
  if [ -z "$seconds" ]; then
    echo "$0: the call with $1 failed:" >&2
    cat "$work/octave.log" >&2
    return 1
  fi
  echo "$seconds"
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# compare LABEL CASE NITER: before and after alternate, kRuns each, and
# which of the two goes first alternates too, so that neither always runs
# on the other's leftovers (page cache, write-back).
compare() {
  local before=() after=() b a
  for ((run = 1; run <= kRuns; ++run)); do
    if ((run % 2)); then
      b=$(time_one "$before_dir" "$2" "$3") || exit 1
      a=$(time_one "$after_dir" "$2" "$3") || exit 1
    else
      a=$(time_one "$after_dir" "$2" "$3") || exit 1
      b=$(time_one "$before_dir" "$2" "$3") || exit 1
    fi
    echo "  $1, run $run: before $b s, after $a s" >&2
    before+=("$b")
    after+=("$a")
  done
  b=$(median "${before[@]}")
  a=$(median "${after[@]}")
  awk -v label="$1" -v b="$b" -v a="$a" 'BEGIN {
    printf "%s: before %.3f s, after %.3f s, ratio %.2fx\n", label, b, a, b / a }'
}

echo "timing (median of $kRuns, OPENBLAS_NUM_THREADS=1${pin:+, ${pin[*]}})" >&2
compare "case a (8x5, L=20000), $kIterations iterations" a "$kIterations"
compare "case a (8x5, L=20000), niter = 0" a 0
compare "case b (1x32, L=100000), $kIterations iterations" b "$kIterations"
