// The scheduler with its worker thread: posts drained on the worker, the quit sequence, and the
// statistics recorded from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gi/tests/runtime/gi_scheduler_test_support.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {


// The hook runs on the worker thread while the test reads the count on its own, so the counter is
// atomic. The hook holds only a pointer, so the counter must outlive the scheduler that was given
// the hook.
class CountingStartHook : public GiWorkerStartHook {
 public:
  explicit CountingStartHook(std::atomic<int>* counter) : starts(counter) {}
  void OnWorkerStart(GiScheduler*) override { starts->fetch_add(1); }
  std::atomic<int>* starts;
};

// Placement new in a GiAllocate block. The test passes the result straight to the scheduler and
// never frees it itself.
GiWorkerStartHook* NewStartHook(std::atomic<int>* counter) {
  void* block = GiAllocate(sizeof(CountingStartHook), alignof(CountingStartHook), __FILE__, __LINE__, "test");
  return new (block) CountingStartHook(counter);
}

TEST(GiWorkerStress, PostedIncrementsRunOnTheWorker) {
  ScopedHeapAllocator heap;
  GiTestLog log;
  TestManager manager(&log);
  RecordingScheduler* scheduler = manager.Recording();
  scheduler->StartWorker();
  ASSERT_TRUE(scheduler->QueuesCommands());
  EXPECT_FALSE(scheduler->IsWorkerContext());
  for (int i = 0; i < 10000; ++i) manager.ForwardValue(kGiSlotValueCommand19, 1);
  // Without this wait the two reads below would race with a worker that is still draining.
  manager.Sync();
  EXPECT_EQ(scheduler->counter, 10000u);
  EXPECT_EQ(scheduler->offWorker, 0u);
  scheduler->StopWorker();
  EXPECT_FALSE(scheduler->QueuesCommands());
  EXPECT_TRUE(scheduler->IsWorkerContext());
  // Stopped: posts run at once again, on this thread.
  manager.ForwardValue(kGiSlotValueCommand19, 1);
  EXPECT_EQ(scheduler->counter, 10001u);
}

TEST(GiWorkerStress, StartTwiceMakesOneThreadAndRestarts) {
  ScopedHeapAllocator heap;
  std::atomic<int> starts{0};
  GiTestLog log;
  {
    RecordingScheduler scheduler(nullptr, nullptr, NewStartHook(&starts));
    scheduler.StartWorker();
    const uint32_t id = scheduler.workerThread.id;
    scheduler.StartWorker();
    EXPECT_EQ(scheduler.workerThread.id, id);
    // A fence round trip: the worker has passed its start hook.
    GiWakeEvent fence;
    fence.Create();
    // Without the fence the count could be read before the new thread reached its hook, and the 1
    // expected below would depend on timing.
    FenceTask task(&fence);
    ASSERT_TRUE(scheduler.PostOrRun(task));
    ASSERT_TRUE(fence.Wait(kGiWaitForever));
    fence.Destroy();
    EXPECT_EQ(starts.load(), 1);
    scheduler.StopWorker();
    EXPECT_EQ(scheduler.workerThread.thread, nullptr);
    scheduler.StopWorker();  // no worker: nothing
    // Started again after a stop.
    scheduler.StartWorker();
    scheduler.StopWorker();
    // Nothing was posted to the second worker, and it was stopped right after its start; its hook
    // must still have run by the time StopWorker returns.
    EXPECT_EQ(starts.load(), 2);
  }
}

// Holds the worker inside a task until the test lets it go.
class BlockingScheduler : public RecordingScheduler {
 public:
  BlockingScheduler() : RecordingScheduler(nullptr) {
    entered.Create();
    release.Create();
  }
  // This runs before the base destructor, so the worker must already be stopped here. Otherwise
  // Command14 could still be waiting on an event that is being destroyed.
  ~BlockingScheduler() override {
    entered.Destroy();
    release.Destroy();
  }
  // The order matters: the test waits for entered before it signals release, so waiting first
  // would leave both threads stuck.
  void Command14() override {
    entered.Signal(1);
    release.Wait(kGiWaitForever);
  }
  GiWakeEvent entered;
  GiWakeEvent release;
};

TEST(GiWorkerStress, TasksBehindTheQuitInOneBurstStillRun) {
  ScopedHeapAllocator heap;
  BlockingScheduler scheduler;
  scheduler.StartWorker();
  MemberCallTask<GiNoRecord> block(kGiSlotCommand14, GiNoRecord{});
  ASSERT_TRUE(scheduler.PostOrRun(block));
  ASSERT_TRUE(scheduler.entered.Wait(kGiWaitForever));
  // The worker is inside one drain: the quit and the three tasks after it join that drain.
  QuitTask quit(&scheduler);
  ASSERT_TRUE(scheduler.PostOrRun(quit));
  for (int i = 0; i < 3; ++i) {
    MemberCallTask<GiValueRecord> task(kGiSlotValueCommand19, {1});
    ASSERT_TRUE(scheduler.PostOrRun(task));
  }
  // Released only now, with the quit and the three tasks already posted. Released earlier, the
  // worker could reach the quit before the tasks were in the ring.
  scheduler.release.Signal(1);
  scheduler.StopWorker();
  EXPECT_EQ(scheduler.counter, 3u);
  EXPECT_EQ(scheduler.offWorker, 0u);
}

TEST(GiWorkerStress, WordArraysQueuedForTheWorker) {
  ScopedHeapAllocator heap;
  GiTestLog log;
  TestManager manager(&log);
  manager.Recording()->StartWorker();
  const uint32_t values[5] = {1, 2, 3, 4, 5};
  // Lengths cycle from 1 to 5. The last pass has i = 999, and 1 + 999 % 5 = 5, so all five words
  // are expected below.
  for (int i = 0; i < 1000; ++i) manager.ForwardWordArray(values, 1 + i % 5);
  manager.Sync();
  EXPECT_EQ(manager.Recording()->lastWords, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  manager.Recording()->StopWorker();
}

TEST(GiStatisticsStress, EightThreadsOnOneKey) {
  ScopedHeapAllocator heap;
  GiStatistics statistics;
  const GiHashKey key = TestKey(3, 9);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&statistics, &key, t] {
      for (int i = 0; i < 100000; ++i) {
        statistics.RecordKeyed8(key, 2, static_cast<double>(t));
        // i % 64 is 0 for 0, 64, ... 99968, which is 1563 values. The first half 100 + t differs
        // per thread, so eight threads add 8 * 1563 records beside the shared key's one.
        if (i % 64 == 0) statistics.RecordKeyed8(TestKey(100 + t, static_cast<uint64_t>(i)), 0, 1.0);
        if (i % 16 == 0) statistics.Record(kGiStatisticDrainBusy, 1.0);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  GiStatistics::Figures figures;
  ASSERT_TRUE(statistics.KeyedChannel(1, key, 2, &figures));
  EXPECT_EQ(figures.count, 800000u);
  // Whole numbers up to 2800000 are exact in a double, so the sum is the same in whatever order
  // the threads add.
  EXPECT_EQ(figures.sum, 100000.0 * (0 + 1 + 2 + 3 + 4 + 5 + 6 + 7));
  EXPECT_EQ(figures.maximum, 7.0);
  EXPECT_EQ(figures.minimum, 0.0);
  EXPECT_EQ(statistics.KeyedRecordCount(1), 1u + 8u * 1563u);
  EXPECT_EQ(statistics.Channel(kGiStatisticDrainBusy).count, 8u * 6250u);
}

}  // namespace
