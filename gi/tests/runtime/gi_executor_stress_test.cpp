// Systems solved by the update cycle on four worker threads: each system's main output is byte for
// byte what a direct compact solve with the same target gives.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "gi/runtime/kernels/compact_solve.h"
#include "gi/runtime/manager/gi_manager.h"
#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/objects/gi_linking.h"
#include "gi/runtime/objects/gi_objects.h"
#include "gi/runtime/scheduler/gi_executors.h"
#include "gi/tests/runtime/gi_transfer_fixture.h"

namespace {

using namespace gi_transfer_test;

// Runs a dispatch to its end: one thread per job record, with all four joined before Dispatch
// returns, so no worker still writes when the caller goes on.
class ThreadDispatcher : public GiWorkDispatcher {
 public:
  void Destroy() override {}
  // Must equal the loop bound in Dispatch, which indexes records 0 to 3. The tests also expect one
  // scratch record per worker.
  int32_t WorkerCount() override { return 4; }
  void Dispatch(GiJobRecord* records, const char*) override {
    std::vector<std::thread> threads;
    // The index is captured by value. A reference would see the loop's later increments while the
    // thread is still starting.
    for (int32_t i = 0; i < 4; ++i) threads.emplace_back([records, i] { RunEngineWorkerJob(&records[i]); });
    for (std::thread& thread : threads) thread.join();
  }
};

// What the test's solve wrapper reads: the blob and its input list (the system's shared data) and
// the target (output 0 of the input).
struct SharedSolveData {
  const uint8_t* blob;
  const uint8_t* const* inputs;
};

// Runs on several workers at once, so it keeps no state of its own: it works from the record and
// the scratch it is handed.
bool CompactFull(const GiSystemSolveRecord& record, void* scratch, int32_t* elapsed, int32_t* texels) {
  // The cast is unchecked, so a system solved through this function must have its sharedData
  // pointing at a SharedSolveData.
  const auto* shared = static_cast<const SharedSolveData*>(record.sharedData);
  const auto* target = static_cast<const GiSolveTarget*>(record.outputs[0]);
  *elapsed = 0;
  return SolveOutputsCompact(*target, shared->blob, shared->inputs, static_cast<float*>(scratch), texels);
}

class TargetInput : public GiSystemInput {
 public:
  uint32_t Query(uint32_t, uint32_t) override { return 0; }
  void Bind(int32_t, GiDataObject*) override {}
  const GiInputDescriptor* Descriptor() override { return &descriptor; }
  // Counts only a "valid" mark on output 0. One solve of the input is therefore expected to leave
  // validated at exactly 1.
  void SetOutputValid(int32_t index, bool valid) override {
    if (index == 0 && valid) ++validated;
  }
  void* GetOutput(int32_t index) override { return index == 0 ? &target : nullptr; }
  GiInputDescriptor descriptor;
  GiSolveTarget target;
  int validated = 0;
};

// Release does nothing because the test's vector owns these systems. Deleting one here would free
// memory inside that vector.
class SolvedSystem : public GiSystem {
 public:
  void Release() override {}
};

TEST(GiExecutorStressTest, FourWorkersSolveEverySystemAsADirectSolveDoes) {
  DefaultGiAllocator allocator;
  GiSetAllocator(&allocator);
  GiSolverServices solvers{};
  solvers.solveSystemInputFull = CompactFull;
  GiInstallSolverServices(&solvers);

  const std::vector<uint16_t> scales = {4096, 2048, 8192};
  const Blob blob = BuildBlob(3, 2, scales, {1, 0, 0}, {0x21, 0x03, 0x10, 0x00}, {{1, 0}, {2, 1}}, {{{3, 1}, {1, 0}}});
  constexpr int kSystems = 12;
  std::vector<std::vector<uint8_t>> sources;
  // Sized up front because addresses of these elements are stored later in the systems and in the
  // shared records. Growing the vectors afterwards would leave those pointers dangling.
  std::vector<SharedSolveData> shared(kSystems);
  std::vector<std::vector<const uint8_t*>> inputLists(kSystems);
  for (int s = 0; s < kSystems; ++s) {
    // System s reads sources 2s and 2s+1, and their values depend on s. For s = 2 the first source
    // starts at 2.5 and holds 0.5 in its sixth value, and the second source holds 2.75.
    sources.push_back(FloatSource(7, {0.5f + s, 1.0f, 2.0f, 0.0f, 3.0f, 0.25f * s, 1.5f, 0.0f}));
    sources.push_back(FloatSource(9, {1.25f, 0.75f + s, 0.125f, 0.0f}));
  }
  std::vector<std::vector<uint64_t>> outputs(kSystems, std::vector<uint64_t>(8, 0));
  std::vector<std::vector<uint64_t>> direct(kSystems, std::vector<uint64_t>(8, 0));
  // The threaded and the direct solve get separate block change arrays with equal starting values,
  // so neither run sees what the other wrote.
  std::vector<std::vector<float>> change(kSystems, {5.0f, 0.0f}), directChange(kSystems, {5.0f, 0.0f});
  std::vector<TargetInput> inputs(kSystems);
  std::vector<SolvedSystem> systems(kSystems);
  {
    // Declared before the scheduler and so destroyed after it, since the scheduler is given a
    // pointer to it. This scope also ends the scheduler while the allocator and solver services
    // are still installed.
    ThreadDispatcher dispatcher;
    GiRuntimeScheduler scheduler(0, 0, 0, 0, 0, 0, nullptr, nullptr, &dispatcher, nullptr, 0, 0);
    ASSERT_EQ(scheduler.scratchRecords.Size(), 4u);
    for (int s = 0; s < kSystems; ++s) {
      // Taken only after all sources have been pushed, as data() pointers must refer to the final
      // buffers.
      inputLists[s] = {sources[2 * s].data(), sources[2 * s + 1].data()};
      shared[s] = {blob.bytes.data(), inputLists[s].data()};
      TargetInput& input = inputs[s];
      input.descriptor.needsSolve = 1;
      // 256 bytes, the size of the 64-float scratch array used for the direct solve below.
      input.descriptor.scratchBytes = 16 * 16;
      input.target.pitch = 4;
      input.target.mainOutput = outputs[s].data();
      input.target.blockChange = change[s].data();
      SolvedSystem& system = systems[s];
      // First key bytes run from 1 to 12, so each system has its own table entry.
      system.key.bytes[0] = uint8_t(s + 1);
      system.inputs[0] = &input;
      system.inputCount = 1;
      system.currentInput = 0;
      system.sharedData = &shared[s];
      ASSERT_TRUE(scheduler.keyedTables[0].Insert(system.key, &system));
    }
    scheduler.Update();
    for (int s = 0; s < kSystems; ++s) {
      SCOPED_TRACE(s);
      EXPECT_EQ(inputs[s].validated, 1);
      // A copy of the target with just the two output pointers redirected, so the direct solve
      // uses the same settings without overwriting the results to compare.
      GiSolveTarget target = inputs[s].target;
      target.mainOutput = direct[s].data();
      target.blockChange = directChange[s].data();
      alignas(16) float scratch[64] = {};
      int32_t computed = 0;
      ASSERT_TRUE(SolveOutputsCompact(target, blob.bytes.data(), inputLists[s].data(), scratch, &computed));
      EXPECT_EQ(outputs[s], direct[s]);
      // Guards the comparison above: two solves that both wrote nothing would also be equal.
      EXPECT_NE(direct[s], std::vector<uint64_t>(8, 0));
    }
    // Takes the systems out of the table while the scheduler still exists. The vector, not the
    // table, owns them.
    for (int s = 0; s < kSystems; ++s) scheduler.keyedTables[0].Remove(systems[s].key);
  }
  // Both installed pointers refer to locals of this test, so they are cleared before those locals
  // end.
  GiInstallSolverServices(nullptr);
  GiSetAllocator(nullptr);
}

// The whole caller-side path: the manager creates the system, the insertion command puts it into the
// scheduler's system table, and the manager's update solves it on four worker threads.
TEST(GiExecutorStressTest, SystemInsertedThroughTheManagerSolvesDuringItsUpdate) {
  DefaultGiAllocator allocator;
  GiSetAllocator(&allocator);
  GiSolverServices solvers{};
  solvers.solveSystemInputFull = CompactFull;
  GiInstallSolverServices(&solvers);

  const Blob blob = BuildBlob(3, 2, {4096, 2048, 8192}, {1, 0, 0}, {0x21, 0x03, 0x10, 0x00}, {{1, 0}, {2, 1}},
                              {{{3, 1}, {1, 0}}});
  const std::vector<uint8_t> first = FloatSource(7, {0.5f, 1.0f, 2.0f, 0.0f, 3.0f, 0.75f, 1.5f, 0.0f});
  const std::vector<uint8_t> second = FloatSource(9, {1.25f, 1.75f, 0.125f, 0.0f});
  const uint8_t* inputList[2] = {first.data(), second.data()};
  const SharedSolveData shared{blob.bytes.data(), inputList};
  std::vector<uint64_t> output(8, 0), direct(8, 0);
  std::vector<float> change = {5.0f, 0.0f}, directChange = {5.0f, 0.0f};
  TargetInput input;
  input.descriptor.needsSolve = 1;
  input.descriptor.scratchBytes = 16 * 16;
  input.target.pitch = 4;
  input.target.mainOutput = output.data();
  input.target.blockChange = change.data();
  {
    ThreadDispatcher dispatcher;
    GiManagerSettings settings;
    settings.workDispatcher = &dispatcher;
    GiRuntimeManager manager(settings, nullptr);
    GiRuntimeScheduler* scheduler = manager.RuntimeScheduler();
    ASSERT_NE(scheduler, nullptr);
    ASSERT_EQ(scheduler->scratchRecords.Size(), 4u);
    // The lookup straight after ForwardInsertSystem depends on this: a queued command might not
    // have reached the table by then.
    ASSERT_FALSE(scheduler->QueuesCommands());
    GiHashKey key;
    key.bytes[0] = 0x5A;
    GiSystem* system = manager.CreateOrReuseSystem(key);
    ASSERT_NE(system, nullptr);
    // SetInputs is called through the runtime type, while the manager hands back the base pointer.
    auto* runtime = dynamic_cast<GiRuntimeSystem*>(system);
    ASSERT_NE(runtime, nullptr);
    GiSystemInput* const inputs[1] = {&input};
    ASSERT_TRUE(runtime->SetInputs(inputs, 1, 0));
    system->sharedData = &shared;

    // Known to the manager only: the update solves nothing.
    manager.Update();
    EXPECT_EQ(input.validated, 0);
    EXPECT_EQ(output, std::vector<uint64_t>(8, 0));
    // Shows why nothing was solved: creating the system did not enter it in the table that the
    // scheduler works through.
    EXPECT_EQ(scheduler->keyedTables[0].Find(key), nullptr);

    ASSERT_TRUE(manager.ForwardInsertSystem(system));
    EXPECT_EQ(scheduler->keyedTables[0].Find(key), system);
    EXPECT_NE(system->flags & kGiSystemFlagInserted, 0u);
    manager.Update();
    // The first update left the count at 0, so this single mark belongs to the update after the
    // insertion.
    EXPECT_EQ(input.validated, 1);

    // Same method as in the first test: copy the target, redirect its outputs, solve directly with
    // equal starting values and compare all eight words.
    GiSolveTarget target = input.target;
    target.mainOutput = direct.data();
    target.blockChange = directChange.data();
    alignas(16) float scratch[64] = {};
    int32_t computed = 0;
    ASSERT_TRUE(SolveOutputsCompact(target, blob.bytes.data(), inputList, scratch, &computed));
    EXPECT_NE(direct, std::vector<uint64_t>(8, 0));
    EXPECT_EQ(output, direct);
  }
  GiInstallSolverServices(nullptr);
  GiSetAllocator(nullptr);
}

}  // namespace
