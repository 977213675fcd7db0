// The worker pool's threads with the runtime's claim loop, and the engine manager over the real
// runtime with its worker thread (the test script runs these under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gi/integration/gi_engine_manager.h"
#include "gi/integration/gi_worker_help.h"
#include "gi/integration/gi_worker_pool.h"
#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/scheduler/gi_scheduler.h"
#include "gi/tests/integration/support/gi_recording_context.h"

namespace {

// Kind 0 reaches RunWork, which the counting scheduler replaces.
constexpr int32_t kCountedKind = kGiWorkSystem;

// A scheduler whose claimed entries count themselves; no worker thread of its own.
class CountingScheduler : public GiRuntimeScheduler {
 public:
  explicit CountingScheduler(size_t entries)
      : GiRuntimeScheduler(0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0), runs(entries) {
    for (auto& run : runs) run.store(0);
    work.BeginCollecting();
    EXPECT_TRUE(ReserveWork(work, static_cast<uint32_t>(entries)));
    for (auto& run : runs) EXPECT_TRUE(work.Append(kCountedKind, &run));
  }
  ~CountingScheduler() override { ReleaseWork(work); }
  void RunWork(const GiWorkEntry& entry, int32_t) override {
    static_cast<std::atomic<int>*>(entry.object)->fetch_add(1);
    done.fetch_add(1);
  }
  std::vector<std::atomic<int>> runs;
  std::atomic<int> done{0};
};

// Says stop once the scheduler has run a given number of entries.
class StopAfter : public GiStopCheck {
 public:
  StopAfter(const CountingScheduler* counted, int limit) : scheduler(counted), after(limit) {}
  void Destroy() override {}
  bool ShouldStop() override { return scheduler->done.load() >= after; }
  const CountingScheduler* scheduler;
  int after;
};

// Every entry waits until all entries of the pass have been reached, so a pass ends only when as
// many threads as it has entries run at once: one pool thread that is not woken holds the pass until
// the limit, which marks it failed.
class MeetingScheduler : public GiRuntimeScheduler {
 public:
  explicit MeetingScheduler(uint32_t entries)
      : GiRuntimeScheduler(0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0), count(entries) {
    EXPECT_TRUE(ReserveWork(work, entries));
  }
  ~MeetingScheduler() override { ReleaseWork(work); }
  void NewPass() {
    work.BeginCollecting();
    arrived = 0;
    for (uint32_t i = 0; i < count; ++i) EXPECT_TRUE(work.Append(kCountedKind, nullptr));
  }
  void RunWork(const GiWorkEntry&, int32_t) override {
    std::unique_lock<std::mutex> lock(mutex);
    if (++arrived == count) met.notify_all();
    if (!met.wait_for(lock, std::chrono::seconds(60), [&] { return arrived >= count; })) missed = true;
  }
  const uint32_t count;
  std::mutex mutex;
  std::condition_variable met;
  uint32_t arrived = 0;
  bool missed = false;
};

struct PoolFixture {
  PoolFixture() { GiSetAllocator(&heap); }
  ~PoolFixture() { GiSetAllocator(nullptr); }
  DefaultGiAllocator heap;
};

std::vector<GiJobRecord> RecordsFor(GiUpdateScheduler* scheduler, GiStopCheck* check, int count) {
  std::vector<GiJobRecord> records;
  for (int i = 0; i < count; ++i) records.push_back(GiJobRecord{scheduler, check, i});
  return records;
}

// A started pool of count threads, or null (with a failure) when it could not be made.
GiWorkerPool* StartedPool(int32_t count) {
  GiWorkerPool* pool = CreateGiWorkerPool(count);
  EXPECT_NE(pool, nullptr);
  if (pool != nullptr) pool->Start();
  return pool;
}

TEST(GiWorkerPoolStressTest, EightThreadsAndAHelperRunEveryEntryOnce) {
  PoolFixture fixture;
  auto scheduler = std::make_unique<CountingScheduler>(100000);
  GiWorkerPool* pool = CreateGiWorkerPool(8);
  ASSERT_NE(pool, nullptr);
  pool->Start();
  ASSERT_EQ(pool->RunningThreadCount(), 8);
  std::vector<GiJobRecord> records = RecordsFor(scheduler.get(), nullptr, 8);
  GiJobRecord helperRecord{scheduler.get(), nullptr, 8};
  bool helperResult = false;
  std::thread helper([&] { helperResult = HelpWithGiWork(&helperRecord); });
  pool->Run(records.data(), "test pass");
  helper.join();
  EXPECT_TRUE(helperResult);
  int wrong = 0;
  for (auto& run : scheduler->runs) wrong += run.load() != 1 ? 1 : 0;
  EXPECT_EQ(wrong, 0);
  // A second pass over the exhausted list returns after one unsuccessful claim per thread.
  pool->Run(records.data(), "empty pass");
  EXPECT_EQ(scheduler->done.load(), 100000);
  pool->Destroy();
}

// Pass after pass, the pool threads a pass needs are woken while the previous pass's threads are
// still on their way back to sleep: a wake lost in that window leaves the pass one thread short.
TEST(GiWorkerPoolStressTest, EveryPassWakesTheThreadsItsEntriesNeed) {
  struct Case {
    int32_t threads;
    uint32_t entries;
    int passes;
  };
  for (const Case& c : {Case{2, 2, 3000}, Case{4, 3, 1000}, Case{8, 8, 300}}) {
    PoolFixture fixture;
    auto scheduler = std::make_unique<MeetingScheduler>(c.entries);
    GiWorkerPool* pool = StartedPool(c.threads);
    ASSERT_NE(pool, nullptr);
    std::vector<GiJobRecord> records = RecordsFor(scheduler.get(), nullptr, c.threads);
    for (int pass = 0; pass < c.passes && !scheduler->missed; ++pass) {
      scheduler->NewPass();
      pool->Run(records.data(), "meeting pass");
      ASSERT_EQ(scheduler->work.claimCounter.load(), c.entries + static_cast<uint32_t>(c.threads))
          << c.threads << " threads, pass " << pass;
    }
    EXPECT_FALSE(scheduler->missed) << c.threads << " threads";
    // The caller takes one share, so a pass of n entries wakes n - 1 pool threads at most.
    EXPECT_LE(pool->WakeCount(), static_cast<uint64_t>(c.passes) * (c.entries - 1));
    pool->Destroy();
  }
}

TEST(GiWorkerPoolStressTest, APassWithNothingToClaimWakesNoThread) {
  PoolFixture fixture;
  auto scheduler = std::make_unique<CountingScheduler>(0);
  GiWorkerPool* pool = StartedPool(8);
  ASSERT_NE(pool, nullptr);
  std::vector<GiJobRecord> records = RecordsFor(scheduler.get(), nullptr, 8);
  for (int pass = 0; pass < 100; ++pass) pool->Run(records.data(), "empty pass");
  EXPECT_EQ(pool->WakeCount(), 0u);
  // Still one unsuccessful claim for every record of every pass.
  EXPECT_EQ(scheduler->work.claimCounter.load(), 800u);
  pool->Destroy();
}

TEST(GiWorkerPoolStressTest, ACancelEndsEveryLoopAfterItsCurrentEntry) {
  PoolFixture fixture;
  auto scheduler = std::make_unique<CountingScheduler>(100000);
  StopAfter stop(scheduler.get(), 1000);
  GiWorkerPool* pool = CreateGiWorkerPool(8);
  pool->Start();
  std::vector<GiJobRecord> records = RecordsFor(scheduler.get(), &stop, 8);
  GiJobRecord helperRecord{scheduler.get(), &stop, 8};
  bool helperResult = true;
  std::thread helper([&] { helperResult = HelpWithGiWork(&helperRecord); });
  pool->Run(records.data(), "cancelled pass");
  helper.join();
  EXPECT_FALSE(helperResult);
  // Once the limit is reached, each of the nine loops finishes at most the entry it holds.
  EXPECT_GE(scheduler->done.load(), 1000);
  EXPECT_LE(scheduler->done.load(), 1000 + 9);
  for (auto& run : scheduler->runs) ASSERT_LE(run.load(), 1);
  pool->Destroy();
}

TEST(GiWorkerPoolStressTest, StartingTwiceKeepsTheCountAndShutdownJoinsIdleThreads) {
  PoolFixture fixture;
  GiWorkerPool* pool = CreateGiWorkerPool(3);
  pool->Start();
  pool->Start();
  EXPECT_EQ(pool->RunningThreadCount(), 3);
  EXPECT_EQ(pool->threads.size, 3u);
  EXPECT_EQ(pool->WorkerCount(), 3);
  pool->Shutdown();
  EXPECT_EQ(pool->RunningThreadCount(), 0);
  EXPECT_EQ(pool->threads.size, 0u);
  pool->Shutdown();  // nothing left to stop
  pool->Destroy();
}

// ---- The manager over the real runtime ----------------------------------------------------------

GiSceneState gScene;
std::atomic<int> gApplied{0};

// Runs on the runtime's worker before a step: every system has new output and the probe set is
// updated, as a solve would leave them.
class ProduceOutputTask : public GiTask {
 public:
  explicit ProduceOutputTask(GiEngineManager* owner) : manager(owner) {}
  void Execute(GiScheduler*) override {
    for (auto& entry : manager->systemMap) entry.second->changeFlags |= kGiSystemUpdated;
    for (auto& entry : manager->probeSetMap) entry.second->updated.store(1);
  }
  GiEngineManager* manager;
};

TEST(GiEngineManagerStressTest, ThreadedRuntimeWithOutputsEveryStep) {
  PoolFixture fixture;
  gScene = GiSceneState{};
  gScene.hasHolder = true;
  gScene.settings = LightingDataSettings{{1.0f, 1.0f, 1.0f, 1.0f}, 0, 0, 1};
  gScene.cpuUsage = 50;
  gApplied.store(0);
  GiEngineHooks hooks = GiDefaultEngineHooks();
  hooks.readScene = [] { return gScene; };
  hooks.applyTexture = [](GlobalObjectId) {
    gApplied.fetch_add(1);
    return true;
  };
  hooks.destroyObject = [](GlobalObjectId) {};
  hooks.attachProbeOutput = [](ProbeSetData*, const DynamicArray<SphericalHarmonicsL2>*) {};
  hooks.processorCount = [] { return 4; };
  GiEngineManager manager(hooks);
  AddWantedGiData(manager);
  ASSERT_NE(manager.runtime, nullptr);
  ASSERT_TRUE(manager.runtime->IsThreaded());
  GiOutputTextureSet* set = manager.CreateOutputTextureSet(GiTestKey(40));
  set->textures[0] = 70;
  set->textures[1] = 71;
  manager.runtime->Synchronize();
  for (auto& entry : manager.systemMap) static_cast<GiEngineSystem*>(entry.second)->AssignOutputSet(set);

  GiUpdateScheduler* scheduler = GiContextRuntimeManager(manager.runtime)->RuntimeScheduler();
  for (int frame = 0; frame < 200; ++frame) {
    ProduceOutputTask produce(&manager);
    ASSERT_TRUE(scheduler->PostOrRun(produce));
    manager.Update();
    // The last frames wait for their steps; the systems are in the scheduler's table, so their work
    // ends and the synchronous frames stop well before the step limit.
    if (frame == 197) manager.synchronousUpdate = true;
  }
  EXPECT_GT(manager.outputChangeCount, 0u);
  EXPECT_GT(gApplied.load(), 0);
  EXPECT_GE(manager.runtimeUpdateCount, 2u);
  EXPECT_EQ(manager.synchronousLimitCount, 0u);
  manager.Destroy();
  EXPECT_EQ(manager.runtime, nullptr);
}

TEST(GiEngineManagerStressTest, NoStepIsPostedWhileTheWorkerRunsThePreviousOne) {
  GiRecordingFixture fixture;
  fixture.world.realRing = true;
  GiEngineManager manager(GiRecordingHooks());
  AddWantedGiData(manager, true);
  ASSERT_NE(fixture.world.context, nullptr);
  GiRecordingContext* context = fixture.world.context;
  ASSERT_TRUE(context->IsThreaded());
  for (int frame = 0; frame < 500; ++frame) manager.Update();
  EXPECT_EQ(context->overlappingPosts, 0);
  // Synchronous frames run even while the worker is busy, and wait for their steps.
  manager.synchronousUpdate = true;
  for (int frame = 0; frame < 20; ++frame) {
    manager.Update();
    EXPECT_EQ(context->ran.load(), context->posted);
  }
  context->Synchronize();
  EXPECT_GE(context->posted, 21);
  EXPECT_EQ(context->ran.load(), context->posted);
  manager.Destroy();
}

}  // namespace
