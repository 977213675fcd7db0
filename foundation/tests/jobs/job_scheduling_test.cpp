/*
 * Checks the job scheduler from plain range arithmetic up to jobs running on worker threads. The
 * range and batch tests work on local records and need no scheduler, while the fixture tests start
 * the one global scheduler and destroy it in teardown. Most of those run counting jobs that add to
 * an atomic total. A job handle links the steps: a scheduling call fills it, later calls can take
 * it as a dependency, and a wait on it comes before the exact total is read. The last test relies
 * on the teardown, since it needs a process with no scheduler.
 */
#include "foundation/jobs/job_scheduling.h"

#include <gtest/gtest.h>

#include <climits>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/system/platform_services.h"

namespace {

struct RangeCase {
  int items;
  int perJob;
  int workers;
  std::vector<int> counts;
};

// Walks the records once and checks that each range starts where the one before it ended and
// carries the final range count, so gaps and overlaps fail here. The returned counts then show how
// the items were shared out.
std::vector<int> Counts(const JobRange* records, int n) {
  std::vector<int> counts;
  int expectedStart = 0;
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(records[i].start, expectedStart);
    EXPECT_EQ(records[i].jobCount, n);
    expectedStart += records[i].count;
    counts.push_back(records[i].count);
  }
  return counts;
}

class GlobalScheduler : public testing::Test {
 protected:
  void Start(int workers) { ASSERT_TRUE(CreateGlobalJobScheduler("test", "test.worker", workers)); }
  // Runs even when a fatal assertion ended the test early, so no scheduler is left over for the
  // next test, where a second start would be refused.
  void TearDown() override { DestroyGlobalJobScheduler(); }
};

void AddOne(void* data) { static_cast<std::atomic<int>*>(data)->fetch_add(1); }
// Makes the total depend on which indices ran: a skipped or repeated index above 0 changes it.
// Indices 0 to 9 add 45.
void AddIndex(void* data, uint32_t index) { static_cast<std::atomic<int>*>(data)->fetch_add(static_cast<int>(index)); }

}  // namespace

TEST(JobRanges, SplitAndFillGiveEqualRangesAndAShorterLast) {
  // The range size is the item count divided by the job count, rounded up. For 100 items in 8 jobs
  // that is 13, so seven ranges take 91 and the last gets 9.
  const RangeCase cases[] = {
      {100, 10, 3, {13, 13, 13, 13, 13, 13, 13, 9}},
      {10000, 1, 7, std::vector<int>(16, 625)},
      {1000, 1, 0, {1000}},  // no workers: one range
      {5, 10, 3, {5}},
  };
  for (const RangeCase& c : cases) {
    JobRange records[kMaxJobRanges];
    int n = FillJobRanges(records, c.items, ComputeJobCount(c.items, c.perJob, c.workers));
    EXPECT_EQ(Counts(records, n), c.counts) << c.items << " items, " << c.perJob << " per job";
  }
  JobRange records[kMaxJobRanges];
  EXPECT_EQ(Counts(records, FillJobRanges(records, 10, 4)), (std::vector<int>{3, 3, 3, 1}));
  // 9 / 4 rounds up to 3, and three ranges of 3 already cover the items. A fourth would be empty,
  // so callers must use the returned count and not the one they asked for.
  EXPECT_EQ(Counts(records, FillJobRanges(records, 9, 4)), (std::vector<int>{3, 3, 3})) << "fewer than asked";
}

// Counts near the top of int neither wrap to negative job counts nor write past the records.
TEST(JobRanges, CountsNearTheTopOfIntStayInRange) {
  EXPECT_EQ(ComputeJobCount(2000000000, 1000000000, 4), 2);
  EXPECT_EQ(ComputeJobCount(INT_MAX, INT_MAX, 4), 1);
  EXPECT_EQ(ComputeJobCount(INT_MAX, 1, 100), kMaxJobRanges);
  JobRange records[kMaxJobRanges + 1];
  records[kMaxJobRanges] = JobRange{-7, -7, -7};
  int n = FillJobRanges(records, INT_MAX, 16);
  ASSERT_EQ(n, 16);
  // INT_MAX / 16 rounds up to 134217728, and 16 of those make 2147483648, one more than INT_MAX,
  // so the last range must be one shorter. The 64-bit sum can show an overshoot without wrapping.
  int64_t total = 0;
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(records[i].start, static_cast<int32_t>(total));
    EXPECT_GT(records[i].count, 0);
    total += records[i].count;
  }
  EXPECT_EQ(total, INT_MAX);
  EXPECT_EQ(records[kMaxJobRanges].start, -7) << "nothing written past the ranges";
}

TEST(JobRanges, PrecedingRangesSkipEmptyOnesAndGiveUpTheirLastItem) {
  // The fields are start, count and jobCount. Range 1 covers items 3 to 5 and range 2 is empty.
  JobRange records[4] = {{0, 3, 4}, {3, 3, 4}, {6, 0, 4}, {9, 1, 4}};
  EXPECT_EQ(FindPrecedingRangeEnd(records, 0), 0);
  EXPECT_EQ(FindPrecedingRangeEnd(records, 3), 6) << "the empty range is skipped";
  // The last argument is the index of a range that the search must not reach, so -1 leaves every
  // earlier range open. Range 2 has nothing to give, and range 1 gives up item 5.
  EXPECT_EQ(StealFromPrecedingRange(records, 3, -1), 5);
  EXPECT_EQ(records[1].count, 2);
  // Range 0 still holds items 0 to 2, but a bound of 0 excludes it, so the result is -1 for
  // nothing taken.
  EXPECT_EQ(StealFromPrecedingRange(records, 1, 0), -1) << "the lower bound itself is never taken from";
}

TEST(JobBatches, JobsFillFixedSizeBatchesInPieces) {
  JobBatchRecord batches[3];
  JobBatcher batcher;
  InitializeJobBatcher(&batcher, batches, 3, 10);
  DynamicArray<JobPiece> pieces;
  DynamicArray<int32_t> pieceJobs;
  pieces.tag = pieceJobs.tag = kMemoryTagDefault;
  struct Expected {
    int firstPiece, pieceCount;
  };
  // A batch holds 10 items and each job has 7. Job 0 fits whole, job 1 puts 3 items in batch 0 and
  // 4 in batch 1, and job 2 puts 6 in batch 1 and 1 in batch 2.
  const Expected spans[] = {{0, 1}, {1, 2}, {3, 2}};
  for (const Expected& expected : spans) {
    JobPieceSpan span = SplitRangeIntoBatches(&batcher, 7, &pieces, &pieceJobs);
    EXPECT_EQ(span.firstPiece, expected.firstPiece);
    EXPECT_EQ(span.pieceCount, expected.pieceCount);
  }
  ASSERT_EQ(pieces.size, 5u);
  // The first item of a piece counts from the start of its job, not of its batch: job 1 opens
  // batch 1 with its own item 3.
  const JobPiece expectedPieces[] = {{0, 7, 0}, {0, 3, 0}, {3, 4, 1}, {0, 6, 1}, {6, 1, 2}};
  const int32_t expectedJobs[] = {0, 1, 1, 2, 2};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(pieces.data[i].firstItem, expectedPieces[i].firstItem) << i;
    EXPECT_EQ(pieces.data[i].count, expectedPieces[i].count) << i;
    EXPECT_EQ(pieces.data[i].batch, expectedPieces[i].batch) << i;
    EXPECT_EQ(pieceJobs.data[i], expectedJobs[i]) << i;
  }
  EXPECT_EQ(batches[1].firstPiece, 2);
  EXPECT_EQ(batches[1].pieceCount, 2);
  EXPECT_EQ(batches[2].itemCount, 1);

  // The fourth job finds the last batch with room for 9 more, then no record left.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  JobPieceSpan span = SplitRangeIntoBatches(&batcher, 20, &pieces, &pieceJobs);
  // Joining both streams lets the check below work whichever one carries the message.
  std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  // 9 of the 20 items get a piece; the other 11 have no batch to go to.
  EXPECT_EQ(span.pieceCount, 1);
  EXPECT_EQ(batches[2].itemCount, 10);
  EXPECT_NE(output.find("batch records"), std::string::npos) << output;
  pieces.FreeStorage();
  pieceJobs.FreeStorage();
}

TEST_F(GlobalScheduler, DefaultsToOneWorkerPerProcessorButOne) {
  EXPECT_EQ(GetJobWorkerCount(), 0) << "no scheduler yet";
  ASSERT_TRUE(StartGlobalJobScheduler());
  // With 8 processors this gives 7, unless kMaxGlobalJobWorkers is lower.
  int expected = GetProcessorCount() - 1 < kMaxGlobalJobWorkers ? GetProcessorCount() - 1 : kMaxGlobalJobWorkers;
  EXPECT_EQ(GetJobWorkerCount(), expected);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(StartGlobalJobScheduler()) << "only one global scheduler";
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
}

TEST_F(GlobalScheduler, SplitJobRangesUsesTheGlobalWorkerCount) {
  Start(3);
  JobRange records[kMaxJobRanges];
  EXPECT_EQ(Counts(records, SplitJobRanges(records, 100, 10)), (std::vector<int>{13, 13, 13, 13, 13, 13, 13, 9}));
}

TEST_F(GlobalScheduler, SchedulingCallsWaitForTheOutputHandleAndHonourDependencies) {
  Start(3);
  std::atomic<int> total{0};
  JobHandle handle;
  ScheduleParallelJob(&handle, AddIndex, &total, 10, nullptr, 0);
  ScheduleJobDefaultDependency(&handle, AddOne, &total, kJobModeImmediate);  // waits for the parallel job
  // The AddOne job may or may not have run yet, so the total is 45 or 46 here. The wait below
  // settles it at 46.
  EXPECT_GE(total.load(), 45);
  WaitForJob(&handle);
  EXPECT_EQ(handle.group, nullptr);
  EXPECT_EQ(total.load(), 46);

  // The group pointer is the address of an atomic, used as a recognisable value. It is no real
  // group, so this handle must never be waited on.
  JobHandle untouched{reinterpret_cast<JobGroup*>(&total), 1234};
  ScheduleJobBatch(&untouched, nullptr, 0, JobHandle{}, 0);
  EXPECT_EQ(untouched.group, reinterpret_cast<JobGroup*>(&total)) << "count 0 leaves the handle alone";
  EXPECT_EQ(untouched.sequence, 1234u);

  std::atomic<int> batched{0};
  JobBatchItem items[3] = {{AddOne, &batched}, {AddOne, &batched}, {AddOne, &batched}};
  JobHandle batch;
  ScheduleJobBatchNoDependency(&batch, items, 3, kJobFlagNoDefaultDependency);
  WaitForJob(&batch);
  EXPECT_EQ(batched.load(), 3);
  EXPECT_TRUE(IsJobComplete(&batch));
}

TEST_F(GlobalScheduler, DispatcherSubmitsOnKickOrWhenFull) {
  Start(0);
  std::atomic<int> done{0};
  {
    JobBatchDispatcher dispatcher(0, -2);  // no workers: full after every job
    JobHandle handle;
    dispatcher.AddJob(&handle, AddOne, &done, JobHandle{});
    EXPECT_EQ(dispatcher.Kick(), 0) << "already submitted";
    WaitForJob(&handle);
    EXPECT_EQ(done.load(), 1);
  }
  JobBatchDispatcher dispatcher(0, -1);
  JobHandle first, second;
  // This dispatcher holds its jobs until Kick, and the second job can name the first as its
  // dependency before either is submitted.
  dispatcher.AddJob(&first, AddOne, &done, JobHandle{});
  dispatcher.AddJob(&second, AddOne, &done, first);
  EXPECT_FALSE(IsJobComplete(&second));
  EXPECT_EQ(dispatcher.Kick(), 2);
  // There are no workers, so both jobs have to run on this thread. Waiting for the second also
  // finishes the first, which brings the total from 1 to 3.
  WaitForJob(&second);
  EXPECT_EQ(done.load(), 3);
  EXPECT_TRUE(IsJobComplete(&first));
}

TEST_F(GlobalScheduler, CombinedHandleFinishesAfterEveryListedJob) {
  Start(3);
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> total{0};
    JobHandle slot;
    // The slot first stands for a list with room for three handles. ScheduleCombined then turns
    // the same slot into an ordinary handle, and that is what can be waited on.
    JobHandleList::Allocate(&slot, 3);
    for (int i = 0; i < 3; ++i) JobHandleList::ScheduleParallelAndAdd(&slot, AddIndex, &total, 100, JobHandle{}, nullptr, 0);
    JobHandleList::ScheduleCombined(&slot, 0);
    ASSERT_FALSE(JobHandleList::IsList(&slot));
    WaitForJob(&slot);
    ASSERT_EQ(total.load(), 3 * 4950);
  }
}

TEST_F(GlobalScheduler, FullHandleListReportsAndWaitsForTheExtraJob) {
  Start(2);
  std::atomic<int> total{0};
  JobHandle slot;
  JobHandleList::Allocate(&slot, 1);
  JobHandleList::ScheduleParallelAndAdd(&slot, AddIndex, &total, 10, JobHandle{}, nullptr, 0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  JobHandleList::ScheduleParallelAndAdd(&slot, AddIndex, &total, 100, JobHandle{}, nullptr, 0);
  std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  // The first job may still be running, so its 45 may be missing from the total at this point.
  EXPECT_GE(total.load(), 4950) << "the job that did not fit was waited for at once";
  EXPECT_NE(output.find("no room"), std::string::npos) << output;
  // While the list is open, the group field holds its address. It has to be read before
  // ScheduleCombined replaces the slot's contents.
  auto* list = reinterpret_cast<JobHandleList*>(slot.group);
  EXPECT_EQ(list->count, 1u);
  JobHandleList::ScheduleCombined(&slot, 0);
  WaitForJob(&slot);
  EXPECT_EQ(total.load(), 4950 + 45);
}

TEST(JobSchedulingWithoutScheduler, WorkIsDoneOnTheCallingThread) {
  ASSERT_EQ(GetJobScheduler(), nullptr);
  std::atomic<int> total{0};
  JobHandle handle;
  // Indices 0 to 3 add 6 and the AddOne callback adds 1. The total is checked before any wait, so
  // the work must be done when the call returns.
  ScheduleParallelJob(&handle, AddIndex, &total, 4, AddOne, 0);
  EXPECT_EQ(total.load(), 7);
  EXPECT_TRUE(IsJobComplete(&handle));
  WaitForJob(&handle);
}
