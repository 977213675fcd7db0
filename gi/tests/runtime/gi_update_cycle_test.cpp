/*
 * Runs the scheduler's update cycle on the test's own thread and checks which phases, work items,
 * profiling events and descriptors a call produces. Update steps through phases 0 to 7 over the
 * objects in the keyed tables (systems in 0, volumes in 2, table-3 objects in 3), while overridden
 * hooks record the steps and the work. A dispatcher that runs its jobs inline and a scripted stop
 * check keep the order repeatable. The tables hold pointers to locals, so tests that fill them
 * clear them before returning.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gi/data/gi_data_validation.h"
#include "gi/runtime/scheduler/gi_scheduler.h"
#include "gi/runtime/scheduler/gi_statistics.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

// Dispatch runs one record per worker, in index order, before it returns, so the recorders need no
// locking. With a count of 0 its loop runs no job.
class FixedDispatcher : public GiWorkDispatcher {
 public:
  explicit FixedDispatcher(int32_t count) : workers(count) {}
  void Destroy() override {}
  int32_t WorkerCount() override { return workers; }
  void Dispatch(GiJobRecord* records, const char*) override {
    ++dispatches;
    for (int32_t i = 0; i < workers; ++i) RunEngineWorkerJob(&records[i]);
  }
  int32_t workers;
  int dispatches = 0;
};

// Answers true for the calls listed, false otherwise.
class ScriptedStopCheck : public GiStopCheck {
 public:
  void Destroy() override {}
  // The count before the increment is compared: trueAtCall 0 stops at the first call and at no
  // later one, and the default of -1 matches no call.
  bool ShouldStop() override { return calls++ == trueAtCall; }
  int calls = 0;
  int trueAtCall = -1;
};

// Records the work it is handed instead of doing it, so the vectors show the order of phases and
// work items. They keep growing over successive Update calls until a test clears them.
class CycleScheduler : public GiRuntimeScheduler {
 public:
  CycleScheduler(GiWorkDispatcher* dispatcher, GiStopCheck* check, GiStatistics* statistics = nullptr)
      : GiRuntimeScheduler(0, 0, 0, 0, 0, 0, statistics, nullptr, dispatcher, check, 0, 0) {}
  bool QueuesCommands() override { return queue; }
  void OnPhaseStep(int32_t stepPhase) override { phases.push_back(stepPhase); }
  void RunSystemWork(GiSystem* system, int32_t) override { systemRuns.push_back(system); }
  void RunTable3Work(GiTable3Object* object, int32_t) override { table3Runs.push_back(object); }
  std::vector<int32_t> phases;
  std::vector<GiSystem*> systemRuns;
  std::vector<GiTable3Object*> table3Runs;
  bool queue = false;
};

// Release does nothing because the tests keep these objects as locals, which must not be freed.
class PlainSystem : public GiSystem {
 public:
  void Release() override {}
};
// A system whose inputs are not among the active systems yet.
class WaitingSystem : public GiSystem {
 public:
  void Release() override {}
  bool IsReadyAgainst(const uint32_t*, int32_t) override { return false; }
};
class PlainTable3 : public GiTable3Object {
 public:
  void Release() override {}
};
class PlainVolume : public GiVolume {
 public:
  void Release() override {}
};

// BeginDescriptors does not empty added, so the vector holds the descriptors of all rebuilds so
// far, while begins counts the rebuilds.
class DescriptorRecorder : public GiVolumeDescriptorListener {
 public:
  void BeginDescriptors() override { ++begins; }
  void AddDescriptor(const GiVolumeDescriptor& descriptor) override { added.push_back(descriptor); }
  int begins = 0;
  std::vector<GiVolumeDescriptor> added;
};

const std::vector<int32_t> kFullCycle = {0, 1, 2, 3, 4, 5, 6, 7};

TEST(GiUpdateCycleTest, OneCallRunsEveryPhaseAlsoWithEmptyTables) {
  ScopedCountingAllocator memory;
  GiStatistics statistics;
  for (int workers : {1, 0}) {
    FixedDispatcher dispatcher(workers);
    CycleScheduler scheduler(&dispatcher, nullptr, &statistics);
    scheduler.Update();
    EXPECT_EQ(scheduler.phases, kFullCycle) << workers;
    // After phase 7 the phase wraps to 0, and that counts as one completed cycle.
    EXPECT_EQ(scheduler.phase, 0);
    EXPECT_EQ(scheduler.cyclesCompleted, 1);
    EXPECT_EQ(scheduler.updateFinished, 1);
  }
  // One statistics object serves both schedulers, so the two cycles together leave a count of 2 in
  // each listed channel.
  for (int channel : {0, 1, 3, 6, 11, 12, 13}) EXPECT_EQ(statistics.Channel(channel).count, 2u) << channel;
}

// The hooks below are lambdas without captures, so they reach the event list through this
// function. The list outlives a test, hence the clear before use.
std::vector<std::pair<char, uint32_t>>& ProfileEvents() {
  static std::vector<std::pair<char, uint32_t>> events;
  return events;
}

TEST(GiUpdateCycleTest, ProfilingScopesNestInsideTheCall) {
  ScopedCountingAllocator memory;
  FixedDispatcher dispatcher(1);
  CycleScheduler scheduler(&dispatcher, nullptr);
  GiProfilingHooks& hooks = GiGetProfilingHooks();
  // The hooks are reached by reference and outlast this test. The copy is put back right after
  // Update, before the expectation, so later tests don't log into the list.
  const GiProfilingHooks saved = hooks;
  ProfileEvents().clear();
  hooks.beginEvent = [](uint32_t id, const GiProfilingBlock*, const GiProfilingBlock*, uint32_t) {
    ProfileEvents().push_back({'b', id});
  };
  hooks.endEvent = [](uint32_t id) { ProfileEvents().push_back({'e', id}); };
  hooks.hook1 = [](uint32_t id, const GiProfilingBlock*, const GiProfilingBlock*, uint32_t) {
    ProfileEvents().push_back({'1', id});
  };
  hooks.hook4 = [](uint32_t id, const GiHashKey&, double) { ProfileEvents().push_back({'4', id}); };
  scheduler.Update();
  hooks = saved;
  // The update scope opens first and closes last. The three work scopes follow one another without
  // overlapping, and the cycle-end and frame-end events come after them but still inside the
  // update scope.
  const std::vector<std::pair<char, uint32_t>> expected = {
      {'b', kGiProfileUpdate},          {'b', kGiProfilePrimaryWork},   {'e', kGiProfilePrimaryWork},
      {'b', kGiProfileObjectWork},      {'e', kGiProfileObjectWork},    {'b', kGiProfileSecondaryWork},
      {'e', kGiProfileSecondaryWork},   {'1', kGiProfileCycleEnd},      {'4', kGiProfileFrameEnd},
      {'e', kGiProfileUpdate}};
  EXPECT_EQ(ProfileEvents(), expected);
}

TEST(GiUpdateCycleTest, StopCheckResumesAtItsPhase) {
  ScopedCountingAllocator memory;
  ScriptedStopCheck check;
  // The first question is answered with true, so the first Update ends after phase 0 and leaves
  // phase at 1 for the next call.
  check.trueAtCall = 0;
  FixedDispatcher dispatcher(1);
  CycleScheduler scheduler(&dispatcher, &check);
  scheduler.Update();
  EXPECT_EQ(scheduler.phases, std::vector<int32_t>({0}));
  EXPECT_EQ(scheduler.phase, 1);
  scheduler.phases.clear();
  scheduler.Update();
  // The resumed call runs eight steps from where it starts, not just the rest of the cycle: 1 to
  // 7, then 0 again. It passes the end of the cycle once, so cyclesCompleted is 1 and phase is
  // back at 1.
  EXPECT_EQ(scheduler.phases, std::vector<int32_t>({1, 2, 3, 4, 5, 6, 7, 0}));
  EXPECT_EQ(scheduler.phase, 1);
  EXPECT_EQ(scheduler.cyclesCompleted, 1);
}

TEST(GiUpdateCycleTest, CountdownsSelectWorkAndSecondRequestIsDropped) {
  ScopedCountingAllocator memory;
  FixedDispatcher dispatcher(0);  // drained on the calling thread
  CycleScheduler scheduler(&dispatcher, nullptr);
  PlainSystem idle, once, always;
  PlainTable3 table3;
  PlainVolume volume;
  // A countdown of 0 means no work, a positive one allows that many updates and drops by one each
  // time, and -1 runs on without changing. After one Update, once goes from 1 to 0 and table3 from
  // 2 to 1.
  idle.updateCountdown = 0;
  once.updateCountdown = 1;
  always.updateCountdown = -1;
  table3.updateCountdown = 2;
  ASSERT_TRUE(scheduler.keyedTables[0].Insert(GiTestKey(1), &idle));
  ASSERT_TRUE(scheduler.keyedTables[0].Insert(GiTestKey(2), &once));
  ASSERT_TRUE(scheduler.keyedTables[0].Insert(GiTestKey(3), &always));
  ASSERT_TRUE(scheduler.keyedTables[3].Insert(GiTestKey(4), &table3));
  GiShObject data{};
  uint8_t blob = 0;
  data.slots[0].blob = &blob;
  volume.data = &data;
  volume.transform[3] = 5.0f;
  volume.coefficients = 9;
  volume.valueB = 0;  // with both optional words set, optionalA counts only where valueB does
  volume.valueC = 2;
  volume.optionalA = 11;
  volume.optionalB = 12;
  PlainVolume bare;  // no payload of either kind: no descriptor
  ASSERT_TRUE(scheduler.keyedTables[2].Insert(GiTestKey(6), &bare));
  ASSERT_TRUE(scheduler.keyedTables[2].Insert(GiTestKey(5), &volume));
  DescriptorRecorder recorder;
  scheduler.descriptorListener = &recorder;

  scheduler.Update();
  EXPECT_EQ(scheduler.systemRuns, std::vector<GiSystem*>({&once, &always}));
  EXPECT_EQ(scheduler.table3Runs.size(), 1u);
  EXPECT_EQ(once.updateCountdown, 0);
  EXPECT_EQ(always.updateCountdown, -1);
  EXPECT_EQ(idle.updateCountdown, 0);
  EXPECT_EQ(table3.updateCountdown, 1);
  // Two volumes are in the table but only one descriptor arrives, because bare yields none. This
  // has to be an ASSERT since added[0] is read below.
  ASSERT_EQ(recorder.added.size(), 1u);
  EXPECT_EQ(recorder.begins, 1);
  const GiVolumeDescriptor& descriptor = recorder.added[0];
  EXPECT_EQ(descriptor.transform[3], 5.0f);
  EXPECT_EQ(descriptor.record, &data);
  EXPECT_EQ(descriptor.countA, 9);
  EXPECT_EQ(descriptor.countB, 4);
  EXPECT_EQ(descriptor.volumeScale, scheduler.volumeScale);
  EXPECT_EQ(descriptor.optionalA, 0);
  EXPECT_EQ(descriptor.optionalB, 12);
  // No filler installed: the record says nothing about samples.
  EXPECT_EQ(descriptor.flags, 0u);
  EXPECT_EQ(scheduler.descriptorsDirty, 0);

  scheduler.systemRuns.clear();
  scheduler.Update();  // descriptors clean: not rebuilt
  // once used up its countdown in the first Update, so only always is left to run.
  EXPECT_EQ(scheduler.systemRuns, std::vector<GiSystem*>({&always}));
  EXPECT_EQ(recorder.begins, 1);
  EXPECT_EQ(scheduler.descriptorsRebuilt, 0);

  scheduler.MarkAllDirty();
  EXPECT_EQ(scheduler.descriptorsDirty, 1);
  EXPECT_EQ(volume.changed, 1);
  // A full solve is asked for where the solve reads it; the object flags stay as they were.
  EXPECT_NE(idle.changeFlags & kGiSystemFullRequested, 0);
  EXPECT_EQ(idle.flags & kGiObjectFlagFresh, 0u);
  EXPECT_NE(table3.flags & 0x1u, 0u);
  // The new value replaces whatever is there, so idle, which stood at 0, becomes eligible for work
  // again.
  scheduler.SetUpdateCountdowns(3);
  EXPECT_EQ(idle.updateCountdown, 3);
  EXPECT_EQ(volume.updateCountdown, 3);

  // The objects were declared after the scheduler and are destroyed before it. Without the clear,
  // its tables would still point at dead objects when it is destroyed.
  for (GuidObjectTable& table : scheduler.keyedTables) table.Clear();
}

// A system that is not ready gets no work of its own, while a ready one beside it does.
TEST(GiUpdateCycleTest, ASystemThatIsNotReadyGetsNoWorkOfItsOwn) {
  ScopedCountingAllocator memory;
  FixedDispatcher dispatcher(0);
  CycleScheduler scheduler(&dispatcher, nullptr);
  WaitingSystem waiting;
  PlainSystem ready;
  // Neither countdown is set here. As ready runs with the default value, waiting is held back by
  // its IsReadyAgainst answer and not by its countdown.
  ASSERT_TRUE(scheduler.keyedTables[0].Insert(GiTestKey(1), &waiting));
  ASSERT_TRUE(scheduler.keyedTables[0].Insert(GiTestKey(2), &ready));
  scheduler.Update();
  EXPECT_EQ(scheduler.systemRuns, std::vector<GiSystem*>({&ready}));
  for (GuidObjectTable& table : scheduler.keyedTables) table.Clear();
}

TEST(GiUpdateCycleTest, SecondRequestWhilePendingPostsNone) {
  ScopedCountingAllocator memory;
  FixedDispatcher dispatcher(1);
  CycleScheduler scheduler(&dispatcher, nullptr);
  scheduler.queue = true;
  EXPECT_TRUE(scheduler.RequestUpdate());
  // The first request is still pending, so this one is refused and the count stays at 1. No phase
  // runs until DrainTasks, which brings the count back to 0 and lets a new request through.
  EXPECT_FALSE(scheduler.RequestUpdate());
  EXPECT_EQ(scheduler.pendingUpdates.load(), 1);
  EXPECT_TRUE(scheduler.phases.empty());
  scheduler.DrainTasks();
  EXPECT_EQ(scheduler.phases, kFullCycle);
  EXPECT_EQ(scheduler.pendingUpdates.load(), 0);
  EXPECT_TRUE(scheduler.RequestUpdate());
  scheduler.DrainTasks();
  // Three requests gave two cycles: the refused one was not kept for later.
  EXPECT_EQ(scheduler.cyclesCompleted, 2);
}

}  // namespace
