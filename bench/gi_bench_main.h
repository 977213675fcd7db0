// The main the GI benchmarks share: the game's heaps, then the GI library's default allocator for its
// own blocks, then the run with the ratio lines.
#pragma once

#include "bench/bench_support.h"
#include "gi/runtime/memory/gi_memory.h"

// beforeRun, where given, installs or registers what the program's benchmarks need once the
// allocator is set.
inline int RunGiBenchmarks(int argc, char** argv, void (*beforeRun)() = nullptr) {
  SetUpGameHeaps();
  static DefaultGiAllocator allocator;
  GiSetAllocator(&allocator);
  if (beforeRun != nullptr) beforeRun();
  return RunWithRatios(argc, argv);
}
