/*
 * Runs background jobs on a scheduler of its own and carries callbacks back to the main thread. A
 * job started by Schedule hands its result over with PostToMainThread, which appends to a list
 * under lock_; RunMainThreadCallbacks takes that list and runs it with the lock released.
 * Schedule, posting and running do nothing unless Start has succeeded.
 */
#include "foundation/jobs/background_job_queue.h"

#include <atomic>

#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "foundation/threads/create_once.h"
#include "foundation/threads/thread.h"

namespace {

constexpr MemoryTag kMemoryTagBackgroundQueueHolder = 42;
constexpr uint32_t kBackgroundTempHeapSize = 0x8000;

std::atomic<BackgroundJobQueue*> gBackgroundJobQueue{nullptr};

// Made on first use, possibly by two threads at once: exactly one makes and starts it.
Mutex& QueueCreationLock() {
  // A function-local static is constructed once, even when several threads arrive here first
  // together.
  static Mutex lock;
  return lock;
}

}  // namespace

BackgroundJobQueue::BackgroundJobQueue() { callbacks_.tag = kMemoryTagBackgroundCallbacks; }

BackgroundJobQueue::~BackgroundJobQueue() {
  // Comes first because running jobs may still post into callbacks_; its storage goes once the
  // workers are joined.
  Shutdown();
  callbacks_.FreeStorage();
}

bool BackgroundJobQueue::Start(int32_t workerCount) {
  if (started_ != 0) return false;
  auto* scheduler = NewTagged<JobScheduler>(kMemoryTagBackgroundScheduler);
  if (scheduler == nullptr) return false;
  int32_t workers = workerCount < 0 ? GetProcessorCount() : workerCount;
  if (!scheduler->Construct(workers, kBackgroundTempHeapSize, -1, 2, "BackgroundJobs", "Background.Job")) {
    DeleteTagged(scheduler, kMemoryTagBackgroundScheduler);
    return false;
  }
  scheduler->SetWorkerPriority(kThreadPriorityLowest);
  // Set only after Construct succeeds, so a failed Start leaves the queue unstarted and can be
  // tried again.
  scheduler_ = scheduler;
  started_ = 1;
  return true;
}

void BackgroundJobQueue::Schedule(JobFunction function, void* userData) {
  if (started_ == 0) return;
  scheduler_->ScheduleSingle(function, userData, JobHandle{}, kJobModeDeferred);
}

void BackgroundJobQueue::PostToMainThread(JobFunction function, void* userData) {
  if (started_ == 0) return;
  MutexLock hold(lock_);
  if (callbacks_.PushBack(Callback{function, userData}) == nullptr) {
    ENGINE_ERROR("BackgroundJobQueue: no memory to queue a main-thread callback; it is dropped");
  }
}

void BackgroundJobQueue::RunMainThreadCallbacks() {
  if (started_ == 0) return;
  DynamicArray<Callback> taken;
  {
    MutexLock hold(lock_);
    if (callbacks_.size == 0) return;
    taken = callbacks_;
    callbacks_ = DynamicArray<Callback>{};
    // The fresh array replaces the one tagged in the constructor, so the tag is set again.
    callbacks_.tag = kMemoryTagBackgroundCallbacks;
  }
  // Outside the lock: a callback may post the next one.
  for (size_t i = 0; i < taken.size; ++i) taken.data[i].function(taken.data[i].userData);
  taken.FreeStorage();
}

void BackgroundJobQueue::Shutdown() {
  if (started_ == 0) return;
  scheduler_->Shutdown(1);
  DeleteTagged(scheduler_, kMemoryTagBackgroundScheduler);
  scheduler_ = nullptr;
  started_ = 0;
  MutexLock hold(lock_);
  // Cleared after the workers are joined: started_ stays 1 until then, so jobs finishing meanwhile
  // can still post, and those callbacks are dropped as well.
  callbacks_.Clear();
}

BackgroundJobQueue* GetBackgroundJobQueue() {
  return GetOrCreateOnce(gBackgroundJobQueue, QueueCreationLock(), [] {
    BackgroundJobQueue* queue = NewTagged<BackgroundJobQueue>(kMemoryTagBackgroundQueueHolder);
    // A failed Start still hands back the queue, whose calls then do nothing; IsStarted tells the
    // difference.
    if (queue != nullptr) queue->Start();
    return queue;
  });
}

void DestroyBackgroundJobQueue() {
  MutexLock hold(QueueCreationLock());
  // The pointer is cleared before the queue is deleted, so a second call finds null.
  BackgroundJobQueue* queue = gBackgroundJobQueue.exchange(nullptr, std::memory_order_acq_rel);
  DeleteTagged(queue, kMemoryTagBackgroundQueueHolder);
}
