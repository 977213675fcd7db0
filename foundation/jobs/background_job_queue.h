// Long-running tasks that must not occupy the frame's job workers run on a second, lowest-priority
// job scheduler with one worker per processor; their results come back to the main thread as
// callbacks that RunMainThreadCallbacks runs once per frame.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/jobs/job_scheduler.h"
#include "foundation/threads/mutex.h"

constexpr MemoryTag kMemoryTagBackgroundCallbacks = 68;
constexpr MemoryTag kMemoryTagBackgroundScheduler = 42;

class BackgroundJobQueue {
 public:
  struct Callback {
    JobFunction function;
    void* userData;
  };

  BackgroundJobQueue();
  ~BackgroundJobQueue();
  BackgroundJobQueue(const BackgroundJobQueue&) = delete;
  BackgroundJobQueue& operator=(const BackgroundJobQueue&) = delete;

  // Creates the scheduler (workerCount workers; -1: one per processor) at the lowest priority.
  // False when already started or when the scheduler cannot be created.
  bool Start(int32_t workerCount = -1);
  // Runs function(userData) on a background worker; nobody waits for it. Nothing when not started.
  void Schedule(JobFunction function, void* userData);
  // Queues function(userData) for the main thread's next RunMainThreadCallbacks. Nothing when not
  // started.
  void PostToMainThread(JobFunction function, void* userData);
  // Main thread, once per frame: runs the callbacks posted so far, in order; those they post run
  // next time.
  void RunMainThreadCallbacks();
  // Joins the workers; callbacks still queued are dropped. The queue may be started again.
  void Shutdown();

  bool IsStarted() const { return started_ != 0; }
  JobScheduler* GetScheduler() const { return scheduler_; }

 private:
  JobScheduler* scheduler_ = nullptr;
  DynamicArray<Callback> callbacks_;
  Mutex lock_;
  uint8_t started_ = 0;
};

// The process-wide queue, created and started on first use.
BackgroundJobQueue* GetBackgroundJobQueue();
// Engine shutdown: shuts the process-wide queue down and frees it.
void DestroyBackgroundJobQueue();
