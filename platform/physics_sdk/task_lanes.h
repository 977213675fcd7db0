// Work of a step shared among the calling thread and tasks of the scene's CPU dispatcher. Lane 0
// runs on the calling thread; each task that starts while the work is open takes the next lane.
// Run returns once the calling thread's lane is done and every lane a task took has ended: it never
// waits for a task that has not started, so a dispatcher whose workers are all busy (or one that
// runs its tasks later) costs only the sharing, never a wait. The lanes take their pieces from a
// counter of their own, so the work is done whichever lanes run. A task that starts after the work
// it was submitted for has closed joins the work open then, or none.
#pragma once

#include <LinearMath/btAlignedObjectArray.h>

#include <atomic>

#include "platform/physics_sdk/px_task.h"

class TaskLanes {
 public:
  using LaneFunction = void (*)(void* context, int lane);

  TaskLanes();
  // Waits a while for its tasks still queued with the dispatcher. A dispatcher that dropped them
  // (one shut down with its queues) never runs them: their memory is then left behind, so that a
  // task run after all finds its work closed instead of freed memory.
  ~TaskLanes();
  TaskLanes(const TaskLanes&) = delete;
  TaskLanes& operator=(const TaskLanes&) = delete;

  // function(context, lane) for lane 0 and for each lane from 1 to count - 1 that a task takes.
  void Run(PxCpuDispatcher& dispatcher, int count, LaneFunction function, void* context);

 private:
  // What the tasks share, apart from the object so that it can outlive it.
  struct Shared {
    // The open work: written before it opens, read by the tasks that join it.
    LaneFunction function = nullptr;
    void* context = nullptr;
    int count = 0;
    std::atomic<bool> open{false};
    std::atomic<int> active{0};
    std::atomic<int> nextLane{1};
    void Join();
  };
  class LaneTask : public PxBaseTask {
   public:
    void run() override { shared->Join(); }
    void release() override { queued.store(false, std::memory_order_release); }
    const char* getName() const override { return "physics lane"; }
    Shared* shared = nullptr;
    std::atomic<bool> queued{false};
  };

  Shared* shared_;
  btAlignedObjectArray<LaneTask*> tasks_;
};

// The pieces of count items one lane takes at a time: small enough that the lanes end together,
// large enough that the shared counter is not fought over.
int LaneBatchSize(int count, int lanes);
