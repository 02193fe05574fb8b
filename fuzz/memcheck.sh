#!/usr/bin/env bash
# Memory checks of the engine and the module.
#
#   fuzz/memcheck.sh [asan] [valgrind] [tsan]   (all three when none is named)
#
# asan: builds everything with AddressSanitizer and UBSan (Debug) in
#   $ASAN_BUILD (default build-memcheck-asan) and runs the engine tests with
#   leak checking, then the module's Octave tests and a slice of the fuzz
#   campaign ($FUZZ_CASES cases, default 3000, seeds from $FUZZ_SEED,
#   default 1000001) in Octave with g++'s libasan preloaded.  Leak checking
#   is off inside Octave, whose own allocations outlive its exit; the
#   valgrind run below and the resident-memory test cover the module's.
# valgrind: builds the modules with debug information (RelWithDebInfo) in
#   $VALGRIND_BUILD (default build-memcheck) and runs fuzz/tf_memcheck_calls.m
#   (a short fit, the extreme models, refused calls) under memcheck in each
#   configuration; errors and definite leaks are counted apart for the
#   project's code (a frame in engine/ or mex/ or in trellfit.mex) and for
#   everything else (Octave's own).
# tsan: builds the engine tests with ThreadSanitizer (RelWithDebInfo) in
#   $TSAN_BUILD (default build-memcheck-tsan) and runs those of the text
#   writers, the dump's worker threads and the interrupt check, in each
#   configuration.
#
# Prints a summary.  Exit status 0 when no sanitizer report, failed test,
# crash or valgrind error or definite leak comes from the project's code.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
steps=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(asan valgrind tsan)
asan_build=${ASAN_BUILD:-build-memcheck-asan}
valgrind_build=${VALGRIND_BUILD:-build-memcheck}
tsan_build=${TSAN_BUILD:-build-memcheck-tsan}
jobs=$(nproc)
summary=()
failed=0
note() { summary+=("$1"); }
fail() { summary+=("FAILED: $1"); failed=1; }

# "246 tests, 0 failed" from a ctest log.
tests_line() { grep -Eo '[0-9]+ tests failed out of [0-9]+' "$1" | awk '{print $6 " tests, " $1 " failed"}'; }

run_asan() {
  mkdir -p "$asan_build"
  local libasan
  libasan=$(g++ -print-file-name=libasan.so)
  cmake -S . -B "$asan_build" -DCMAKE_BUILD_TYPE=Debug -DTRELLFIT_WERROR=ON -DTRELLFIT_SANITIZE=ON \
    -DTRELLFIT_BUILD_BENCH=OFF > "$asan_build/memcheck.configure.log" 2>&1 || { fail "asan configure"; return; }
  cmake --build "$asan_build" -j"$jobs" > "$asan_build/memcheck.build.log" 2>&1 || { fail "asan build (see $asan_build/memcheck.build.log)"; return; }
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  . "$asan_build/trellfit_env.sh"
  # The engine's switch-free tests ("engine.") and its per-configuration ones.
  local engine_tests
  engine_tests="^(engine|$(IFS='|'; echo "${TRELLFIT_CONFIGS[*]}"))\."

  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
       ctest --test-dir "$asan_build" -R "$engine_tests" -j"$jobs" --output-on-failure > "$asan_build/memcheck.engine.log" 2>&1; then
    note "asan: engine tests, leak checking on: $(tests_line "$asan_build/memcheck.engine.log")"
  else
    fail "asan: engine tests (see $asan_build/memcheck.engine.log)"
  fi

  # The whole ctest run gets the runtime, so every Octave it starts has it
  # first.  Left out: the resident-memory test (the sanitizer's allocator
  # keeps freed blocks in quarantine), the campaign (run below as a slice)
  # and the driver's own crash test.
  if LD_PRELOAD=$libasan ASAN_OPTIONS=detect_leaks=0 \
       ctest --test-dir "$asan_build" -R '^(octave|fuzz)\.' \
         -E 'error_calls_memory|memory_limit|out_of_memory|fuzz\.campaign|crash_is_reported' -j"$jobs" --output-on-failure \
         > "$asan_build/memcheck.octave.log" 2>&1; then
    note "asan: Octave tests of the module: $(tests_line "$asan_build/memcheck.octave.log")"
  else
    fail "asan: Octave tests (see $asan_build/memcheck.octave.log)"
  fi

  local cases=${FUZZ_CASES:-3000} seed=${FUZZ_SEED:-1000001}
  if TRELLFIT_FUZZ_PRELOAD=$libasan ASAN_OPTIONS=detect_leaks=0 \
       fuzz/run_campaign.sh -b "$asan_build" -s "$seed" "$cases" > "$asan_build/memcheck.fuzz.log" 2>&1; then
    note "asan: $(grep '^fuzz campaign' "$asan_build/memcheck.fuzz.log")"
  else
    fail "asan: fuzz slice: $(grep '^fuzz campaign' "$asan_build/memcheck.fuzz.log") (see $asan_build/memcheck.fuzz.log)"
  fi
  if grep -qE 'ERROR: AddressSanitizer|runtime error:' "$asan_build"/memcheck.*.log; then
    fail "asan: sanitizer reports in $asan_build/memcheck.*.log"
  fi
}

# Counts valgrind's error and definite-leak records of one log, apart for
# records with a frame in the project's code.
classify() {
  awk -v root="$root" '
    function flush() {
      if (kind != "") {
        if (ours) { own[kind]++ } else { other[kind]++ }
      }
      kind = ""; ours = 0
    }
    /^==[0-9]+== *$/ { flush(); next }
    {
      line = $0; sub(/^==[0-9]+== /, "", line)
      if (kind == "" && line ~ /^(Invalid (read|write|free)|Mismatched free|Conditional jump|Use of uninitialised|Syscall param|Source and destination overlap|Argument .* of function)/) {
        kind = line; sub(/ of size.*| at .*|\(.*/, "", kind)
      } else if (kind == "" && line ~ /are definitely lost/) {
        kind = "definitely lost"
      }
      if (kind != "" && (index(line, root "/engine/") || index(line, root "/mex/") || index(line, "trellfit.mex"))) ours = 1
    }
    END {
      flush()
      n_own = 0; n_other = 0
      for (k in own) { printf "    project: %d x %s\n", own[k], k; n_own += own[k] }
      for (k in other) n_other += other[k]
      printf "    project records: %d, other (Octave and its libraries): %d\n", n_own, n_other
      exit n_own > 0
    }' "$1"
}

run_valgrind() {
  mkdir -p "$valgrind_build"
  if ! command -v valgrind > /dev/null; then
    scripts/install_deps.sh valgrind > /dev/null 2>&1 || { fail "valgrind not installed"; return; }
  fi
  cmake -S . -B "$valgrind_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELLFIT_BUILD_TESTS=OFF \
    -DTRELLFIT_BUILD_BENCH=OFF > "$valgrind_build/memcheck.configure.log" 2>&1 || { fail "valgrind configure"; return; }
  . "$valgrind_build/trellfit_env.sh"
  cmake --build "$valgrind_build" -j"$jobs" --target "${TRELLFIT_CONFIGS[@]/#/trellfit_mex_}" \
    > "$valgrind_build/memcheck.build.log" 2>&1 || { fail "valgrind build"; return; }
  local octave_cli
  octave_cli=$(command -v octave-cli || command -v octave)
  for config in "${TRELLFIT_CONFIGS[@]}"; do
    local work log
    work=$(mktemp -d)
    log=$root/$valgrind_build/valgrind.$config.log
    (cd "$work" && valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite \
       --errors-for-leak-kinds=definite --num-callers=40 --fullpath-after= --keep-debuginfo=yes \
       --log-file="$log" \
       "$octave_cli" "${TRELLFIT_OCTAVE_FLAGS[@]}" \
         --path "$root/fuzz" --path "$root/tests/octave" --path "$root/$valgrind_build/mex/$config" \
         --eval "tf_memcheck_calls" > "$log.out" 2>&1)
    local status=$?
    rm -rf "$work"
    if [ $status -ne 0 ] || ! grep -q "memcheck calls done" "$log.out"; then
      fail "valgrind $config: the Octave run failed (see $log.out)"
      continue
    fi
    local counts
    if counts=$(classify "$log"); then
      note "valgrind $config: no error or definite leak from the project's code"
    else
      fail "valgrind $config: records from the project's code (see $log)"
    fi
    note "$counts"
  done
}

# The tests that run threads, or the code they share with the threads.
tsan_tests='\.(ThreadedDump|ThreadBudget|WorkerThreads|ForwardBackwardDump|InterruptCheck)\.'

run_tsan() {
  mkdir -p "$tsan_build"
  cmake -S . -B "$tsan_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELLFIT_WERROR=ON -DTRELLFIT_SANITIZE_THREAD=ON \
    -DTRELLFIT_BUILD_MEX=OFF -DTRELLFIT_BUILD_BENCH=OFF > "$tsan_build/memcheck.configure.log" 2>&1 || { fail "tsan configure"; return; }
  . "$tsan_build/trellfit_env.sh"
  cmake --build "$tsan_build" -j"$jobs" --target engine_tests "${TRELLFIT_CONFIGS[@]/#/engine_tests_}" \
    > "$tsan_build/memcheck.build.log" 2>&1 || { fail "tsan build (see $tsan_build/memcheck.build.log)"; return; }
  if TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
       ctest --test-dir "$tsan_build" -R "^(engine|$(IFS='|'; echo "${TRELLFIT_CONFIGS[*]}"))$tsan_tests" -j"$jobs" \
         --output-on-failure > "$tsan_build/memcheck.tsan.log" 2>&1; then
    note "tsan: threaded dump and its neighbours: $(tests_line "$tsan_build/memcheck.tsan.log")"
  else
    fail "tsan: tests (see $tsan_build/memcheck.tsan.log)"
  fi
  if grep -q 'WARNING: ThreadSanitizer' "$tsan_build/memcheck.tsan.log"; then
    fail "tsan: reports in $tsan_build/memcheck.tsan.log"
  fi
}

for step in "${steps[@]}"; do
  case $step in
    asan) run_asan ;;
    valgrind) run_valgrind ;;
    tsan) run_tsan ;;
    *) echo "unknown step $step (asan, valgrind, tsan)" >&2; exit 2 ;;
  esac
done
echo "memcheck summary:"
printf '  %s\n' "${summary[@]}"
exit $failed
