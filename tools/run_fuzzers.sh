#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and UndefinedBehaviorSanitizer)
# in build/fuzz and runs every target of build/fuzz/fuzzers.txt for a time budget, starting from its
# seed folder (tests/fuzz_seeds/<target>, which every target must have). Targets run side by side.
# Ends with one line per target (name, executions, seconds, executions per second, outcome) and fails when a target has no
# seeds, crashes, leaks or does not build.
#   tools/run_fuzzers.sh SECONDS
set -euo pipefail
source "$(dirname "$0")/common.sh"
seconds="${1:?usage: run_fuzzers.sh SECONDS}"
build="$root/build/fuzz"

CC=clang CXX=clang++ configure "$build" -DCMAKE_BUILD_TYPE= "-DCMAKE_CXX_FLAGS=-O1 -g1" \
  "-DCMAKE_C_FLAGS=-O1 -g1" -DENGINE_SANITIZE=address -DENGINE_MEMORY_PASSTHROUGH=ON -DENGINE_FUZZ=ON \
  -DENGINE_TESTS=OFF
mapfile -t fuzzers < <(grep -v '^$' "$build/fuzzers.txt")
cmake --build "$build" -j "$jobs" --target "${fuzzers[@]}"

logs="$build/logs"
rm -rf "$logs"
mkdir -p "$logs"
missing=0
for fuzzer in "${fuzzers[@]}"; do
  seeds=$(find "$root" -path "$root/build" -prune -o -type d -path "*/tests/fuzz_seeds/$fuzzer" -print | head -n 1)
  if [ -z "$seeds" ] || [ -z "$(ls -A "$seeds")" ]; then
    echo "fuzz target $fuzzer has no seed inputs (tests/fuzz_seeds/$fuzzer)" >&2
    missing=1
  fi
done
[ "$missing" -eq 0 ] || exit 1

run_one() {  # run_one TARGET: one target for its budget on a copy of its seeds; the log keeps the stats
  local fuzzer="$1"
  local program corpus seeds
  program=$(find "$build" -type f -name "$fuzzer" -perm -u+x | head -n 1)
  corpus="$build/corpus/$fuzzer"
  mkdir -p "$corpus"
  seeds=$(find "$root" -path "$root/build" -prune -o -type d -path "*/tests/fuzz_seeds/$fuzzer" -print | head -n 1)
  # Crash inputs are written beside the log, not into the source tree.
  (cd "$logs" && "$program" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
    -artifact_prefix="$logs/$fuzzer-" "$corpus" "$seeds" >"$logs/$fuzzer.log" 2>&1)
  echo $? >"$logs/$fuzzer.rc"
}
# A request of more than 512 MiB fails as it would on a machine without that much memory, so what
# runs is the reader's refusal of it, not libFuzzer's out-of-memory stop at 2 GiB of resident memory.
export ASAN_OPTIONS="allocator_may_return_null=1:max_allocation_size_mb=512:${ASAN_OPTIONS:-}"
export -f run_one
export build logs seconds root
# Each target is one process; half the cores keep the machine responsive.
parallel=$(( jobs > 1 ? jobs / 2 : 1 ))
printf '%s\n' "${fuzzers[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one "$@"' _ {}

failed=0
printf '%-32s %12s %8s %10s  %s\n' "fuzz target" "executions" "seconds" "per second" "outcome"
for fuzzer in "${fuzzers[@]}"; do
  log="$logs/$fuzzer.log"
  rc=$(cat "$logs/$fuzzer.rc" 2>/dev/null || echo 1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  outcome="ok"
  if [ "$rc" != 0 ]; then
    outcome="FAILED (exit $rc, see $log)"
    failed=1
  fi
  printf '%-32s %12s %8s %10s  %s\n' "$fuzzer" "${runs:-?}" "${time:-$seconds}" "${rate:-?}" "$outcome"
done
if [ "$failed" -ne 0 ]; then
  for fuzzer in "${fuzzers[@]}"; do
    if [ "$(cat "$logs/$fuzzer.rc")" != 0 ]; then
      echo "---- $fuzzer"
      tail -n 40 "$logs/$fuzzer.log"
    fi
  done
fi
exit "$failed"
