// The system executor: its cycle rotation, the grow-only worker scratch and the solver calls.
#include <gtest/gtest.h>

#include <vector>

#include "gi/runtime/scheduler/gi_executors.h"
#include "gi/runtime/kernels/probe_kernels.h"
#include "gi/tests/runtime/gi_probe_fixture.h"
#include "gi/tests/runtime/gi_scheduler_test_support.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

// Global because the solver hooks are plain functions with no user pointer to carry a log. SetUp
// resets it so that one test's calls don't show up in the next.
struct SolverLog {
  std::vector<char> calls;  // 'F' full, 'I' incremental
  // Gets one entry per solver call, in step with calls, so entry i is the scratch passed to call
  // i.
  std::vector<void*> scratch;
  bool fullSucceeds = true;
};
SolverLog solverLog;

// Reports time 3 and 10 texels, figures distinct from the incremental stub's 1 and 2, so the
// statistics show which solver they came from. Both are written even when the call is set to fail.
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
// Reports the inputs as never current, so a cycle can't be skipped on the ground that nothing has
// changed.
bool Stale(const GiSystemSolveRecord&) { return false; }

class TestInput : public GiSystemInput {
 public:
  uint32_t Query(uint32_t, uint32_t) override { return 0; }
  void Bind(int32_t, GiDataObject*) override {}
  const GiInputDescriptor* Descriptor() override { return &descriptor; }
  // Keeps every call in order and unfiltered, so tests can check both the sequence and the absence
  // of calls.
  void SetOutputValid(int32_t index, bool valid) override { validCalls.push_back({index, valid}); }
  void* GetOutput(int32_t index) override { return index == 0 ? &output : nullptr; }
  GiInputDescriptor descriptor;
  std::vector<std::pair<int32_t, bool>> validCalls;
  int output = 0;
};

// Readiness is a plain switch here; the arguments are ignored.
class ReadySystem : public GiSystem {
 public:
  void Release() override {}
  bool IsReadyAgainst(const uint32_t*, int32_t) override { return ready; }
  bool ready = true;
};

// Release deletes the object, so instances must come from new.
class GiVolumeForTest : public GiVolume {
 public:
  void Release() override { delete this; }
};

// Counts the notification in place of the base class's handling, so tests can tell how many solves
// led to it.
class AppliedScheduler : public RecordingScheduler {
 public:
  explicit AppliedScheduler(GiStatistics* statistics = nullptr) : RecordingScheduler(nullptr, statistics) {}
  void OnSystemInputsApplied(GiSystem*) override { ++applied; }
  int applied = 0;
};

class SystemExecutor : public ::testing::Test {
 protected:
  void SetUp() override {
    solverLog = {};
    GiSolverServices solvers{};
    solvers.solveSystemInputFull = TestFull;
    solvers.solveSystemInputIncremental = TestIncremental;
    solvers.areInputsCurrent = Stale;
    GiInstallSolverServices(&solvers);
    input.descriptor.needsSolve = 1;
    input.descriptor.scratchBytes = 256;
    system.inputs[0] = &input;
    system.inputCount = 1;
    system.currentInput = 0;
  }
  // Runs before the fixture's members are destroyed, so the solver hooks are gone before the
  // counting allocator goes.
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
  // The last step of a cycle of three: the counter goes from 2 round to 0 although there is no
  // input to solve.
  system.cycleCounter = 2;
  SolveSystemInputs(scheduler, &system, 0);
  EXPECT_EQ(system.cycleCounter, 0);
  EXPECT_EQ(system.changeFlags, 0);
  EXPECT_TRUE(solverLog.calls.empty());
  system.inputCount = 1;
  system.ready = false;
  SolveSystemInputs(scheduler, &system, 0);
  // An unready system doesn't advance at all. The counter is still 0, so the full step is not lost
  // while it waits.
  EXPECT_EQ(system.cycleCounter, 0);
  EXPECT_TRUE(solverLog.calls.empty());
}

TEST_F(SystemExecutor, FullSolvesEveryThirdCycleAndIncrementalOnesBetween) {
  GiStatistics statistics;
  AppliedScheduler scheduler(&statistics);
  system.cycleLength = 3;
  input.descriptor.key.bytes[0] = 9;
  // The divisor for the texel ratio: a full solve gives 10 / 5 = 2.0 and an incremental one 2 / 5
  // = 0.4.
  input.descriptor.sampleCount = 5;
  // Two rounds of a cycle of three, so the full solver is due on the first and fourth calls.
  for (int i = 0; i < 6; ++i) SolveSystemInputs(scheduler, &system, 0);
  EXPECT_EQ(std::string(solverLog.calls.begin(), solverLog.calls.end()), "FIIFII");
  // Under the current input's key: full times, incremental times, recomputed texels per sample.
  GiStatistics::Figures full, incremental, ratio;
  ASSERT_TRUE(statistics.KeyedChannel(1, input.descriptor.key, 0, &full));
  ASSERT_TRUE(statistics.KeyedChannel(1, input.descriptor.key, 4, &incremental));
  ASSERT_TRUE(statistics.KeyedChannel(1, input.descriptor.key, 5, &ratio));
  // All six cycles are counted in the full-time channel, but the sum below holds just the two full
  // solves, 2 * 3 time units. The incremental cycles add nothing to it.
  EXPECT_EQ(full.count, 6u);
  EXPECT_DOUBLE_EQ(full.sum, 2 * 3 * kGiExecutorTimeFactor);
  EXPECT_DOUBLE_EQ(incremental.sum, 4 * 1 * kGiExecutorTimeFactor);
  // 2 * 2.0 + 4 * 0.4 = 5.6: both kinds of solve feed the ratio channel.
  EXPECT_DOUBLE_EQ(ratio.sum, 2 * (10.0 / 5) + 4 * (2.0 / 5));
  // Matches the two full solves; the four incremental ones don't send the notification.
  EXPECT_EQ(scheduler.applied, 2);
  // The last cycle was incremental: partial done, and updated from the full one before.
  EXPECT_EQ(system.changeFlags, kGiSystemPartialDone | kGiSystemUpdated);
  ASSERT_EQ(input.validCalls.size(), 8u);
  // The first two marks make output 0 valid and then output 1 invalid.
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
  // With no validity call, the outputs keep whatever state they had before the failed solve.
  EXPECT_TRUE(input.validCalls.empty());
  // The change is consumed even though the solve failed, so this flag won't bring about another
  // attempt.
  EXPECT_EQ(input.changed, 0);
  // An exact comparison: the full request is gone, and no partial or other flag is left beside the
  // updated one.
  EXPECT_EQ(system.changeFlags, kGiSystemUpdated);
  EXPECT_EQ(scheduler.applied, 0);
}

TEST_F(SystemExecutor, TheScratchGrowsOnlyAndAFailedAllocationIsRetried) {
  {
    AppliedScheduler scheduler;
    ASSERT_EQ(scheduler.scratchRecords.Size(), 1u);
    // Taken after the scheduler is built, so allocations made by its construction don't count.
    const size_t before = counting.allocator.allocations.size();
    SolveSystemInputs(scheduler, &system, 0);
    ASSERT_EQ(counting.allocator.allocations.size(), before + 1);
    EXPECT_EQ(counting.allocator.allocations.back().size, 256u);
    EXPECT_EQ(counting.allocator.allocations.back().alignment, 16u);
    // Not above the capacity: the same block, no allocator call.
    input.descriptor.scratchBytes = 128;
    // 128 bytes fit in the 256 already held, so the block is reused and not shrunk.
    SolveSystemInputs(scheduler, &system, 0);
    EXPECT_EQ(counting.allocator.allocations.size(), before + 1);
    ASSERT_EQ(solverLog.scratch.size(), 2u);
    EXPECT_EQ(solverLog.scratch[0], solverLog.scratch[1]);
    // Larger, with the allocator refusing: no block, capacity 0, and the input's solve fails.
    input.descriptor.scratchBytes = 1024;
    // Refuses one allocation. The retry further down therefore succeeds without any reset.
    counting.allocator.failNext = 1;
    input.changed = 1;
    SolveSystemInputs(scheduler, &system, 0);
    // Still two calls: without scratch the solver is not entered at all.
    EXPECT_EQ(solverLog.calls.size(), 2u);
    // Capacity must fall to 0 together with the block. If the old 256 stayed, a later request of
    // 128 would look satisfied while the block is null.
    EXPECT_EQ(scheduler.scratchRecords.begin[0]->capacity, 0u);
    EXPECT_EQ(scheduler.scratchRecords.begin[0]->block, nullptr);
    EXPECT_EQ(input.changed, 0);
    // The next cycle tries again.
    SolveSystemInputs(scheduler, &system, 0);
    EXPECT_EQ(solverLog.calls.size(), 3u);
    EXPECT_EQ(scheduler.scratchRecords.begin[0]->capacity, 1024u);
  }
  // Checked after the scheduler's scope has closed, because the scratch block stays with the
  // scheduler until then.
  EXPECT_EQ(counting.allocator.Live(), 0u);
}

// A volume over the hand-made probe blob: its sources come from the resolver.
gi_probe_test::ProbeFixture* volumeFixture = nullptr;
int resolves = 0;
// Stands in for the source resolver: hands out the fixture's job sources and no fallback. The test
// must set volumeFixture before the first update, as it is dereferenced here.
bool ResolveFixture(const GiShObject*, bool, const uint32_t*, int32_t, const uint8_t** sources, int32_t capacity,
                    const uint8_t** fallback) {
  ++resolves;
  // Bounded by the caller's capacity as well as by the two sources supplied, so a shorter array is
  // not overrun.
  for (int32_t s = 0; s < capacity && s < 2; ++s) sources[s] = volumeFixture->jobSources[s];
  *fallback = nullptr;
  return true;
}
bool AlwaysCurrentSources(const uint8_t* const*, int32_t, const void*) { return true; }

TEST(VolumeExecutor, ProbeModeRunsTheKernelOnTheFullStepAndDefersBetween) {
  ScopedCountingAllocator counting;
  gi_probe_test::ProbeFixture f(4);
  volumeFixture = &f;
  resolves = 0;
  GiSolverServices solvers{};
  solvers.resolveVolumeSources = ResolveFixture;
  solvers.areSourcesCurrent = AlwaysCurrentSources;
  GiInstallSolverServices(&solvers);
  {
    AppliedScheduler scheduler;
    // Room for two probes of 12 floats each, matching probeCount and stride. The -1 marks values
    // that the kernel has not written.
    std::vector<float> out(2 * 12, -1.0f);
    GiVolume* volume = new GiVolumeForTest();
    volume->data = f.System();
    volume->probeCount = 2;
    volume->stride = 12;
    volume->floatOutput = out.data();
    volume->cycleLength = 2;
    volume->changed = 1;
    // Starts off the full step of a cycle of two, so the first update has to defer.
    volume->phaseCounter = 1;
    UpdateVolume(scheduler, volume, 0);  // phase 1: deferred
    EXPECT_EQ(out[0], -1.0f);
    // The change outlives the deferral; otherwise the next update would have no reason to run the
    // kernel.
    EXPECT_EQ(volume->changed, 1);
    EXPECT_EQ(volume->phaseCounter, 0);
    UpdateVolume(scheduler, volume, 0);  // phase 0: the kernel
    EXPECT_EQ(volume->changed, 0);
    EXPECT_EQ(volume->updated.load(), 1);
    EXPECT_EQ(resolves, 2);
    // The same results as the kernel called directly.
    float direct[2][12];
    float* floatOut[2] = {direct[0], direct[1]};
    const int32_t indices[2] = {0, 1};
    ProbeKernelJob job = f.Job(2, indices);
    job.floatOut = floatOut;
    // Binding comes first because the kernel reads its sources through the job.
    ASSERT_TRUE(BindProbeSources(f.Blob(), job, "test"));
    ASSERT_TRUE(ProjectProbesOrder1(job));
    // The flat index splits into probe and value: i = 17 is value 5 of probe 1.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(out[size_t(i)], direct[i / 12][i % 12]) << i;
    // Nothing changed and the sources are current: no work.
    out[0] = -1.0f;
    UpdateVolume(scheduler, volume, 0);
    // Two updates cover a whole cycle of length 2, so the step on which the kernel could run is
    // included.
    UpdateVolume(scheduler, volume, 0);
    EXPECT_EQ(out[0], -1.0f);
    volume->Release();
  }
  GiInstallSolverServices(nullptr);
  EXPECT_EQ(counting.allocator.Live(), 0u);
}

struct Table3Log {
  int solves = 0;
  // A copy of the record, kept so that the test can inspect it after the solver call has returned.
  GiTable3SolveRecord last;
};
Table3Log table3Log;

class SolvedTable3 : public GiTable3Object {
 public:
  void Release() override {}
  // Each index gives its own value, index 5 giving 5.5, so a record filled in the wrong order
  // would be noticed.
  float SolveValue(int32_t index) override { return float(index) + 0.5f; }
  uint32_t SolveFlag() override { return 7; }
  void OnSolved(int32_t value) override { solvedWith.push_back(value); }
  std::vector<int32_t> solvedWith;
};

TEST(Table3Executor, SolvesOnTheCycleStepWithItsOwnWordWhenOverridesAreExclusive) {
  ScopedCountingAllocator counting;
  table3Log = {};
  GiSolverServices solvers{};
  // The hooks are lambdas without captures, which convert to function pointers. That is why they
  // log to the global table3Log.
  solvers.table3ScratchBytes = [](const void*) { return 64u; };
  solvers.table3SourceCount = [](const void*) { return 1; };
  solvers.resolveTable3Sources = [](const void*, const uint32_t*, int32_t, const uint8_t** sources, int32_t) {
    // One source is announced, so one slot is filled. Null will do here: neither the currency stub
    // nor the solver stub reads the sources.
    sources[0] = nullptr;
    return true;
  };
  solvers.areSourcesCurrent = AlwaysCurrentSources;
  // The value 1 set here is what OnSolved is later expected to receive.
  solvers.solveTable3Object = [](const GiTable3SolveRecord& record, void*, int32_t* value, uint8_t*) {
    ++table3Log.solves;
    table3Log.last = record;
    *value = 1;
    return true;
  };
  GiInstallSolverServices(&solvers);
  {
    AppliedScheduler scheduler;
    GiHashKey key;
    key.bytes[0] = 3;
    int own = 0;
    SolvedTable3 object;
    object.dataRecord = &key;
    object.auxiliaryWord = &own;
    object.cycleLength = 2;
    // One step short of the solving step in a cycle of two: the first run defers and the second
    // solves.
    object.cycleCounter = 1;
    object.flags = kGiObjectFlagMarked;
    // With this set, the record is expected to carry the object's own auxiliary word and a null
    // override.
    scheduler.overridesExclusive = 1;
    scheduler.RunTable3Work(&object, 0);  // counter 1: stays deferred
    EXPECT_EQ(table3Log.solves, 0);
    // The mark survives the deferred run, so the request is still there when the counter reaches
    // the solving step.
    EXPECT_EQ(object.flags & kGiObjectFlagMarked, kGiObjectFlagMarked);
    scheduler.RunTable3Work(&object, 0);
    ASSERT_EQ(table3Log.solves, 1);
    EXPECT_EQ(object.flags & kGiObjectFlagMarked, 0u);
    EXPECT_EQ(object.solvedWith, std::vector<int32_t>{1});
    EXPECT_EQ(table3Log.last.auxiliaryWord, &own);
    EXPECT_EQ(table3Log.last.override, nullptr);
    EXPECT_EQ(table3Log.last.flag, 7u);
    EXPECT_EQ(table3Log.last.values[5], 5.5f);
    // Current sources and no mark: nothing to do.
    scheduler.RunTable3Work(&object, 0);
    // Run twice to pass through both steps of the cycle. The solve count must stay at 1.
    scheduler.RunTable3Work(&object, 0);
    EXPECT_EQ(table3Log.solves, 1);
  }
  GiInstallSolverServices(nullptr);
  EXPECT_EQ(counting.allocator.Live(), 0u);
}

// Release is empty because the lights live on the test's stack. The id tells them apart once they
// have been converted.
class TestLight : public GiRuntimeObject {
 public:
  explicit TestLight(uint8_t lightId) : id(lightId) {}
  void Release() override {}
  uint8_t id;
};

class LightScheduler : public AppliedScheduler {
 public:
  explicit LightScheduler(GiStatistics* statistics) : AppliedScheduler(statistics) {}
  // Writes the id into the record's first byte, where LitSystem::ApplyLight reads it back. The
  // cast requires every entry of table 5 to be a TestLight.
  bool ConvertLight(GiRuntimeObject* light, void* record) override {
    static_cast<uint8_t*>(record)[0] = static_cast<TestLight*>(light)->id;
    return true;
  }
};

class LitSystem : public ReadySystem {
 public:
  void ApplyLight(const void* record, int32_t index) override {
    applied.push_back({static_cast<const uint8_t*>(record)[0], index});
  }
  std::vector<std::pair<uint8_t, int32_t>> applied;
};

class LitTable3 : public SolvedTable3 {
 public:
  // Notes the index alone, enough to check how many lights arrived and in which order.
  void ApplyLight(const void*, int32_t index) override { applied.push_back(index); }
  std::vector<int32_t> applied;
};

TEST(LightExecutor, EveryTable5LightReachesTheObjectInOrderAndIsTimed) {
  ScopedCountingAllocator counting;
  GiSolverServices solvers{};
  // Treats a data record as valid when its first byte is 1, which separates the two keys used for
  // the table 3 object below.
  solvers.isDataRecordValid = [](const void* data) { return static_cast<const GiHashKey*>(data)->bytes[0] == 1; };
  GiInstallSolverServices(&solvers);
  {
    GiStatistics statistics;
    LightScheduler scheduler(&statistics);
    TestLight a(10), b(20);
    GiHashKey ka, kb;
    ka.bytes[0] = 1;
    kb.bytes[0] = 2;
    ASSERT_TRUE(scheduler.keyedTables[5].Insert(ka, &a));
    ASSERT_TRUE(scheduler.keyedTables[5].Insert(kb, &b));
    LitSystem system;
    system.key.bytes[0] = 4;
    ApplyTable5LightsToSystem(scheduler, &system);  // no shared data: nothing
    EXPECT_TRUE(system.applied.empty());
    // Any non-null address will do: the lights are held back just while sharedData is null, and
    // LitSystem never reads it.
    int shared = 0;
    system.sharedData = &shared;
    ApplyTable5LightsToSystem(scheduler, &system);
    // Each pair ties a light's id to its index, so swapped lights or wrong numbering would both
    // fail.
    const std::vector<std::pair<uint8_t, int32_t>> want = {{10, 0}, {20, 1}};
    EXPECT_EQ(system.applied, want);
    GiStatistics::Figures figures;
    ASSERT_TRUE(statistics.KeyedChannel(1, system.key, 6, &figures));
    // One sample for two lights: the time is taken per call, not per light, and the earlier call
    // without shared data left no sample.
    EXPECT_EQ(figures.count, 1u);
    // The measured time may round to zero, so no positive lower bound can be asked for.
    EXPECT_GE(figures.sum, 0.0);

    LitTable3 object;
    GiHashKey invalid, valid;
    invalid.bytes[0] = 2;
    valid.bytes[0] = 1;
    object.dataRecord = &invalid;
    ApplyTable5LightsToObject(scheduler, &object);
    EXPECT_TRUE(object.applied.empty());
    object.dataRecord = &valid;
    ApplyTable5LightsToObject(scheduler, &object);
    EXPECT_EQ(object.applied, (std::vector<int32_t>{0, 1}));
    // For a table 3 object the time is filed under the key in its data record, not under a key of
    // the object itself.
    EXPECT_TRUE(statistics.KeyedChannel(3, valid, 3, &figures));
    // The lights are declared after the scheduler and so destroyed before it. Removing them here
    // keeps the table from holding pointers to dead objects.
    scheduler.keyedTables[5].Remove(ka);
    scheduler.keyedTables[5].Remove(kb);
  }
  GiInstallSolverServices(nullptr);
}

}  // namespace
