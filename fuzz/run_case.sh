#!/usr/bin/env bash
# Replays one fuzz case: fuzz/run_case.sh SEED [BUILD_DIR]
# Prints the case's description and inputs, then runs it in a child Octave
# in a temporary working directory with the module of its configuration
# (seed mod 3 = 0, 1, 2: A, B, C) from BUILD_DIR (default: build) and
# prints how it ended.  The child's exit status is the case's: a crash
# shows as a signal.  TRELLFIT_FUZZ_PRELOAD becomes the child's LD_PRELOAD.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 1 ] || { sed -n '2,7p' "$0"; exit 2; }
seed=$1
build=$(cd "${2:-$here/../build}" && pwd)
[ -f "$build/trellfit_env.sh" ] || { echo "no $build/trellfit_env.sh: configure the build first" >&2; exit 2; }
. "$build/trellfit_env.sh"
config=${TRELLFIT_CONFIGS[$((seed % ${#TRELLFIT_CONFIGS[@]}))]}
work=$(mktemp -d "${TMPDIR:-/tmp}/trellfit-case.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "seed $seed, configuration $config, module $build/mex/$config/trellfit.mex"
cd "$work"
status=0
env ${TRELLFIT_FUZZ_PRELOAD:+LD_PRELOAD="$TRELLFIT_FUZZ_PRELOAD"} \
  octave "${TRELLFIT_OCTAVE_FLAGS[@]}" \
    --path "$here" --path "$build/mex/$config" \
    --eval "[args, what, must_fit] = tf_fuzz_case ($seed); disp (what); \
            for k = 1:numel (args) printf ('--- input %d:\n', k); disp (args{k}); end; \
            [kind, detail] = tf_fuzz_outcome (args, must_fit); printf ('outcome: %s %s\n', kind, detail);" \
  || status=$?
echo "exit status $status"
exit $status
