// The system executor: its cycle rotation, the grow-only worker scratch and the solver calls.
#include <gtest/gtest.h>

#include <vector>

#include "gi/runtime/scheduler/gi_executors.h"
#include "gi/tests/runtime/gi_scheduler_test_support.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

struct SolverLog {
  std::vector<char> calls;  // 'F' full, 'I' incremental
  std::vector<void*> scratch;
  bool fullSucceeds = true;
};
SolverLog solverLog;

bool TestFull(const GiSystemSolveRecord&, void* scratch, int32_t* elapsed, int32_t* texels) {
  solverLog.calls.push_back('F');
  solverLog.scratch.push_back(scratch);
  *elapsed = 3;
  *texels = 10;
  return solverLog.fullSucceeds;
}
bool TestIncremental(const GiSystemSolveRecord&, void* scratch, int32_t* elapsed, int32_t* texels) {
  solverLog.calls.push_back('I');
  solverLog.scratch.push_back(scratch);
  *elapsed = 1;
  *texels = 2;
  return true;
}
bool Stale(const GiSystemSolveRecord&) { return false; }

class TestInput : public GiSystemInput {
 public:
  uint32_t Query(uint32_t, uint32_t) override { return 0; }
  void Bind(int32_t, GiDataObject*) override {}
  const GiInputDescriptor* Descriptor() override { return &descriptor; }
  void SetOutputValid(int32_t index, bool valid) override { validCalls.push_back({index, valid}); }
  void* GetOutput(int32_t index) override { return index == 0 ? &output : nullptr; }
  GiInputDescriptor descriptor;
  std::vector<std::pair<int32_t, bool>> validCalls;
  int output = 0;
};

class ReadySystem : public GiSystem {
 public:
  void Release() override {}
  bool IsReadyAgainst(const uint32_t*, int32_t) override { return ready; }
  bool ready = true;
};

class AppliedScheduler : public RecordingScheduler {
 public:
  AppliedScheduler() : RecordingScheduler(nullptr) {}
  void OnSystemInputsApplied(GiSystem*) override { ++applied; }
  int applied = 0;
};

class SystemExecutor : public ::testing::Test {
 protected:
  void SetUp() override {
    solverLog = {};
    const GiSolverServices solvers = {TestFull, TestIncremental, Stale};
    GiInstallSolverServices(&solvers);
    input.descriptor.needsSolve = 1;
    input.descriptor.scratchBytes = 256;
    system.inputs[0] = &input;
    system.inputCount = 1;
    system.currentInput = 0;
  }
  void TearDown() override { GiInstallSolverServices(nullptr); }
  // The runtime's allocator (the scratch comes from it), checked to get every block back.
  ScopedCountingAllocator counting;
  TestInput input;
  ReadySystem system;
};

TEST_F(SystemExecutor, WithoutInputsOnlyTheCounterMovesAndAnUnreadySystemStays) {
  AppliedScheduler scheduler;
  system.inputCount = 0;
  system.cycleLength = 3;
  system.cycleCounter = 2;
  SolveSystemInputs(scheduler, &system, 0);
  EXPECT_EQ(system.cycleCounter, 0);
  EXPECT_EQ(system.changeFlags, 0);
  EXPECT_TRUE(solverLog.calls.empty());
  system.inputCount = 1;
  system.ready = false;
  SolveSystemInputs(scheduler, &system, 0);
  EXPECT_EQ(system.cycleCounter, 0);
  EXPECT_TRUE(solverLog.calls.empty());
}

TEST_F(SystemExecutor, FullSolvesEveryThirdCycleAndIncrementalOnesBetween) {
  AppliedScheduler scheduler;
  system.cycleLength = 3;
  for (int i = 0; i < 6; ++i) SolveSystemInputs(scheduler, &system, 0);
  EXPECT_EQ(std::string(solverLog.calls.begin(), solverLog.calls.end()), "FIIFII");
  EXPECT_EQ(scheduler.applied, 2);
  // The last cycle was incremental: partial done, and updated from the full one before.
  EXPECT_EQ(system.changeFlags, kGiSystemPartialDone | kGiSystemUpdated);
  ASSERT_EQ(input.validCalls.size(), 8u);
  EXPECT_EQ(input.validCalls[0], std::make_pair(0, true));
  EXPECT_EQ(input.validCalls[1], std::make_pair(1, false));
}

TEST_F(SystemExecutor, AFailedFullSolveLeavesOutputsButClearsTheChange) {
  AppliedScheduler scheduler;
  solverLog.fullSucceeds = false;
  input.changed = 1;
  system.changeFlags = kGiSystemFullRequested;
  SolveSystemInputs(scheduler, &system, 0);
  EXPECT_EQ(std::string(solverLog.calls.begin(), solverLog.calls.end()), "F");
  EXPECT_TRUE(input.validCalls.empty());
  EXPECT_EQ(input.changed, 0);
  EXPECT_EQ(system.changeFlags, kGiSystemUpdated);
  EXPECT_EQ(scheduler.applied, 0);
}

TEST_F(SystemExecutor, TheScratchGrowsOnlyAndAFailedAllocationIsRetried) {
  {
    AppliedScheduler scheduler;
    ASSERT_EQ(scheduler.scratchRecords.Size(), 1u);
    const size_t before = counting.allocator.allocations.size();
    SolveSystemInputs(scheduler, &system, 0);
    ASSERT_EQ(counting.allocator.allocations.size(), before + 1);
    EXPECT_EQ(counting.allocator.allocations.back().size, 256u);
    EXPECT_EQ(counting.allocator.allocations.back().alignment, 16u);
    // Not above the capacity: the same block, no allocator call.
    input.descriptor.scratchBytes = 128;
    SolveSystemInputs(scheduler, &system, 0);
    EXPECT_EQ(counting.allocator.allocations.size(), before + 1);
    ASSERT_EQ(solverLog.scratch.size(), 2u);
    EXPECT_EQ(solverLog.scratch[0], solverLog.scratch[1]);
    // Larger, with the allocator refusing: no block, capacity 0, and the input's solve fails.
    input.descriptor.scratchBytes = 1024;
    counting.allocator.failNext = 1;
    input.changed = 1;
    SolveSystemInputs(scheduler, &system, 0);
    EXPECT_EQ(solverLog.calls.size(), 2u);
    EXPECT_EQ(scheduler.scratchRecords.begin[0]->capacity, 0u);
    EXPECT_EQ(scheduler.scratchRecords.begin[0]->block, nullptr);
    EXPECT_EQ(input.changed, 0);
    // The next cycle tries again.
    SolveSystemInputs(scheduler, &system, 0);
    EXPECT_EQ(solverLog.calls.size(), 3u);
    EXPECT_EQ(scheduler.scratchRecords.begin[0]->capacity, 1024u);
  }
  EXPECT_EQ(counting.allocator.Live(), 0u);
}

}  // namespace
