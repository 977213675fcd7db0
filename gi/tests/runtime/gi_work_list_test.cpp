/*
 * Exercises the work list from one thread, where results are exact: entries are appended, claimed
 * in order through a shared counter and handed to an executor. Removal and growth must leave
 * claimed entries and the stored order intact, and ReleaseWork must return all memory.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gi/runtime/scheduler/gi_work_list.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

class RecordingExecutor : public GiWorkExecutor {
 public:
  void RunWork(const GiWorkEntry& entry, int32_t) override { ran.push_back(entry); }
  std::vector<GiWorkEntry> ran;
};

TEST(GiWorkListTest, ClaimsInOrderAndAnswersFalseWhenExhausted) {
  ScopedCountingAllocator memory;
  GiWorkList list;
  RecordingExecutor executor;
  EXPECT_FALSE(ParallelClaimWork(list, &executor, 0));
  // A claim on an empty list fails but still advances the counter. BeginCollecting has to start it
  // afresh, or entry 0 would be skipped below.
  EXPECT_EQ(list.claimCounter.load(), 1u);

  int objects[4];
  list.BeginCollecting();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(list.Append(i, &objects[i]));
  ASSERT_TRUE(list.Append(9, &objects[3]));  // an unknown kind is claimed and runs nothing
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(ParallelClaimWork(list, &executor, 0));
  EXPECT_FALSE(ParallelClaimWork(list, &executor, 0));
  EXPECT_FALSE(ParallelClaimWork(list, &executor, 0));
  ASSERT_EQ(executor.ran.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(executor.ran[i].object, &objects[i]);
  ReleaseWork(list);
  EXPECT_EQ(list.entries.begin, nullptr);
  EXPECT_EQ(memory.allocator.Live(), 0u);
}

TEST(GiWorkListTest, RemoveUnclaimedSparesClaimedEntriesAndReserveIsExact) {
  ScopedCountingAllocator memory;
  GiWorkList list;
  int a = 0, b = 0, c = 0;
  list.BeginCollecting();
  ASSERT_TRUE(list.Append(0, &a));
  ASSERT_TRUE(list.Append(0, &b));
  ASSERT_TRUE(list.Append(0, &a));
  ASSERT_TRUE(list.Append(0, &c));
  // Claiming works without an executor; the entry is used up and nothing runs.
  ASSERT_TRUE(ParallelClaimWork(list, nullptr, 0));  // entry 0 (a) is claimed
  RemoveUnclaimedWork(list, &a);                     // removes entry 2, not entry 0
  ASSERT_EQ(list.entries.Size(), 3u);
  EXPECT_EQ(list.entries.begin[0].object, &a);
  EXPECT_EQ(list.entries.begin[1].object, &b);
  EXPECT_EQ(list.entries.begin[2].object, &c);
  RemoveUnclaimedWork(list, &a);  // only the claimed one is left: nothing changes
  EXPECT_EQ(list.entries.Size(), 3u);

  // Refused because three entries are already stored.
  EXPECT_FALSE(ReserveWork(list, 2));
  EXPECT_FALSE(ReserveWork(list, 100000001));
  ASSERT_TRUE(ReserveWork(list, 10));
  EXPECT_EQ(list.entries.Capacity(), 10u);
  EXPECT_EQ(list.entries.begin[2].object, &c);
  // The next allocation fails, so growing to 20 must return false and keep the three entries.
  memory.allocator.failNext = 1;
  ScopedReportCapture reports;
  EXPECT_FALSE(ReserveWork(list, 20));
  EXPECT_EQ(list.entries.Size(), 3u);
  ReleaseWork(list);
  EXPECT_EQ(memory.allocator.Live(), 0u);
}

}  // namespace
