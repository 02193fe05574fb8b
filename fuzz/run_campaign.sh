#!/usr/bin/env bash
# Fuzz campaign of the trellfit module.
#
#   fuzz/run_campaign.sh [-b BUILD_DIR] [-j JOBS] [-s FIRST_SEED] [-n BATCH] [-t SECONDS] CASES
#
# Runs the cases of the seeds FIRST_SEED .. FIRST_SEED+CASES-1 (default
# first seed 1).  Seed s runs under configuration A, B or C for s mod 3 =
# 0, 1 or 2, with BUILD_DIR/mex/<config>/trellfit.mex (default BUILD_DIR:
# build).  The cases go in batches of BATCH seeds (default 250) to child
# Octave processes, JOBS at a time (default: the number of CPUs), each in a
# temporary working directory of its own (the module writes psc.smpl).
# A child that dies is a crash: the seed it was running is re-run alone in
# a fresh child, and if it does not crash alone, the batch's earlier seeds
# are run one by one to find the one that does; the batch then goes on
# after the crashed seed.  A child still running after SECONDS (default
# 900) is a hang, reported the same way.
#
# TRELLFIT_FUZZ_PRELOAD, when set, becomes LD_PRELOAD of the children only
# (an instrumented module needs its sanitizer runtime first in Octave).
#
# Prints the figures (cases, results, errors, bad, crashes), each bad case
# and each crash with its seed and the end of what the crashed case printed
# when run alone; fuzz/run_case.sh SEED replays one case.
# Exit status 0 when no case crashed, hung or ended badly.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build
jobs=$(nproc)
first=1
batch=250
limit=900
while getopts "b:j:s:n:t:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    j) jobs=$OPTARG ;;
    s) first=$OPTARG ;;
    n) batch=$OPTARG ;;
    t) limit=$OPTARG ;;
    *) sed -n '2,25p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { sed -n '2,25p' "$0"; exit 2; }
cases=$1
build=$(cd "$build" && pwd)
[ -f "$build/trellfit_env.sh" ] || { echo "no $build/trellfit_env.sh: configure the build first" >&2; exit 2; }
# TRELLFIT_CONFIGS and TRELLFIT_OCTAVE_FLAGS, as the build defines them.
. "$build/trellfit_env.sh"
configs=("${TRELLFIT_CONFIGS[@]}")
stride=${#configs[@]}
for c in "${configs[@]}"; do
  [ -f "$build/mex/$c/trellfit.mex" ] || { echo "no module $build/mex/$c/trellfit.mex" >&2; exit 2; }
done

out=$(mktemp -d "${TMPDIR:-/tmp}/trellfit-fuzz.XXXXXX")
trap 'rm -rf "$out"' EXIT

# One child: the seeds first:stride:last under one configuration, run in its
# own working directory.  Prints the child's output; returns its exit status.
child() {
  local config=$1 from=$2 to=$3 progress=$4
  local work
  work=$(mktemp -d "$out/work.XXXXXX")
  local status=0
  (cd "$work" && timeout -k 10 "$limit" env ${TRELLFIT_FUZZ_PRELOAD:+LD_PRELOAD="$TRELLFIT_FUZZ_PRELOAD"} \
     octave "${TRELLFIT_OCTAVE_FLAGS[@]}" \
       --path "$here" --path "$build/mex/$config" \
       --eval "tf_fuzz_batch ($from:$stride:$to, '$progress')" 2>&1) || status=$?
  rm -rf "$work"
  return $status
}

died() {
  [ "$1" -eq 124 ] || [ "$1" -eq 137 ] && echo "HANG" || echo "CRASH"
}

# A batch: the seeds from:stride:to.  Writes its output to $out/batch.<from>.
run_batch() {
  local config=$1 from=$2 to=$3
  local log=$out/batch.$from progress=$out/progress.$from
  : > "$log"
  while [ "$from" -le "$to" ]; do
    local status=0
    rm -f "$progress"
    # (The shell's own notice of a child killed by a signal is dropped: the
    # CRASH line below says it.)
    child "$config" "$from" "$to" "$progress" >> "$log" 2>/dev/null || status=$?
    [ "$status" -eq 0 ] && return 0
    # The child died in the case of the seed in the progress file; the
    # counts there are those of its cases before.
    local seed ran_results ran_errors ran_mutated
    read -r seed ran_results ran_errors ran_mutated < "$progress" 2>/dev/null ||
      { seed=$from; ran_results=0; ran_errors=0; ran_mutated=0; }
    echo "SUMMARY cases=$(( (seed - from) / stride + 1 )) results=$ran_results mutated_results=$ran_mutated errors=$ran_errors" >> "$log"
    local what
    what=$(died "$status")
    local alone=0
    child "$config" "$seed" "$seed" "$out/alone.$seed" > "$out/output.$seed" 2>/dev/null || alone=$?
    if [ "$alone" -ne 0 ]; then
      echo "$what seed=$seed config=$config status=$status (reproduces alone)" >> "$log"
      # What the case printed as it died (a sanitizer's report among it).
      tail -n 40 "$out/output.$seed" | sed 's/^/    | /' >> "$log"
    else
      local culprit=""
      for ((s = from; s < seed; s += stride)); do
        local st=0
        child "$config" "$s" "$s" "$out/alone.$s" > /dev/null 2>&1 || st=$?
        if [ "$st" -ne 0 ]; then culprit=$s; break; fi
      done
      echo "$what seed=$seed config=$config status=$status (not alone; seed alone that dies: ${culprit:-none})" >> "$log"
    fi
    from=$((seed + stride))
  done
}

start=$(date +%s)
last=$((first + cases - 1))
running=0
for ((r = 0; r < stride; r++)); do
  # The seeds s with s mod stride = r, in batches.
  s=$(( first + ((r - first % stride) % stride + stride) % stride ))
  config=${configs[$r]}
  while [ "$s" -le "$last" ]; do
    e=$(( s + stride * (batch - 1) ))
    [ "$e" -le "$last" ] || e=$(( s + stride * ((last - s) / stride) ))
    run_batch "$config" "$s" "$e" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    s=$((e + stride))
  done
done
wait || true

total=0 results=0 mutated=0 errors=0 bad=0 crashes=0
declare -A ids=()
for log in "$out"/batch.*; do
  while read -r line; do
    case $line in
      SUMMARY*)
        for kv in ${line#SUMMARY }; do
          v=${kv#*=}
          case ${kv%%=*} in
            cases) total=$((total + v)) ;;
            results) results=$((results + v)) ;;
            mutated_results) mutated=$((mutated + v)) ;;
            errors) errors=$((errors + v)) ;;
          esac
        done ;;
      IDS*)
        for kv in ${line#IDS}; do ids[${kv%=*}]=$(( ${ids[${kv%=*}]:-0} + ${kv##*=} )); done ;;
      CRASH*|HANG*)
        crashes=$((crashes + 1)); echo "$line" ;;
      "| "*)
        echo "    $line" ;;
      BAD*)
        bad=$((bad + 1)); echo "$line" ;;
    esac
  done < "$log"
done
# A crashed case counts among the cases, in neither results nor errors.
echo "errors by identifier:"
for id in $(printf '%s\n' "${!ids[@]}" | sort); do printf '  %-22s %d\n' "$id" "${ids[$id]}"; done
printf 'fuzz campaign: cases=%d results=%d (of mutated calls %d) errors=%d bad=%d crashes=%d (seeds %d..%d, %d s, modules in %s)\n' \
  "$total" "$results" "$mutated" "$errors" "$bad" "$crashes" "$first" "$last" "$(( $(date +%s) - start ))" "$build/mex"
[ "$bad" -eq 0 ] && [ "$crashes" -eq 0 ]
