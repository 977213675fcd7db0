// One runtime start-up for every test of the program: Mono starts once per process.
#include <gtest/gtest.h>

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
  testing::AddGlobalTestEnvironment(new ManagedRuntimeEnvironment);
  return RUN_ALL_TESTS();
}
