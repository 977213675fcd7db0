#!/usr/bin/env bash
# Checks the include graph of the folders, builds the test build (AddressSanitizer +
# UndefinedBehaviorSanitizer, -O1 -g, with every header compiled together and each alone) and runs
# every test with CTest in parallel, runs the game on a seeded subset of damaged sample data
# folders, runs the stress tests again under ThreadSanitizer, builds the release build
# (RelWithDebInfo: the tests, every benchmark, the tools and the fuzz targets) and runs its tests,
# then builds the fuzz targets with clang and libFuzzer and runs each on its seeds.
#   tools/test.sh           build and run the tests; each fuzz target runs for 5 seconds
#   tools/test.sh --fuzz    each fuzz target runs for FUZZ_SECONDS (default 60)
set -euo pipefail
source "$(dirname "$0")/common.sh"
fuzz=0
for argument in "$@"; do
  case "$argument" in
    --fuzz) fuzz=1 ;;
    *) echo "unknown option: $argument" >&2; exit 2 ;;
  esac
done
bash "$root/tools/install-deps.sh"
python3 "$root/tools/check_folders.py" --self-test
python3 "$root/tools/check_folders.py" "$root"
python3 "$root/tools/check_module_interfaces.py" "$root"
# The front page's and the subsystem pages' links, and a page for every subsystem folder.
python3 "$root/tools/check_docs.py" --self-test
python3 "$root/tools/check_docs.py" "$root"

# A clean clone on a shared disk (CI) keeps only the build in use: the three builds together are
# larger than some machines have free.
free_build() {
  if [ "${ENGINE_FREE_BUILDS:-0}" = 1 ]; then rm -rf "$1"; fi
}

# Every build's wall time and size on disk when its tests end, and the peak of build/ over the run,
# so that each CI log shows where the time and the disk go. The builds only grow until they are
# freed, so build/'s size at these points is its peak.
run_started=$(date +%s)
build_started=$run_started
peak_bytes=0
gib() { awk -v b="$1" 'BEGIN { printf "%.1f GiB", b / 1073741824 }'; }
measure_build() {  # measure_build NAME DIR: the build's time since the last mark and its size now
  local now size all
  now=$(date +%s)
  size=$(du -sb "$2" 2>/dev/null | cut -f1); size=${size:-0}
  all=$(du -sb "$root/build" 2>/dev/null | cut -f1); all=${all:-0}
  [ "$all" -gt "$peak_bytes" ] && peak_bytes=$all
  echo "ci-measure: build $1: $((now - build_started)) s, $(gib "$size") on disk (build/ $(gib "$all"))"
  build_started=$now
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:${TSAN_OPTIONS:-}"

# The sanitizer builds keep line tables only (-g1): enough for the sanitizers' reports and a
# debugger's file:line, at a fraction of the disk that full debug information takes.
configure "$root/build/test" -DCMAKE_BUILD_TYPE= "-DCMAKE_CXX_FLAGS=-O1 -g1" "-DCMAKE_C_FLAGS=-O1 -g1" \
  -DENGINE_SANITIZE=address -DENGINE_MEMORY_PASSTHROUGH=ON -DENGINE_HEADER_CHECKS=ON
cmake --build "$root/build/test" -j "$jobs"
ctest --test-dir "$root/build/test" -j "$jobs" --output-on-failure --timeout 600
# Once more with a display present, as on a desktop: nothing may depend on there being none.
xvfb-run -a -s "-noreset -screen 0 1920x1080x24" \
  ctest --test-dir "$root/build/test" -j "$jobs" --output-on-failure --timeout 600
# The game on damaged copies of the sample data folders: a fixed seeded subset (about 15 s) of what
# tools/corrupt_data_folders.py runs in full.
python3 "$root/tools/corrupt_data_folders.py" --build "$root/build/test" --subset --jobs "$jobs"
measure_build test "$root/build/test"
free_build "$root/build/test"

configure "$root/build/tsan" -DCMAKE_BUILD_TYPE= "-DCMAKE_CXX_FLAGS=-O1 -g1" "-DCMAKE_C_FLAGS=-O1 -g1" \
  -DENGINE_SANITIZE=thread -DENGINE_MEMORY_PASSTHROUGH=ON
stress_targets=$(ninja -C "$root/build/tsan" -t targets all | sed -n 's/^\([A-Za-z0-9_]*stress_tests\): .*/\1/p' | sort -u)
if [ -n "$stress_targets" ]; then
  # shellcheck disable=SC2086
  cmake --build "$root/build/tsan" -j "$jobs" --target $stress_targets
  ctest --test-dir "$root/build/tsan" -j "$jobs" -L stress --output-on-failure --timeout 900
fi
# The audio engine's and the audio integration's programs (label threads) run mixer, feeder, stream
# and deletion threads beside the caller in nearly every case, so they run here whole as well.
cmake --build "$root/build/tsan" -j "$jobs" --target audio_engine_tests audio_system_tests
ctest --test-dir "$root/build/tsan" -j "$jobs" -L threads --output-on-failure --timeout 900
measure_build tsan "$root/build/tsan"
free_build "$root/build/tsan"

# The release build: what the optimiser does with the code must not change a test's outcome. The
# benchmarks are built here, not run (tools/bench.sh runs them).
# Line tables here too: the call-stack tests read function names and source lines, nothing more.
# The optimiser's analyses find the most warnings, so this build turns them into errors: a warning in
# our own code fails the run (the log's release-warnings line counts them, 0 when it passes).
configure "$root/build/relwithdebinfo" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_BENCH=ON -DENGINE_WERROR=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
release_log="$root/build/relwithdebinfo/build.log"
set +e
cmake --build "$root/build/relwithdebinfo" -j "$jobs" 2>&1 | tee "$release_log"
build_status=${PIPESTATUS[0]}
set -e
echo "ci-measure: release-warnings: $(grep -c -e 'warning:' -e '\[-Werror' "$release_log" || true) (built with -Werror)"
[ "$build_status" -eq 0 ] || exit "$build_status"
ctest --test-dir "$root/build/relwithdebinfo" -j "$jobs" --output-on-failure --timeout 600
measure_build relwithdebinfo "$root/build/relwithdebinfo"

free_build "$root/build/relwithdebinfo"

# The fuzz targets, built with clang and libFuzzer, each run on its seeds: a few seconds in every
# run so that the libFuzzer build cannot rot, FUZZ_SECONDS (default 60) with --fuzz.
fuzz_seconds=5
if [ "$fuzz" -eq 1 ]; then fuzz_seconds="${FUZZ_SECONDS:-60}"; fi
bash "$root/tools/run_fuzzers.sh" "$fuzz_seconds"
measure_build fuzz "$root/build/fuzz"
free_build "$root/build/fuzz"
echo "ci-measure: the whole run: $(( $(date +%s) - run_started )) s, peak of build/ $(gib "$peak_bytes")"
