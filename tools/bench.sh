#!/usr/bin/env bash
# Builds the release benchmarks under bench/ and runs them. Arguments go to every benchmark program
# (for example --benchmark_filter=IntHashMap). BENCH_NATIVE=1 adds -march=native.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bash "$root/tools/install-deps.sh"
configure "$root/build/bench" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DENGINE_TESTS=OFF -DENGINE_BENCH=ON "-DENGINE_NATIVE=${BENCH_NATIVE:-0}"
cmake --build "$root/build/bench" -j "$jobs"
for program in "$root"/build/bench/bench/bench_*; do
  [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  "$program" "$@"
done
