// The GI scheduler, its tasks and the manager on one thread: queueing off (tasks run at once), and a
// scheduler told to queue without a worker, so the ring's records can be looked at and drained.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>

#include "gi/data/gi_data_validation.h"
#include "gi/tests/runtime/gi_scheduler_test_support.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

// The scheduler lives in an inner scope so that its destructor has run before the allocator's live
// count is compared with zero.
TEST(GiSchedulerChain, ConstructionDefaultsAndReset) {
  ScopedCountingAllocator counting;
  GiTestLog log;
  {
    RecordingScheduler scheduler(&log);
    // The default dispatcher has one worker: one job record pointing back, one scratch record.
    ASSERT_NE(scheduler.workDispatcher, nullptr);
    EXPECT_EQ(scheduler.workDispatcher->WorkerCount(), 1);
    ASSERT_NE(scheduler.jobRecords, nullptr);
    EXPECT_EQ(scheduler.jobRecords[0].scheduler, &scheduler);
    EXPECT_EQ(scheduler.jobRecords[0].workerIndex, 0);
    EXPECT_EQ(scheduler.scratchRecords.Size(), 1u);
    EXPECT_NE(scheduler.ServiceObject(), nullptr);
    EXPECT_EQ(scheduler.maxPendingUpdates, 1);
    EXPECT_EQ(scheduler.countdownMap.size(), 1u);
    EXPECT_EQ(scheduler.countdownMap.at(0), -1);
    scheduler.SetCountdown(7, 3);
    // A second value for the same key overwrites the first, so 7 ends at 4 and not at 3.
    scheduler.SetCountdown(7, 4);
    EXPECT_EQ(scheduler.countdownMap.at(7), 4);
    // Key 0 is the entry present from construction, and removing it is ignored: the entry stays
    // here, and the listener further down hears of 7 only.
    scheduler.RemoveCountdown(0);
    EXPECT_EQ(scheduler.countdownMap.count(0), 1u);
    struct Listener : TestSystem {
      using TestSystem::TestSystem;
      void OnCountdownRemoved(uint32_t key) override { removed.push_back(key); }
      std::vector<uint32_t> removed;
    } listener(nullptr);
    // The scheduler finds whom to tell through its keyed tables, so the listener has to be
    // inserted before the removals it should hear about.
    ASSERT_TRUE(scheduler.keyedTables[0].Insert(TestKey(1, 1), &listener));
    scheduler.RemoveCountdown(7);
    scheduler.RemoveCountdown(0);
    EXPECT_EQ(listener.removed, (std::vector<uint32_t>{7}));
    EXPECT_EQ(scheduler.countdownMap.count(7), 0u);
    // Reset leaves what construction left: one entry, key 0 at -1.
    scheduler.ResetTables();
    EXPECT_EQ(scheduler.countdownMap.size(), 1u);
    EXPECT_EQ(scheduler.countdownMap.at(0), -1);
    EXPECT_FALSE(scheduler.WorkerStarted());
    // With no worker started, the calling thread itself counts as the worker context, which is why
    // posts can run at once on it.
    EXPECT_TRUE(scheduler.IsWorkerContext());
    scheduler.StopWorker();  // no worker: nothing
    EXPECT_TRUE(scheduler.IsWorkerContext());
  }
  // Never started: destruction frees everything without waiting.
  EXPECT_EQ(counting.allocator.Live(), 0u);
}

// The limit is 1 by default, so a count of 0 leaves room and a count of 1 does not. As a 32-bit
// unsigned number, -1 is 4294967295, which is also at or above the limit.
TEST(GiSchedulerChain, PendingUpdatesCompareUnsigned) {
  ScopedCountingAllocator counting;
  RecordingScheduler scheduler(nullptr);
  EXPECT_FALSE(scheduler.HasMaxPendingUpdates());
  scheduler.pendingUpdates.store(1);
  EXPECT_TRUE(scheduler.HasMaxPendingUpdates());
  // A count driven below zero is a huge unsigned number, not "room for more".
  scheduler.pendingUpdates.store(-1);
  EXPECT_TRUE(scheduler.HasMaxPendingUpdates());
  scheduler.pendingUpdates.store(1);
  // Finishing lowers the count from 1 to 0 and also raises updateFinished, the flag that lets a
  // later drain report its busy time.
  scheduler.FinishUpdate();
  EXPECT_EQ(scheduler.pendingUpdates.load(), 0);
  EXPECT_EQ(scheduler.updateFinished, 1);
}

TEST(GiForward, RemoveWithQueueingOffRunsTableRemovalOperationThenReleases) {
  ScopedCountingAllocator counting;
  GiTestLog log;
  {
    TestManager manager(&log);
    const GiHashKey key = TestKey(5, 6);
    GiSystem* system = manager.CreateOrReuseSystem(key);
    ASSERT_NE(system, nullptr);
    manager.scheduler->DeferRelease(system);  // what the worker's removal would give up
    EXPECT_TRUE(manager.ForwardRemoveSystem(key, 0));
    // The order is the point: the system leaves the table first, then operation 7 runs, and only
    // then is the deferred release carried out. Releasing earlier would let the operation run
    // after the system was given up.
    EXPECT_EQ(log.events, (std::vector<std::string>{"remove", "op7", "release"}));
    EXPECT_FALSE(manager.HasSystem(key));
    EXPECT_EQ(manager.scheduler->deferredReleases.Size(), 0u);

    // Mode 1 only notifies: the table keeps its entry.
    log.events.clear();
    GiSystem* kept = manager.CreateOrReuseSystem(key);
    ASSERT_NE(kept, nullptr);
    // Mode 1 also returns true, so the return value does not tell whether the entry is gone; the
    // log has no "remove" or "release" this time.
    EXPECT_TRUE(manager.ForwardRemoveSystem(key, 1));
    EXPECT_EQ(log.events, (std::vector<std::string>{"op7"}));
    EXPECT_EQ(manager.Recording()->lastKeyMode.mode, 1);
    EXPECT_TRUE(manager.HasSystem(key));
  }
  EXPECT_EQ(counting.allocator.Live(), 0u);
}

// NaN is posted because a "value <= 0" comparison is false for it. Turning the check round into
// "not greater than 0" would refuse NaN and change the result. Negative zero compares equal to
// zero and is refused like it.
TEST(GiForward, SystemParametersRefuseNonPositiveValues) {
  ScopedCountingAllocator counting;
  GiTestLog log;
  TestManager manager(&log);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float value;
    bool posted;
  } cases[] = {{0.0f, false}, {-1.0f, false}, {-0.0f, false}, {nan, true}, {0.5f, true}};
  for (const Case& c : cases) {
    log.events.clear();
    GiSystemParametersRecord record;
    record.key = TestKey(1, 2);
    record.value1 = c.value;
    record.word4 = 44;
    EXPECT_EQ(manager.ForwardSystemParameters(record), c.posted) << c.value;
    EXPECT_EQ(log.events.size(), c.posted ? 1u : 0u) << c.value;
    // A refused record never reaches the scheduler, so lastParameters is worth reading only for
    // the posted cases.
    if (c.posted) {
      EXPECT_EQ(manager.Recording()->lastParameters.word4, 44u);
    }
  }
}

TEST(GiForward, ProbeBlockRecordHoldsDataThenFaceSize) {
  ScopedCountingAllocator counting;
  GiTestLog log;
  TestManager manager(&log);
  static const uint32_t texels[4] = {};
  const GiHashKey key = TestKey(9, 10);
  EXPECT_TRUE(manager.ForwardStoreProbeBlock(key, 1, texels));
  // The layout is checked through raw bytes, so reordering the members fails here even though
  // access by name would still compile. memcpy reads them without depending on alignment or
  // aliasing.
  const GiProbeBlockRecord& record = manager.Recording()->lastProbeBlock;
  EXPECT_TRUE(record.key == key);
  // The words after the key: the pointer, then the face size.
  const uint8_t* base = reinterpret_cast<const uint8_t*>(&record);
  const void* first;
  int32_t second;
  std::memcpy(&first, base + sizeof(GiHashKey), sizeof first);
  std::memcpy(&second, base + sizeof(GiHashKey) + sizeof(void*), sizeof second);
  // The record carries the caller's address and not a copy of the texels, so a caller has to keep
  // them alive until the task has run.
  EXPECT_EQ(first, texels);
  EXPECT_EQ(second, 1);
}

TEST(GiForward, WordArraysAreCopiedAndEmptyOnFailure) {
  ScopedCountingAllocator counting;
  GiTestLog log;
  {
    TestManager manager(&log);
    const uint32_t values[3] = {7, 8, 9};
    manager.ForwardWordArray(values, 3);
    EXPECT_EQ(manager.Recording()->lastWords, (std::vector<uint32_t>{7, 8, 9}));

    // Seeded with one word, so that an empty list afterwards proves the command ran and replaced
    // it, and was not merely left as it was.
    manager.Recording()->lastWords = {1};
    manager.ForwardWordArray(values, 0);
    EXPECT_TRUE(manager.Recording()->lastWords.empty());
    EXPECT_EQ(log.events.back(), "op49");

    ScopedReportCapture reports;
    manager.Recording()->lastWords = {1};
    log.events.clear();
    // Set immediately before the call so that the failure hits the copy of the array. The command
    // is still posted, with no words, and one error is reported; a caller cannot expect a failed
    // copy to drop the command.
    counting.allocator.failNext = 1;
    manager.ForwardWordArray(values, 3);
    EXPECT_EQ(log.events, (std::vector<std::string>{"op49"}));
    EXPECT_TRUE(manager.Recording()->lastWords.empty());
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
  }
  EXPECT_EQ(counting.allocator.Live(), 0u);
}

TEST(GiRing, QueuedTasksRunInOrderWhenSynced) {
  ScopedCountingAllocator counting;
  GiTestLog log;
  TestManager manager(&log);
  RecordingScheduler* scheduler = manager.Recording();
  // Makes posts go into the ring although no worker exists, so the test can inspect them before
  // anything runs.
  scheduler->forceQueue = true;

  // Record N's matrix sits on a 16-byte boundary inside the ring's storage.
  float matrix[16];
  // Sixteen different values, so a shifted or swapped element shows up in the memcmp below.
  for (int i = 0; i < 16; ++i) matrix[i] = static_cast<float>(i) + 0.5f;
  const GiHashKey key = TestKey(3, 4);
  EXPECT_TRUE(manager.ForwardVolumeTransform(key, matrix));
  const uint32_t values[2] = {11, 12};
  manager.ForwardWordArray(values, 2);
  EXPECT_TRUE(log.events.empty());  // queued, nothing ran
  {
    // Peek leaves the task in the ring; it still runs during the Sync below. The cast is right
    // only because the transform was posted first.
    CommandRingSlot slot = scheduler->commandRing.Peek();
    auto* task = static_cast<MemberCallTask<GiTransformTaskRecord>*>(slot.payload);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(task->record.matrix) % 16, 0u);
    EXPECT_EQ(task->operation, kGiSlotSetVolumeTransform);
  }

  // Sync with queueing off drains inline.
  scheduler->forceQueue = false;
  manager.Sync();
  EXPECT_EQ(log.events, (std::vector<std::string>{"op22", "op49"}));
  // The alignment is looked at a second time, at the address the command itself received while
  // draining, since the record must still be aligned when it is used and not only when it is
  // stored.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(scheduler->transformAddress) % 16, 0u);
  EXPECT_EQ(std::memcmp(scheduler->lastTransform.matrix, matrix, sizeof matrix), 0);
  EXPECT_EQ(scheduler->lastWords, (std::vector<uint32_t>{11, 12}));
  EXPECT_TRUE(scheduler->commandRing.IsEmpty());
}

TEST(GiRing, LeftoverTasksAreDestroyedWithoutRunning) {
  ScopedCountingAllocator counting;
  const size_t before = counting.allocator.Live();
  GiTestLog log;
  {
    // The block has to come from GiAllocate because GiDestroyAndFree gives it back at the end. A
    // stack object or plain new would not match that call.
    void* block = GiAllocate(sizeof(RecordingScheduler), 16, __FILE__, __LINE__, "test");
    RecordingScheduler* scheduler = new (block) RecordingScheduler(&log);
    scheduler->forceQueue = true;
    const uint32_t values[4] = {1, 2, 3, 4};
    for (int i = 0; i < 3; ++i) {
      GiWordArray words;
      ASSERT_TRUE(words.Allocate(4));
      // Allocate makes room for four words but leaves end at the start, so each word is written at
      // end and moves it on. Without the increment the array would count as empty.
      for (uint32_t v : values) *words.end++ = v;
      WordArrayCallTask task(kGiSlotWordArrayCommand49, words);
      EXPECT_TRUE(scheduler->PostOrRun(task));
      // The queued task holds its own copy of the words, so the local array is released here.
      // Without this each pass would leak one block and the final live count would not return to
      // its start.
      task.record.Release();
    }
    EXPECT_GT(counting.allocator.Live(), before + 3);  // the scheduler plus three queued arrays
    // Destroyed through the base pointer with three tasks still queued. The ring has to destroy
    // each task to free its words, yet run none, which the empty log confirms.
    GiDestroyAndFree(static_cast<GiScheduler*>(scheduler));
  }
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(counting.allocator.Live(), before);
}

TEST(GiRing, DrainRecordsBusyTimeOnceAnUpdateFinished) {
  ScopedCountingAllocator counting;
  GiStatistics statistics;
  GiTestLog log;
  RecordingScheduler scheduler(&log, &statistics);
  scheduler.forceQueue = true;
  auto post = [&] {
    MemberCallTask<GiValueRecord> task(kGiSlotValueCommand19, {1});
    scheduler.PostOrRun(task);
  };
  post();
  post();
  // Two tasks run and their time is gathered in drainTicks, but no update has finished, so nothing
  // reaches the statistics channel yet.
  scheduler.DrainTasks();
  EXPECT_EQ(statistics.Channel(kGiStatisticDrainBusy).count, 0u);
  // Taken before the third post, because the next drain reports this amount and then sets the
  // counter back to zero.
  const uint64_t busy = scheduler.drainTicks;
  scheduler.FinishUpdate();
  post();
  scheduler.DrainTasks();
  const GiStatistics::Figures figures = statistics.Channel(kGiStatisticDrainBusy);
  EXPECT_EQ(figures.count, 1u);
  // The reported sample is the time of the first two tasks alone, converted from ticks. The third
  // task triggers the report, and its own time is not part of it.
  EXPECT_DOUBLE_EQ(figures.last, TicksToStatisticUnits(static_cast<int64_t>(busy)));
  EXPECT_EQ(scheduler.drainTicks, 0u);  // the task that reported is not counted
  EXPECT_EQ(scheduler.updateFinished, 0);
  EXPECT_EQ(scheduler.counter, 3u);
}

TEST(GiStatisticsTest, SampleRules) {
  ScopedCountingAllocator counting;
  GiStatistics statistics;
  statistics.Record(2, 5.0);
  GiStatistics::Figures first = statistics.Channel(2);
  EXPECT_EQ(first.count, 1u);
  EXPECT_EQ(first.last, 5.0);
  EXPECT_EQ(first.minimum, 5.0);
  EXPECT_EQ(first.maximum, 5.0);
  EXPECT_EQ(first.sum, 5.0);

  // The maximum starts at zero, so a lone sample of -2 leaves it at 0 and lowers only the minimum.
  // A channel with nothing but negative samples therefore shows a maximum that was never recorded.
  statistics.Record(3, -2.0);
  EXPECT_EQ(statistics.Channel(3).maximum, 0.0);
  EXPECT_EQ(statistics.Channel(3).minimum, -2.0);

  // NaN affects the two limits differently: it replaces the minimum but leaves the maximum at 5.
  // The sample is still counted. Swapping the operands of either comparison would change this.
  statistics.Record(2, std::nan(""));
  GiStatistics::Figures withNan = statistics.Channel(2);
  EXPECT_TRUE(std::isnan(withNan.minimum));
  EXPECT_EQ(withNan.maximum, 5.0);
  EXPECT_EQ(withNan.count, 2u);

  const GiHashKey key = TestKey(1, 1);
  statistics.RecordKeyed8(key, 0, 1.0);
  statistics.RecordKeyed8(key, 7, 2.0);
  statistics.RecordKeyed4(key, 3, 4.0);
  // Channels 0 and 7 of one key share a single record, so two samples make one entry in table 1.
  // The four-channel call goes to table 3 and does not add to table 1.
  EXPECT_EQ(statistics.KeyedRecordCount(1), 1u);
  EXPECT_EQ(statistics.KeyedRecordCount(3), 1u);
  GiStatistics::Figures keyed;
  ASSERT_TRUE(statistics.KeyedChannel(1, key, 7, &keyed));
  EXPECT_EQ(keyed.count, 1u);
  EXPECT_EQ(keyed.sum, 2.0);
  // Once a key has a record, asking for a channel that got no sample still succeeds. The count of
  // 0 is what marks it as empty, and the minimum keeps its starting value.
  ASSERT_TRUE(statistics.KeyedChannel(1, key, 1, &keyed));
  EXPECT_EQ(keyed.count, 0u);
  EXPECT_EQ(keyed.minimum, kGiStatisticNoMinimum);
  // As many ticks as the timer's frequency make one second, so the result is the scale factor
  // itself.
  EXPECT_DOUBLE_EQ(TicksToStatisticUnits(static_cast<int64_t>(GiTimerFrequency())), kGiStatisticTimeScale);
}

TEST(GiStatisticsTest, ProfilingEntriesStayNullWithoutProfiler) {
  // An entry cached by an earlier test would be returned without asking the resolver, and the
  // count of 1 below would fail.
  ResetProfilingEntries();
  // Static because a lambda used as a plain function pointer cannot capture. It is set to zero
  // again on the next line so that a repeated run in the same process starts fresh.
  static int resolves = 0;
  resolves = 0;
  GiGetProfilingHooks().resolver = [](const char*) -> void* {
    ++resolves;
    return nullptr;
  };
  EXPECT_EQ(ResolveProfilingEntry(2), nullptr);
  EXPECT_EQ(ResolveProfilingEntry(2), nullptr);
  EXPECT_EQ(resolves, 1);  // null is cached too
  // The hooks are shared by the whole process. The resolver is taken out and the cached nulls are
  // dropped, so later tests do not inherit them.
  GiGetProfilingHooks().resolver = nullptr;
  ResetProfilingEntries();
  // No hook installed: the calls do nothing.
  GiCallProfilingEnd(3);
  GiCallProfilingHook2(1, TestKey(0, 0), 1.0);
}

TEST(GuidObjectTableTest, OrderAndLowerBound) {
  ScopedCountingAllocator counting;
  GuidObjectTable table;
  // Both lookups return a position, not a success flag. For an empty table that is 0, equal to the
  // size, so callers must compare the key at the position before using it.
  EXPECT_EQ(table.LowerBound(TestKey(1, 1)), 0u);
  EXPECT_EQ(FindGuidRecord(table.keys, TestKey(1, 1)), 0);
  // The first half decides, unsigned: bit 63 set sorts last.
  int objects[4];
  // Inserted out of order on purpose. The sorted result is (1, 5), (1, all ones), (2, 0), (bit 63,
  // 0); with a signed comparison the bit-63 key would come first. Only the addresses of the
  // objects are used.
  ASSERT_TRUE(table.Insert(TestKey(0x8000000000000000ull, 0), &objects[0]));
  ASSERT_TRUE(table.Insert(TestKey(1, 0xFFFFFFFFFFFFFFFFull), &objects[1]));
  ASSERT_TRUE(table.Insert(TestKey(2, 0), &objects[2]));
  ASSERT_TRUE(table.Insert(TestKey(1, 5), &objects[3]));
  EXPECT_TRUE(table.keys.begin[0] == TestKey(1, 5));
  EXPECT_TRUE(table.keys.begin[1] == TestKey(1, 0xFFFFFFFFFFFFFFFFull));
  EXPECT_TRUE(table.keys.begin[3] == TestKey(0x8000000000000000ull, 0));
  EXPECT_EQ(FindGiObjectInTable(table, TestKey(2, 0)), &objects[2]);
  // The first half matches but the second does not. The lower bound lands on the next key, so the
  // lookup has to compare the whole key before returning an object.
  EXPECT_EQ(FindGiObjectInTable(table, TestKey(2, 1)), nullptr);
  table.Release();

  // Lower bound with duplicates finds the first.
  const GiHashKey a = TestKey(1, 0), b = TestKey(2, 0), c = TestKey(3, 0);
  const GiHashKey keys[4] = {a, b, b, c};
  // Key b is at 1 and 2, and the first is returned. A key greater than the rest gives the count, 4
  // here and 1 in the single-key case below.
  EXPECT_EQ(FindGuidRecord(keys, 4, b), 1);
  EXPECT_EQ(FindGuidRecord(keys, 4, TestKey(9, 0)), 4);
  EXPECT_EQ(FindGuidRecord(keys, 1, TestKey(9, 0)), 1);
}

TEST(GuidObjectTableTest, RandomInsertsAndRemovesAgreeWithMap) {
  ScopedCountingAllocator counting;
  GuidObjectTable table;
  ASSERT_TRUE(table.Init());
  std::map<std::pair<uint64_t, uint64_t>, void*> reference;
  // A fixed start makes each run repeat the same steps, so a failure can be reproduced. It must
  // not be zero, because this shift-and-xor generator would then stay at zero.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int step = 0; step < 10000; ++step) {
    // Few distinct first halves, so the second half decides often; both bit-63 halves occur.
    const uint64_t first = (next() % 8) << 61;
    const uint64_t second = next() % 64;
    const GiHashKey key = TestKey(first, second);
    // A made-up address that is never dereferenced. Adding 1 keeps step 0 from giving null, which
    // Remove uses to say the key was absent, and each step gets a different value.
    void* object = reinterpret_cast<void*>(static_cast<uintptr_t>(step + 1) * 16);
    // About two steps in three insert and the rest remove, so the table fills up while removals
    // still often find something.
    if (next() % 3 != 0) {
      // Keys already present are skipped because the map holds one object per key; what Insert
      // does with a duplicate is not exercised here.
      if (reference.count({first, second}) == 0) {
        ASSERT_TRUE(table.Insert(key, object));
        reference[{first, second}] = object;
      }
    } else {
      void* removed = table.Remove(key);
      auto found = reference.find({first, second});
      EXPECT_EQ(removed, found == reference.end() ? nullptr : found->second);
      if (found != reference.end()) reference.erase(found);
    }
  }
  ASSERT_EQ(table.Size(), reference.size());
  uint32_t i = 0;
  // The map orders pairs by the first half and then the second, both unsigned, which is the order
  // the table must keep. The two can therefore be walked side by side by index.
  for (const auto& [key, object] : reference) {
    EXPECT_TRUE(table.keys.begin[i] == TestKey(key.first, key.second)) << i;
    EXPECT_EQ(table.objects.begin[i], object);
    if (i > 0) {
      EXPECT_TRUE(GiHashKeyLess(table.keys.begin[i - 1], table.keys.begin[i]));
    }
    EXPECT_EQ(table.LowerBound(table.keys.begin[i]), i);
    ++i;
  }
  table.Release();
}

TEST(GiManagerTest, UpdateAndShutdown) {
  ScopedCountingAllocator counting;
  GiTestLog log;
  {
    TestManager manager(&log);
    auto* first = static_cast<TestSystem*>(manager.CreateOrReuseSystem(TestKey(1, 0)));
    auto* second = static_cast<TestSystem*>(manager.CreateOrReuseSystem(TestKey(2, 0)));
    ASSERT_TRUE(first != nullptr && second != nullptr);
    first->work = 3;
    second->work = 4;
    // The frame total is the work of all systems, 3 + 4 = 7. Operation 55 is posted before
    // operation 1, and the update stays pending because nothing here calls FinishUpdate.
    manager.Update();
    EXPECT_EQ(manager.frameTotal, 7u);
    EXPECT_EQ(first->prepared, 1);
    EXPECT_EQ(log.events, (std::vector<std::string>{"op55", "op1"}));
    EXPECT_EQ(manager.scheduler->pendingUpdates.load(), 1);
    log.events.clear();
    manager.Shutdown();
    // Operation 50 has to come before the releases, so that the scheduler hears of the shutdown
    // while the systems still exist.
    EXPECT_EQ(log.events, (std::vector<std::string>{"op50", "release", "release"}));
    EXPECT_EQ(manager.systems.Size(), 0u);
  }
  EXPECT_EQ(counting.allocator.Live(), 0u);
}

TEST(GiManagerTest, CreateOrReuseSystem) {
  ScopedCountingAllocator counting;
  GiTestLog log;
  TestManager manager(&log);
  const GiHashKey key = TestKey(4, 4);
  GiSystem* system = manager.CreateOrReuseSystem(key);
  ASSERT_NE(system, nullptr);
  EXPECT_TRUE(system->key == key);
  EXPECT_EQ(manager.CreateOrReuseSystem(key), nullptr);  // live, not released
  system->flags |= kGiObjectFlagReleased;
  // The object's own key is wiped while the table still files it under the old one. The lookup
  // must go by the table's key, and reuse must write the key back into the object.
  system->key = TestKey(0, 0);
  EXPECT_EQ(manager.CreateOrReuseSystem(key), system);
  EXPECT_TRUE(system->key == key);
  EXPECT_EQ(manager.CreateSystem(key, &log, 1), nullptr);  // present
  // Refused for its null second argument. The refusal must leave no entry behind, or the next call
  // with the same key would be turned down as already present.
  EXPECT_EQ(manager.CreateSystem(TestKey(5, 5), nullptr, 1), nullptr);
  EXPECT_NE(manager.CreateSystem(TestKey(5, 5), &log, 1), nullptr);
}

// An SH object whose first slot points at the blob inside the same fixture. Copying a fixture
// would leave the copy's slot pointing at the original's blob, so the tests use each one in place.
// The third blob word, 3, becomes the volume's probe count.
struct ShFixture {
  uint32_t blob[8] = {kGiTagQxsh, kGiDataVersionSh, 3, 0, 0, 0, 0, 0};
  GiShObject object{};
  ShFixture(uint16_t firstKind, uint32_t coefficients) {
    object.key = TestKey(7, 7);
    object.words[1] = coefficients;
    object.slots[0] = {blob, 0, sizeof blob, firstKind, 0};
  }
};

TEST(GiManagerTest, CreateVolumeValidatesProbeData) {
  ScopedCountingAllocator counting;
  GiTestLog log;
  TestManager manager(&log);
  {
    ScopedReportCapture reports;
    ShFixture wrongKind(kGiDataKindShSecond, 4);
    EXPECT_EQ(manager.CreateVolume(&wrongKind.object, false, 0, 4, nullptr), nullptr);
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
    EXPECT_NE(ScopedReportCapture::Calls()[0].text.find("CreateVolume"), std::string::npos);

    // The kind is right this time, but the data has 9 coefficients where the call asks for 4, so
    // the mismatch alone causes the second error.
    ShFixture wrongCount(kGiDataKindSh, 9);
    EXPECT_EQ(manager.CreateVolume(&wrongCount.object, false, 0, 4, nullptr), nullptr);
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 2u);
  }
  ShFixture good(kGiDataKindSh, 4);
  GiVolume* volume = manager.CreateVolume(&good.object, false, 2, 4, nullptr, true);
  ASSERT_NE(volume, nullptr);
  // Four coefficients for three colour channels make 12 floats per probe. Three probes need 36
  // floats, so index 35 below is the last one.
  EXPECT_EQ(volume->stride, 12);
  EXPECT_EQ(volume->probeCount, 3);
  ASSERT_NE(volume->floatOutput, nullptr);
  // Probe 2 starts at 2 * 12 = 24 floats. Probe 3 would start at 36, past the end, and gives null.
  EXPECT_EQ(manager.VolumeCoefficientsPointer(good.object.key, 2), volume->floatOutput + 24);
  EXPECT_EQ(manager.VolumeCoefficientsPointer(good.object.key, 3), nullptr);
  EXPECT_EQ(volume->floatOutput[35], 0.0f);
  EXPECT_EQ(manager.CreateVolume(&good.object, false, 2, 4, nullptr), nullptr);  // not re-usable
  EXPECT_EQ(manager.TakeVolumeOutput(good.object.key, nullptr), nullptr);
  // The flag allows one take: output is null before it is set, the first take returns the buffer
  // and the stride, and the next take gives null again until another update sets it.
  volume->updated.store(1);
  int32_t stride = 0;
  EXPECT_EQ(manager.TakeVolumeOutput(good.object.key, &stride), volume->floatOutput);
  EXPECT_EQ(stride, 12);
  EXPECT_EQ(manager.TakeVolumeOutput(good.object.key, &stride), nullptr);
}

TEST(GiDataValidation, ShChecksInOrder) {
  // The first row is valid and the next four each spoil one thing: version, tag, kind, then the
  // requested slot. A mask of 0 asks for no slot in particular and passes.
  struct Case {
    uint16_t kind;
    uint32_t tag;
    uint32_t version;
    uint32_t mask;
    bool valid;
  } cases[] = {
      {kGiDataKindSh, kGiTagQxsh, 30, kGiShFirstSlot, true},
      {kGiDataKindSh, kGiTagQxsh, 29, kGiShFirstSlot, false},
      {kGiDataKindSh, 0, 30, kGiShFirstSlot, false},
      {kGiDataKindShSecond, kGiTagQxsh, 30, kGiShFirstSlot, false},
      {kGiDataKindSh, kGiTagQxsh, 30, kGiShSecondSlot, false},  // no second slot
      {kGiDataKindSh, kGiTagQxsh, 30, 0, true},
  };
  for (const Case& c : cases) {
    // Opened inside the loop, since each case expects its own count of 0 or 1 errors and not a
    // running total.
    ScopedReportCapture reports;
    uint32_t blob[4] = {c.tag, c.version, 0, 0};
    GiShObject object{};
    object.slots[0] = {blob, 0, sizeof blob, c.kind, 0};
    // With no operation name given, the report has to fall back on the default one, which is
    // searched for in the text below.
    EXPECT_EQ(ValidateBlobKindSH(&object, c.mask, nullptr), c.valid) << c.kind << " " << c.mask;
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), c.valid ? 0u : 1u);
    if (!c.valid) {
      EXPECT_NE(ScopedReportCapture::Calls()[0].text.find(kGiDefaultOperationName), std::string::npos);
    }
  }
  ScopedReportCapture reports;
  // A null object is reported and refused, not read, even when the mask asks for nothing.
  EXPECT_FALSE(ValidateBlobKindSH(nullptr, 0, "Caller"));
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
}

class RecordingSink : public GiReportSink {
 public:
  bool Report(uint32_t severity, const char* text) override {
    reports.push_back({severity, text});
    return true;
  }
  std::vector<GiReportCall> reports;
};

TEST(GiManagerTest, ReportForwarderKeepsTheFirstSinkUntilTheLastManager) {
  ScopedCountingAllocator counting;
  // Declared outside the managers' scopes because the forwarder keeps using the first sink for as
  // long as any manager lives.
  RecordingSink first, second;
  {
    GiRuntimeManager one(GiManagerSettings{}, &first);
    ASSERT_NE(one.scheduler, nullptr);
    {
      // The second manager does not replace the sink. It shares the existing forwarder, raising
      // the use count to 2, and the first sink receives a warning about it.
      GiRuntimeManager two(GiManagerSettings{}, &second);
      EXPECT_EQ(first.reports.size(), 1u);
      EXPECT_EQ(first.reports[0].severity, kGiSeverityWarning);
      EXPECT_TRUE(second.reports.empty());
      EXPECT_EQ(GiReportForwarderInstance()->useCount, 2);
    }
    // The inner manager is gone but the outer one still holds the forwarder, so its end must only
    // lower the count and not remove the sink.
    GiReport(kGiSeverityError, "still forwarded");
    EXPECT_EQ(first.reports.size(), 2u);
    EXPECT_TRUE(second.reports.empty());
  }
  EXPECT_EQ(GiReportForwarderInstance(), nullptr);
  GiReport(kGiSeverityError, "nobody listens");
  EXPECT_EQ(first.reports.size(), 2u);
  EXPECT_EQ(counting.allocator.Live(), 0u);
}

// Serves as the data object and as its own descriptor, so one stack object can be bound and then
// asked for its format. Exactly one surface is accepted, and refreshes are counted.
class FormatDescriptor : public GiDataDescriptor, public GiDataObject {
 public:
  explicit FormatDescriptor(uint32_t format) : accepted(format) {}
  bool AcceptsFormat(uint32_t surface) override { return surface == accepted; }
  void Refresh() override { ++refreshes; }
  GiDataDescriptor* Descriptor() override { return this; }
  uint32_t accepted;
  int refreshes = 0;
};

TEST(GiManagerTest, Table3ObjectsAndGrids) {
  ScopedCountingAllocator counting;
  GiTestLog log;
  GiManagerSettings settings;
  settings.table3TexelFormat = 4;  // surface 10
  settings.gridElementSize0 = 2;
  settings.gridElementSize1 = 0;
  TestManager manager(&log, nullptr, settings);
  const GiHashKey key = TestKey(8, 1);
  const float transform[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
  GiTable3Object* object = manager.CreateTable3Object(key, 5, 6, transform);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->flags & (kGiObjectFlagMarked | kGiObjectFlagFresh), kGiObjectFlagMarked);
  EXPECT_EQ(object->b, 5);
  EXPECT_EQ(object->transform[13], 2.0f);
  EXPECT_EQ(manager.CreateTable3Object(key, 0, 0, nullptr), nullptr);
  {
    ScopedReportCapture reports;
    // The format setting 4 maps to surface 10, while this descriptor accepts only 3. The refusal
    // must leave boundData untouched, so a failed bind never leaves half a binding.
    FormatDescriptor wrong(3);
    EXPECT_FALSE(manager.BindTable3ObjectData(key, &wrong));
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
    EXPECT_EQ(object->boundData, nullptr);
  }
  FormatDescriptor right(10);
  EXPECT_TRUE(manager.BindTable3ObjectData(key, &right));
  // A request for one refresh: the first PrepareObjects call serves it and clears it to 0, so the
  // second finds nothing to do.
  object->refresh = 1;
  manager.PrepareObjects();
  manager.PrepareObjects();
  EXPECT_EQ(right.refreshes, 1);
  EXPECT_EQ(object->refresh, 0);

  // Grids: the default transform for a missing key; element sizes from the settings or 4.
  EXPECT_EQ(std::memcmp(manager.GridTransform(key), kGiDefaultTransform, sizeof kGiDefaultTransform), 0);
  GiCellGrid* grid = manager.CreateGrid(key, nullptr, false, 0);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(static_cast<TestGrid*>(grid)->sizes[0], 2);
  EXPECT_EQ(manager.CreateGrid(key, nullptr, true, 0), nullptr);
  // This grid checks the second size: the setting is 0, which means the default of 4. The first
  // grid above took its 2 directly from the settings.
  GiCellGrid* four = manager.CreateGrid(TestKey(8, 2), nullptr, true, 0);
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(static_cast<TestGrid*>(four)->sizes[1], 4);
  GiCoefficients9 c0, c1, c2;
  // Element 8 gets a value that the read must wipe. Without it, a read that left the tail
  // untouched could still pass.
  c2.Set(8, 99.0f);
  ASSERT_TRUE(manager.ReadGridCoefficients3(key, &c0, &c1, &c2));
  EXPECT_EQ(c0.values[0], 0.0f);
  EXPECT_EQ(c1.values[1], 11.0f);
  EXPECT_EQ(c2.values[2], 22.0f);
  EXPECT_EQ(c2.values[3], 0.0f);  // beyond the slot's element count: cleared
  EXPECT_EQ(c2.values[8], 0.0f);
  GiCoefficients9 single;
  EXPECT_FALSE(manager.ReadGridCoefficients1(key, &single));  // settings word 7 is 0
  EXPECT_FALSE(manager.ReadGridCoefficients3(TestKey(9, 9), &c0, &c1, &c2));
  EXPECT_EQ(manager.GridSlotObject(key, 4), nullptr);
  // The grid's own array is returned and not a copy, so the pointer is of use only while the grid
  // lives.
  EXPECT_EQ(manager.GridTransform(key), grid->transform);
}

// Doubling the queried value, 4 to 8, tells a real answer from the 0 returned when there is no
// input. The role starts at -1, which no bind in the test uses.
class TestInput : public GiSystemInput {
 public:
  uint32_t Query(uint32_t value, uint32_t) override { return value * 2; }
  void Bind(int32_t role, GiDataObject*) override { boundRole = role; }
  int32_t boundRole = -1;
};

TEST(GiManagerTest, SystemInputsNeedAValidCurrentInputAndFormat) {
  ScopedCountingAllocator counting;
  GiTestLog log;
  GiManagerSettings settings;
  settings.systemTexelFormat = 5;  // role 0: surface 11
  TestManager manager(&log, nullptr, settings);
  const GiHashKey key = TestKey(2, 2);
  GiSystem* system = manager.CreateOrReuseSystem(key);
  ASSERT_NE(system, nullptr);
  FormatDescriptor surface11(11), surface3(3);
  TestInput input;
  EXPECT_FALSE(manager.BindSystemInput(key, 0, &surface11));  // no current input
  EXPECT_EQ(manager.SystemInputQuery(key, 4), 0u);
  // An input counts as current only when the pointer, the count and the index fit together, so all
  // three are set before the calls below can succeed.
  system->inputs[0] = &input;
  system->inputCount = 1;
  system->currentInput = 0;
  EXPECT_EQ(manager.SystemInputQuery(key, 4), 8u);
  EXPECT_TRUE(manager.BindSystemInput(key, 0, &surface11));
  EXPECT_EQ(input.boundRole, 0);
  // The system format setting decides the surface for role 0 only. Role 2 wants surface 3 although
  // the setting maps to 11.
  EXPECT_TRUE(manager.BindSystemInput(key, 2, &surface3));
  EXPECT_EQ(input.boundRole, 2);
  ScopedReportCapture reports;
  // Role 1 needs surface 3 as well, so a descriptor that takes only 11 is refused. The input must
  // not be told, and its role stays 2.
  EXPECT_FALSE(manager.BindSystemInput(key, 1, &surface11));
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
  EXPECT_EQ(input.boundRole, 2);
}

class TextureMaker : public GiTextureFactory {
 public:
  void* CreateTexture(int32_t width, int32_t height, uint32_t surface) override {
    made.push_back({width, height, surface});
    // The address of the list is merely a non-null pointer, the same for every texture. The tests
    // compare the recorded sizes and surfaces, not the pointers.
    return &made;
  }
  struct Made {
    int32_t width, height;
    uint32_t surface;
    bool operator==(const Made&) const = default;
  };
  std::vector<Made> made;
};

class GroupManager : public TestManager {
 public:
  using TestManager::TestManager;
  // Notes what it was asked to build and returns null. The callers' return value therefore cannot
  // show success, and the tests look at the number of recorded groups.
  GiRuntimeObject* NewTextureGroup(const GiSystemOutputDescription&, void* const (&textures)[kGiTextureGroupSlots],
                                   uint32_t format, bool owning) override {
    groups.push_back({{textures[0], textures[1], textures[2], textures[3]}, format, owning});
    return nullptr;
  }
  struct Group {
    std::vector<void*> textures;
    uint32_t format;
    bool owning;
  };
  std::vector<Group> groups;
};

TEST(GiManagerTest, SystemOutputs) {
  ScopedCountingAllocator counting;
  GiTestLog log;
  TextureMaker maker;
  GiManagerSettings settings;
  settings.textureFactory = &maker;
  settings.systemTexelFormat = 4;
  settings.word5 = 2;
  GroupManager made(&log, nullptr, settings);
  GiSystemOutputDescription description;
  description.width = 64;
  description.height = 32;
  made.CreateSystemOutputs(description);
  // The first texture follows the setting, format 4 giving surface 10; the other three use surface
  // 3 whatever the setting is.
  EXPECT_EQ(maker.made, (std::vector<TextureMaker::Made>{{64, 32, 10}, {64, 32, 3}, {64, 32, 3}, {64, 32, 3}}));
  ASSERT_EQ(made.groups.size(), 1u);
  EXPECT_TRUE(made.groups[0].owning);
  void* const none[kGiTextureGroupSlots] = {};
  {
    ScopedReportCapture reports;
    void* const given[kGiTextureGroupSlots] = {&log, nullptr, nullptr, nullptr};
    EXPECT_EQ(made.AttachSystemOutputs(description, given, 0), nullptr);  // makes its own
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityWarning), 1u);
    // The group count is the real proof of the refusal, because a null result would also come from
    // a group that was made.
    EXPECT_EQ(made.groups.size(), 1u);
  }
  // With no texture factory in the settings a group is still built, with four null textures.
  GroupManager plain(&log);
  plain.CreateSystemOutputs(description);
  ASSERT_EQ(plain.groups.size(), 1u);
  EXPECT_EQ(plain.groups[0].textures, std::vector<void*>(4, nullptr));
  {
    ScopedReportCapture reports;
    plain.AttachSystemOutputs(description, none, 0);
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityWarning), 1u);
  }
  void* const given[kGiTextureGroupSlots] = {&log, &maker, nullptr, nullptr};
  // The caller supplied these textures, so the group must not own them; owning them would free
  // memory the caller still holds. The format argument, 6, is passed on to the group.
  plain.AttachSystemOutputs(description, given, 6);
  // One group from CreateSystemOutputs and one from the call above make two, so the attach with
  // four null textures added none.
  ASSERT_EQ(plain.groups.size(), 2u);
  EXPECT_FALSE(plain.groups[1].owning);
  EXPECT_EQ(plain.groups[1].format, 6u);
  EXPECT_EQ(plain.groups[1].textures[1], &maker);
}

TEST(GiManagerTest, SurfaceFormats) {
  const struct {
    int32_t role;
    uint32_t format;
    uint32_t surface;
  } cases[] = {{0, 0, 0}, {0, 2, 3}, {0, 6, 3}, {0, 4, 10}, {0, 5, 11}, {0, 1, 12}, {0, 7, 12},
               {1, 0, 3}, {3, 9, 3}, {4, 0, 12}, {-1, 0, 12}};
  // Only role 0 looks at the format: 0 gives 0, 2 and 6 give 3, 4 gives 10, 5 gives 11, and 1 and
  // 7 fall through to 12. Roles 1 and 3 give 3 even for format 9, and roles outside the range, -1
  // and 4, give 12.
  for (const auto& c : cases) EXPECT_EQ(TexelFormatToSurfaceFormat(c.role, c.format), c.surface);
}

}  // namespace
