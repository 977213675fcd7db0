#!/usr/bin/env bash
# Builds the release benchmarks under bench/ and runs them. Arguments go to every benchmark program
# (for example --benchmark_filter=IntHashMap). BENCH_NATIVE=1 adds -march=native. Every program ends
# with its ratio lines ("ratio <engine benchmark> <peer> <engine time / peer time>"); they are
# collected, with the program's name in front, in build/bench/ratios.txt.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bash "$root/tools/install-deps.sh"
configure "$root/build/bench" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DENGINE_TESTS=OFF -DENGINE_BENCH=ON "-DENGINE_NATIVE=${BENCH_NATIVE:-0}"
cmake --build "$root/build/bench" -j "$jobs"
ratios="$root/build/bench/ratios.txt"
: > "$ratios"
failed=()
silent=()
programs=0
for program in "$root"/build/bench/bench/bench_*; do
  [ -x "$program" ] || continue
  name="$(basename "$program")"
  programs=$((programs + 1))
  echo "== $name"
  if ! "$program" "$@" | tee "$root/build/bench/$name.txt"; then failed+=("$name"); fi
  sed -n "s/^ratio /$name /p" "$root/build/bench/$name.txt" >> "$ratios"
  grep -q "^ratio " "$root/build/bench/$name.txt" || silent+=("$name")
done
echo "ratios: $ratios ($programs programs, $(wc -l < "$ratios") ratio lines)"
# A program without a peer prints no ratio; any other one that prints none has lost its comparison.
if [ ${#silent[@]} -ne 0 ]; then echo "no ratio lines: ${silent[*]}"; fi
if [ ${#failed[@]} -ne 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
