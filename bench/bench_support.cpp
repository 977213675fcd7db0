#include "bench/bench_support.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>

#include "foundation/memory/memory_manager.h"
#include "foundation/system/platform_services.h"

int RunBenchmarksOnGameHeaps(int argc, char** argv, void (*afterSetUp)(), void (*beforeTeardown)()) {
  SetMainThreadId(CurrentThreadId());
  InitializeMainThreadHeap();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (afterSetUp != nullptr) afterSetUp();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (beforeTeardown != nullptr) beforeTeardown();
  MemoryFrameMaintenance(true);
  ShutdownMemoryManager();
  std::fflush(nullptr);
  _exit(0);
}

int RunBenchmarksOnSoftwareRasteriser(int argc, char** argv) {
  setenv("LP_NUM_THREADS", "4", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

double ProcessCpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}
