// The managed test programs' --gc-stress flag: the collector gets a 64 KiB nursery, so that it runs
// (and moves young objects) between almost every pair of managed calls. Read before the runtime
// starts, since the collector takes its parameters at start-up.
#pragma once

#include <cstdlib>
#include <cstring>

inline void ApplyGcStressFlag(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gc-stress") == 0) setenv("MONO_GC_PARAMS", "nursery-size=64k", 1);
  }
}
