/*
 * Runs a benchmark program from start to exit: sets up the main thread's heap, runs the registered
 * benchmarks through a reporter that then prints the ratios, and ends the process. The heap setup
 * happens once, so the entry points can call each other freely.
 */
#include "bench/bench_support.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>

#include "bench/ratio_reporter.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/system/platform_services.h"

void SetUpGameHeaps() {
  static bool done = false;
  if (done) return;
  done = true;
  SetMainThreadId(CurrentThreadId());
  InitializeMainThreadHeap();
}

int RunWithRatios(int argc, char** argv, const RatioPairs& pairs) {
  SetUpGameHeaps();
  benchmark::Initialize(&argc, argv);
  // Unknown arguments end the run before any benchmark starts.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(pairs);
  benchmark::Shutdown();
  std::fflush(nullptr);
  return 0;
}

// Returns only on failure, and then without teardown.
int RunBenchmarksOnGameHeaps(int argc, char** argv, void (*afterSetUp)(), void (*beforeTeardown)()) {
  SetUpGameHeaps();
  if (afterSetUp != nullptr) afterSetUp();
  if (RunWithRatios(argc, argv) != 0) return 1;
  if (beforeTeardown != nullptr) beforeTeardown();
  MemoryFrameMaintenance(true);
  ShutdownMemoryManager();
  std::fflush(nullptr);
  // Skips static destructors, which would otherwise run after the memory manager is gone. It does
  // not flush stdio either, hence the fflush before it.
  _exit(0);
}

// The final 0 of setenv keeps a thread count already set in the environment.
int RunBenchmarksOnSoftwareRasteriser(int argc, char** argv) {
  // A fixed number of rasteriser threads, whatever the machine, so that runs compare (process CPU
  // time counts their work too). The driver's objects go with the process.
  setenv("LP_NUM_THREADS", "4", 0);
  return RunWithRatios(argc, argv) != 0 ? 1 : 0;
}

// Sums the CPU time of all threads of the process, so it can grow faster than the wall clock.
double ProcessCpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}
