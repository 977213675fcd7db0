// One runtime start-up for every test of the program: Mono starts once per process. With
// --gc-stress the collector gets a 64 KiB nursery, so that it runs (and moves young objects) between
// almost every pair of managed calls.
#include <gtest/gtest.h>

#include "scripting/tests/runtime/gc_stress_flag.h"
#include "scripting/tests/runtime/runtime_test_support.h"

namespace {
class ManagedRuntimeEnvironment : public testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(StartTestRuntime()); }
  void TearDown() override { StopTestRuntime(); }
};
}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  ApplyGcStressFlag(argc, argv);
  testing::AddGlobalTestEnvironment(new ManagedRuntimeEnvironment);
  return RUN_ALL_TESTS();
}
