/*
 * Exercises the two directions of the queue: jobs scheduled to background workers, and callbacks
 * posted back for the main thread. Posted callbacks wait until the test calls
 * RunMainThreadCallbacks, so each test decides when they run. Data reaches jobs and callbacks as
 * an untyped pointer to an object on the test's stack, which has to outlive them.
 */
#include "foundation/jobs/background_job_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/system/platform_services.h"
#include "platform/os/os_thread.h"

namespace {

struct Calls {
  std::vector<int> order;
  BackgroundJobQueue* queue = nullptr;
};

void First(void* data) {
  auto* calls = static_cast<Calls*>(data);
  calls->order.push_back(1);
  calls->queue->PostToMainThread([](void* more) { static_cast<Calls*>(more)->order.push_back(2); }, data);
}

// A background job that reports its priority and posts its result to the main thread.
struct Work {
  BackgroundJobQueue* queue;
  // These starting values are the opposite of what the test expects, and -100 lies outside the
  // range of nice values, so a job that never ran can't pass.
  std::atomic<int> nice{-100};
  std::atomic<bool> onMainThread{true};
  std::atomic<bool> resultSeen{false};
};

void BackgroundWork(void* data) {
  auto* work = static_cast<Work*>(data);
  work->nice = OsGetThreadNice(CurrentThreadId());
  work->onMainThread = IsMainThread();
  // Posted last: once resultSeen is true, the two fields above have been written.
  work->queue->PostToMainThread([](void* result) { static_cast<Work*>(result)->resultSeen = true; }, data);
}

}  // namespace

TEST(BackgroundJobQueue, NothingHappensBeforeStartOrAfterShutdown) {
  BackgroundJobQueue queue;
  int ran = 0;
  // Captures nothing, so it converts to a plain function pointer.
  auto count = [](void* data) { ++*static_cast<int*>(data); };
  queue.Schedule(count, &ran);
  queue.PostToMainThread(count, &ran);
  queue.RunMainThreadCallbacks();
  EXPECT_EQ(ran, 0);
  ASSERT_TRUE(queue.Start(2));
  EXPECT_FALSE(queue.Start(2)) << "a second start creates nothing";
  JobScheduler* scheduler = queue.GetScheduler();
  EXPECT_FALSE(queue.Start(2));
  EXPECT_EQ(queue.GetScheduler(), scheduler);
  queue.PostToMainThread(count, &ran);  // queued, then dropped by the shutdown
  queue.Shutdown();
  queue.Schedule(count, &ran);
  queue.PostToMainThread(count, &ran);
  queue.RunMainThreadCallbacks();
  EXPECT_EQ(ran, 0);
  ASSERT_TRUE(queue.Start(1)) << "restartable";
  queue.RunMainThreadCallbacks();
  EXPECT_EQ(ran, 0) << "callbacks of the earlier run are gone";
}

TEST(BackgroundJobQueue, CallbackPostedByACallbackRunsNextTime) {
  BackgroundJobQueue queue;
  ASSERT_TRUE(queue.Start(1));
  Calls calls;
  calls.queue = &queue;
  queue.PostToMainThread(First, &calls);
  queue.RunMainThreadCallbacks();
  // Running the new callback in the same pass would already give {1, 2} here.
  EXPECT_EQ(calls.order, (std::vector<int>{1}));
  queue.RunMainThreadCallbacks();
  EXPECT_EQ(calls.order, (std::vector<int>{1, 2}));
}

TEST(BackgroundJobQueue, JobsRunOnLowestPriorityWorkersAndReportBack) {
  BackgroundJobQueue queue;
  ASSERT_TRUE(queue.Start(2));
  Work work{&queue};
  queue.Schedule(BackgroundWork, &work);
  // The result arrives through a main-thread callback, so the loop has to keep running them. It
  // gives up after 10000 sleeps of 1 ms, at least ten seconds.
  for (int i = 0; i < 10000 && !work.resultSeen; ++i) {
    queue.RunMainThreadCallbacks();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(work.resultSeen.load());
  EXPECT_FALSE(work.onMainThread.load());
  EXPECT_EQ(work.nice.load(), GetNiceOfPriority(kThreadPriorityLowest));
  EXPECT_EQ(queue.GetScheduler()->GetWorker(0)->priority.load(), kThreadPriorityLowest);
}

TEST(BackgroundJobQueue, ProcessWideQueueStartsOnFirstUse) {
  BackgroundJobQueue* queue = GetBackgroundJobQueue();
  ASSERT_NE(queue, nullptr);
  EXPECT_TRUE(queue->IsStarted());
  EXPECT_EQ(GetBackgroundJobQueue(), queue);
  EXPECT_EQ(queue->GetScheduler()->GetWorkerCount(), GetProcessorCount());
  // The queue is shared by the whole process, so the test that started it also ends it.
  DestroyBackgroundJobQueue();
}
