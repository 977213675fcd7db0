#include "foundation/jobs/job_scheduler.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/system/platform_services.h"
#include "foundation/tests/wait_for.h"

namespace {

// Records which jobs ran, in which order and on which thread.
struct Log {
  std::mutex lock;
  std::vector<int> order;
  std::vector<uint32_t> threads;
  void Add(int what) {
    std::lock_guard<std::mutex> hold(lock);
    order.push_back(what);
    threads.push_back(CurrentThreadId());
  }
};

struct Tagged {
  Log* log;
  int id;
};

void RecordJob(void* data) {
  auto* job = static_cast<Tagged*>(data);
  job->log->Add(job->id);
}

struct ParallelCounter {
  std::atomic<int> done{0};
  std::atomic<int> completions{0};
  std::atomic<int> doneAtCompletion{-1};
  std::atomic<uint32_t> seenIndices{0};
};

void CountParallel(void* data, uint32_t index) {
  auto* counter = static_cast<ParallelCounter*>(data);
  counter->seenIndices.fetch_or(1u << index);
  std::this_thread::yield();
  counter->done.fetch_add(1);
}

void CompleteParallel(void* data) {
  auto* counter = static_cast<ParallelCounter*>(data);
  counter->doneAtCompletion = counter->done.load();
  counter->completions.fetch_add(1);
}

// Runs of each index of one large group, to show that groups in flight at once never share
// job nodes.
struct IndexRuns {
  std::vector<std::atomic<int>> runs;
  std::atomic<int> runsAtCompletion{-1};
  explicit IndexRuns(int count) : runs(count) {}
};

void CountIndexRun(void* data, uint32_t index) { static_cast<IndexRuns*>(data)->runs[index].fetch_add(1); }

void CompleteIndexRuns(void* data) {
  auto* runs = static_cast<IndexRuns*>(data);
  int sum = 0;
  for (auto& run : runs->runs) sum += run.load();
  runs->runsAtCompletion = sum;
}

class JobSchedulerTest : public testing::TestWithParam<int> {
 protected:
  void SetUp() override { ASSERT_TRUE(scheduler.Construct(GetParam(), 0x8000, -1, 2, "test", "test.worker")); }
  void TearDown() override { scheduler.Destroy(); }
  JobScheduler scheduler;
};

}  // namespace

TEST(WorkerSemaphore, SignalReleasesOnlySleepersAndClampsBankedWakeUps) {
  WorkerSemaphore semaphore;
  ASSERT_TRUE(semaphore.Initialize(4));
  std::atomic<int> woken{0};
  std::vector<std::thread> sleepers;
  for (int i = 0; i < 3; ++i) {
    sleepers.emplace_back([&] {
      semaphore.Wait();
      woken.fetch_add(1);
    });
  }
  ASSERT_TRUE(WaitFor([&] { return semaphore.GetCount() == -3; }));
  semaphore.Signal(1);
  EXPECT_EQ(semaphore.GetCount(), -2);
  ASSERT_TRUE(WaitFor([&] { return woken.load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(woken.load(), 1) << "one signal wakes one sleeper";
  semaphore.Signal(2);
  for (auto& sleeper : sleepers) sleeper.join();
  EXPECT_EQ(semaphore.GetCount(), 0);

  semaphore.Signal(2);
  EXPECT_EQ(semaphore.GetCount(), 2);
  semaphore.Signal(5);
  EXPECT_EQ(semaphore.GetCount(), 4) << "banked wake-ups stop at the worker count";
  for (int i = 0; i < 4; ++i) semaphore.Wait();  // all banked: none of these sleeps
  EXPECT_EQ(semaphore.GetCount(), 0);
  semaphore.Destroy();
}

// A worker that counted itself as a sleeper and then found work takes its wait back: no wake-up of
// another sleeper, and a wake-up already given for it is taken, never left for a later sleep.
TEST(WorkerSemaphore, CancelWaitTakesBackAWaitOrTheWakeUpGivenForIt) {
  WorkerSemaphore semaphore;
  ASSERT_TRUE(semaphore.Initialize(4));
  ASSERT_TRUE(semaphore.BeginWait());
  EXPECT_EQ(semaphore.GetCount(), -1);
  EXPECT_TRUE(semaphore.CancelWait()) << "nobody woke it: the wait is taken back";
  EXPECT_EQ(semaphore.GetCount(), 0);
  EXPECT_EQ(semaphore.GetWaking(), 0);

  // Woken between its count and its second look: the wake-up is its own and EndWait takes it.
  ASSERT_TRUE(semaphore.BeginWait());
  semaphore.Signal(1);
  EXPECT_EQ(semaphore.GetWaking(), 1);
  EXPECT_FALSE(semaphore.CancelWait());
  semaphore.EndWait();  // returns at once: the release is there
  EXPECT_EQ(semaphore.GetCount(), 0);
  EXPECT_EQ(semaphore.GetWaking(), 0);

  // Two counted, one takes its wait back: the one signal then wakes the other, and nothing is left
  // banked for a later sleeper.
  std::atomic<bool> woken{false};
  std::thread sleeper([&] {
    semaphore.Wait();
    woken.store(true);
  });
  ASSERT_TRUE(WaitFor([&] { return semaphore.GetCount() == -1; }));
  ASSERT_TRUE(semaphore.BeginWait());
  EXPECT_TRUE(semaphore.CancelWait());
  EXPECT_EQ(semaphore.GetCount(), -1);
  semaphore.Signal(1);
  ASSERT_TRUE(WaitFor([&] { return woken.load(); }));
  sleeper.join();
  EXPECT_EQ(semaphore.GetCount(), 0);
  EXPECT_TRUE(semaphore.BeginWait()) << "no wake-up left banked: the next one counts as a sleeper";
  EXPECT_EQ(semaphore.GetCount(), -1);
  EXPECT_TRUE(semaphore.CancelWait());
  semaphore.Destroy();
}

INSTANTIATE_TEST_SUITE_P(Workers, JobSchedulerTest, testing::Values(0, 3));

TEST_P(JobSchedulerTest, ParallelCompletionRunsOnceAfterAllJobs) {
  for (int round = 0; round < 200; ++round) {
    ParallelCounter counter;
    JobHandle handle = scheduler.ScheduleParallel(CountParallel, &counter, 5, CompleteParallel, JobHandle{},
                                                  round % 2 == 0 ? kJobModeDeferred : kJobModeImmediate);
    scheduler.WaitForGroup(handle.group, handle.sequence, false);
    ASSERT_EQ(counter.completions.load(), 1);
    ASSERT_EQ(counter.doneAtCompletion.load(), 5);
    ASSERT_EQ(counter.seenIndices.load(), 0x1fu) << "each index exactly once";
    ASSERT_TRUE(scheduler.IsGroupComplete(handle.group, handle.sequence));
  }
}

TEST_P(JobSchedulerTest, LargeGroupsInFlightTogetherRunEachJobOnce) {
  // Sizes around the point where a group's jobs come from one block, small and large in turn, so
  // that blocks are taken, given back and taken again by groups of other sizes.
  const int sizes[] = {17, 18, 2000, 16, 300, 5000, 40, 1, 17, 1200};
  for (int round = 0; round < 4; ++round) {
    std::vector<std::unique_ptr<IndexRuns>> runs;
    std::vector<JobHandle> handles;
    for (int size : sizes) {
      runs.push_back(std::make_unique<IndexRuns>(size));
      handles.push_back(scheduler.ScheduleParallel(CountIndexRun, runs.back().get(), size, CompleteIndexRuns,
                                                   JobHandle{}, round % 2 == 0 ? kJobModeDeferred : kJobModeImmediate));
    }
    for (JobHandle& handle : handles) scheduler.WaitForGroup(handle.group, handle.sequence, false);
    for (size_t i = 0; i < runs.size(); ++i) {
      ASSERT_EQ(runs[i]->runsAtCompletion.load(), sizes[i]) << "completion after every job of group " << i;
      for (int index = 0; index < sizes[i]; ++index) {
        ASSERT_EQ(runs[i]->runs[index].load(), 1) << "group " << i << " index " << index;
      }
    }
  }
}

TEST_P(JobSchedulerTest, WaitingStartsAnUnstartedDependencyFirst) {
  // Three deferred groups chained c -> b -> a; waiting for c must run a, then b, then c.
  for (int round = 0; round < 50; ++round) {
    Log log;
    Tagged a{&log, 1}, b{&log, 2}, c{&log, 3};
    JobHandle first = scheduler.ScheduleSingle(RecordJob, &a, JobHandle{}, kJobModeDeferred);
    JobHandle second = scheduler.ScheduleSingle(RecordJob, &b, first, kJobModeDeferred);
    JobHandle third = scheduler.ScheduleSingle(RecordJob, &c, second, kJobModeDeferred);
    scheduler.WaitForGroup(third.group, third.sequence, false);
    ASSERT_EQ(log.order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(scheduler.IsGroupComplete(first.group, first.sequence));
    EXPECT_TRUE(scheduler.IsGroupComplete(second.group, second.sequence));
  }
}

TEST_P(JobSchedulerTest, JobsOfADependentGroupRunOnlyAfterTheDependencyFinished) {
  ParallelCounter before;
  std::atomic<int> doneBeforeDependent{-1};
  struct After {
    ParallelCounter* before;
    std::atomic<int>* seen;
  } after{&before, &doneBeforeDependent};
  JobHandle dependency = scheduler.ScheduleParallel(CountParallel, &before, 8, nullptr, JobHandle{}, kJobModeDeferred);
  JobHandle dependent = scheduler.ScheduleParallel(
      [](void* data, uint32_t) {
        auto* self = static_cast<After*>(data);
        int done = self->before->done.load();
        int expected = -1;
        self->seen->compare_exchange_strong(expected, done);
        if (done != 8) self->seen->store(done);
      },
      &after, 4, nullptr, dependency, kJobModeImmediate);
  scheduler.WaitForGroup(dependent.group, dependent.sequence, false);
  EXPECT_EQ(doneBeforeDependent.load(), 8);
}

TEST(JobSchedulerZeroWorkers, EveryJobRunsOnTheWaitingThread) {
  JobScheduler scheduler;
  ASSERT_TRUE(scheduler.Construct(0, 0x8000, -1, 2, "test", "test.worker"));
  Log log;
  Tagged a{&log, 1}, b{&log, 2};
  JobHandle first = scheduler.ScheduleSingle(RecordJob, &a, JobHandle{}, kJobModeDeferred);
  JobHandle second = scheduler.ScheduleSingle(RecordJob, &b, first, kJobModeDeferred);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(log.order.empty()) << "nobody runs deferred jobs until someone waits";
  EXPECT_FALSE(scheduler.IsGroupComplete(second.group, second.sequence));

  uint32_t waiter = 0;
  std::thread other([&] {
    waiter = CurrentThreadId();
    scheduler.WaitForGroup(second.group, second.sequence, false);
  });
  other.join();
  ASSERT_EQ(log.order, (std::vector<int>{1, 2}));
  for (uint32_t thread : log.threads) EXPECT_EQ(thread, waiter);
  scheduler.Destroy();
}

TEST(JobSchedulerZeroWorkers, HandleOfARecycledGroupReadsAsFinished) {
  JobScheduler scheduler;
  ASSERT_TRUE(scheduler.Construct(0, 0x8000, -1, 2, "test", "test.worker"));
  Log log;
  Tagged a{&log, 1}, b{&log, 2};
  JobHandle old = scheduler.ScheduleSingle(RecordJob, &a, JobHandle{}, kJobModeDeferred);
  scheduler.WaitForGroup(old.group, old.sequence, false);
  // The group goes back to the free records once its queue entry is gone too; the main thread
  // takes its single-job records in turn, so others may come first.
  scheduler.WaitForGroup(nullptr, 0, false);
  JobHandle reused = scheduler.ScheduleSingle(RecordJob, &b, JobHandle{}, kJobModeDeferred);
  size_t ranBefore = 1;
  for (int i = 0; i < 100000 && reused.group != old.group; ++i) {
    scheduler.WaitForGroup(reused.group, reused.sequence, false);
    ++ranBefore;
    reused = scheduler.ScheduleSingle(RecordJob, &b, JobHandle{}, kJobModeDeferred);
  }
  ASSERT_EQ(reused.group, old.group) << "the finished group is recycled";
  EXPECT_NE(reused.sequence, old.sequence);
  EXPECT_FALSE(scheduler.IsGroupComplete(reused.group, reused.sequence));
  EXPECT_TRUE(scheduler.IsGroupComplete(old.group, old.sequence)) << "pending again, yet the old handle is done";
  scheduler.WaitForGroup(old.group, old.sequence, false);  // returns at once
  EXPECT_EQ(log.order.size(), ranBefore);
  EXPECT_EQ(log.order.front(), 1);
  scheduler.WaitForGroup(reused.group, reused.sequence, false);
  EXPECT_EQ(log.order.size(), ranBefore + 1) << "the recycled group's job runs when it is waited for";
  scheduler.Destroy();
}

TEST(JobSchedulerMainThread, MainThreadGroupsRunOnlyOnTheMainThread) {
  JobScheduler scheduler;
  ASSERT_TRUE(scheduler.Construct(2, 0x8000, -1, 2, "test", "test.worker"));
  ASSERT_TRUE(IsMainThread());
  Log log;
  Tagged a{&log, 1}, b{&log, 2}, c{&log, 3};
  JobHandle first = scheduler.ScheduleSingle(RecordJob, &a, JobHandle{}, kJobModeMainThread);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(log.order.empty()) << "workers never run main-thread groups";
  scheduler.WaitForGroup(first.group, first.sequence, false);
  ASSERT_EQ(log.order, (std::vector<int>{1}));
  EXPECT_EQ(log.threads[0], CurrentThreadId());

  // Still queued at shutdown: run by the thread that shuts down.
  scheduler.ScheduleSingle(RecordJob, &b, JobHandle{}, kJobModeMainThread);
  scheduler.ScheduleSingle(RecordJob, &c, JobHandle{}, kJobModeMainThread);
  scheduler.Shutdown(1);
  EXPECT_EQ(log.order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(log.threads[2], CurrentThreadId());
  scheduler.Destroy();
}

// A worker that starts the dependent group never starts the main-thread group through the
// dependency walk: the dependent's job waits until the main thread has run it.
TEST(JobSchedulerMainThread, AMainThreadGroupBehindADependencyRunsOnTheMainThread) {
  JobScheduler scheduler;
  ASSERT_TRUE(scheduler.Construct(3, 0x8000, -1, 2, "test", "test.worker"));
  const uint32_t mainThread = CurrentThreadId();
  struct Round {
    std::atomic<uint32_t> mainJobThread{0};
    std::atomic<bool> dependentSawMainJob{false};
  };
  int wrongThread = 0;
  int tooEarly = 0;
  for (int round = 0; round < 1000; ++round) {
    Round state;
    JobHandle first = scheduler.ScheduleSingle(
        [](void* data) { static_cast<Round*>(data)->mainJobThread = CurrentThreadId(); }, &state, JobHandle{},
        kJobModeMainThread);
    JobHandle second = scheduler.ScheduleSingle(
        [](void* data) {
          auto* round = static_cast<Round*>(data);
          round->dependentSawMainJob = round->mainJobThread.load() != 0;
        },
        &state, first, kJobModeDeferred);
    // Give the workers the first go at the dependent group.
    if (round % 2 == 0) std::this_thread::yield();
    scheduler.WaitForGroup(second.group, second.sequence, true);
    if (state.mainJobThread.load() != mainThread) ++wrongThread;
    if (!state.dependentSawMainJob.load()) ++tooEarly;
  }
  EXPECT_EQ(wrongThread, 0) << "rounds in which a worker ran the main-thread group";
  EXPECT_EQ(tooEarly, 0) << "rounds in which the dependent ran first";
  scheduler.Destroy();
}

TEST(JobSchedulerWorkers, IdleWorkersSleepAndWakeForNewWork) {
  JobScheduler scheduler;
  ASSERT_TRUE(scheduler.Construct(3, 0x8000, -1, 2, "test", "test.worker"));
  ASSERT_TRUE(WaitFor([&] { return scheduler.GetWakeSemaphore().GetCount() == -3; }))
      << "every idle worker sleeps";
  EXPECT_EQ(scheduler.GetActiveWorkers(), 0);
  // Deferred work that nobody waits for is still done by the woken workers.
  Log log;
  Tagged a{&log, 1};
  JobHandle handle = scheduler.ScheduleSingle(RecordJob, &a, JobHandle{}, kJobModeDeferred);
  ASSERT_TRUE(WaitFor([&] { return scheduler.IsGroupComplete(handle.group, handle.sequence); }));
  std::lock_guard<std::mutex> hold(log.lock);
  EXPECT_NE(log.threads.at(0), CurrentThreadId());
  scheduler.Destroy();
}

// A job from outside is not left behind a worker busy with a long job while another worker sleeps.
TEST(JobSchedulerWorkers, AJobFromOutsideWakesASleeperWhileTheOtherWorkerIsBusy) {
  JobScheduler scheduler;
  ASSERT_TRUE(scheduler.Construct(2, 0x8000, -1, 2, "test", "test.worker"));
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  struct Long {
    std::atomic<bool>* started;
    std::atomic<bool>* release;
  } longJob{&started, &release};
  JobHandle busy = scheduler.ScheduleSingle(
      [](void* data) {
        auto* job = static_cast<Long*>(data);
        job->started->store(true);
        while (!job->release->load()) std::this_thread::yield();
      },
      &longJob, JobHandle{}, kJobModeDeferred);
  bool ready = WaitFor([&] { return started.load() && scheduler.GetWakeSemaphore().GetCount() == -1; });
  Log log;
  Tagged a{&log, 1};
  bool ran = false;
  if (ready) {
    JobHandle handle = scheduler.ScheduleSingle(RecordJob, &a, JobHandle{}, kJobModeDeferred);
    ran = WaitFor([&] { return scheduler.IsGroupComplete(handle.group, handle.sequence); });
  }
  release.store(true);
  scheduler.WaitForGroup(busy.group, busy.sequence, false);
  EXPECT_TRUE(ready) << "one worker runs the long job and the other sleeps";
  EXPECT_TRUE(ran) << "the sleeping worker was never woken for the new job";
  scheduler.Destroy();
}

TEST(JobSchedulerWorkers, ShutdownWhenOutOfWorkFinishesQueuedJobs) {
  JobScheduler scheduler;
  ASSERT_TRUE(scheduler.Construct(2, 0x8000, -1, 2, "test", "test.worker"));
  ParallelCounter counter;
  scheduler.ScheduleParallel(CountParallel, &counter, 16, CompleteParallel, JobHandle{}, kJobModeDeferred);
  scheduler.Shutdown(2);
  EXPECT_EQ(counter.done.load(), 16);
  EXPECT_EQ(counter.completions.load(), 1);
  scheduler.Destroy();
}

// Workers that cannot start are reported and the scheduler runs its jobs on the waiting thread.
// Checked in a child process that may not create threads at all.
TEST(JobSchedulerWorkers, WorkersThatCannotStartLeaveAWorkingSchedulerWithoutThem) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (getuid() == 0 && setuid(65534) != 0) _exit(10);
    rlimit none{0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(10);
    JobScheduler scheduler;
    if (!scheduler.Construct(3, 0x8000, -1, 2, "test", "test.worker")) _exit(1);
    if (scheduler.GetWorkerCount() != 0) _exit(10);  // threads could be created after all
    ParallelCounter counter;
    JobHandle handle = scheduler.ScheduleParallel(CountParallel, &counter, 5, CompleteParallel, JobHandle{},
                                                  kJobModeDeferred);
    scheduler.WaitForGroup(handle.group, handle.sequence, false);
    bool ok = counter.done.load() == 5 && counter.completions.load() == 1;
    scheduler.Destroy();
    _exit(ok ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "thread creation cannot be refused here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {

// A loop of parallel jobs settles on the records the scheduler made at its start: the records freed
// on workers that sit in their caches are already there, so the submitting thread never makes more.
TEST(JobSchedulerPools, TenThousandParallelJobsAllocateNoRecordsAfterTheStart) {
  JobScheduler scheduler;
  ASSERT_TRUE(scheduler.Construct(8, 0x8000, -1, 2, "test", "test.worker"));
  const int64_t made = scheduler.GetRecordsMade();
  for (int round = 0; round < 10000; ++round) {
    ParallelCounter counter;
    JobHandle handle = scheduler.ScheduleParallel(CountParallel, &counter, 5, nullptr, JobHandle{}, kJobModeDeferred);
    scheduler.WaitForGroup(handle.group, handle.sequence, false);
    if (counter.seenIndices.load() != 0x1fu) {
      ADD_FAILURE() << "round " << round;
      break;
    }
  }
  EXPECT_EQ(scheduler.GetRecordsMade(), made);
  scheduler.Destroy();
}

}  // namespace
