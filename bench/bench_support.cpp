#include "bench/bench_support.h"

#include <unistd.h>

#include <cstdio>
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
