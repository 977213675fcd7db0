// The main of the managed test programs whose tests start and stop the runtime themselves: only the
// --gc-stress flag, read before any test starts the runtime.
#include <gtest/gtest.h>

#include "scripting/tests/runtime/gc_stress_flag.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ApplyGcStressFlag(argc, argv);
  return RUN_ALL_TESTS();
}
