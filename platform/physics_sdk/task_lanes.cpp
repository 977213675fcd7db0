#include "platform/physics_sdk/task_lanes.h"

#include <chrono>
#include <thread>

#include "platform/physics_sdk/px_foundation.h"

namespace {
constexpr int kBatchesPerLane = 8;
// How long the destructor waits for a queued task to run before it leaves it behind.
constexpr std::chrono::milliseconds kQueuedTaskWait{500};
}  // namespace

TaskLanes::TaskLanes() : shared_(PxNewObject<Shared>()) {}

TaskLanes::~TaskLanes() {
  const auto deadline = std::chrono::steady_clock::now() + kQueuedTaskWait;
  bool queued = false;
  for (int i = 0; i < tasks_.size(); ++i) {
    while (tasks_[i]->queued.load(std::memory_order_acquire)) {
      if (std::chrono::steady_clock::now() >= deadline) {
        queued = true;
        break;
      }
      std::this_thread::yield();
    }
    if (queued) break;
  }
  if (queued) return;
  for (int i = 0; i < tasks_.size(); ++i) PxDeleteObject(tasks_[i]);
  PxDeleteObject(shared_);
}

void TaskLanes::Shared::Join() {
  // Counted in before looking: the closing thread either sees this lane or this lane sees it closed.
  active.fetch_add(1, std::memory_order_seq_cst);
  if (open.load(std::memory_order_seq_cst)) {
    const int lane = nextLane.fetch_add(1, std::memory_order_relaxed);
    if (lane < count) function(context, lane);
  }
  active.fetch_sub(1, std::memory_order_seq_cst);
}

void TaskLanes::Run(PxCpuDispatcher& dispatcher, int count, LaneFunction function, void* context) {
  if (count <= 0) return;
  // Without the shared block the calling thread's lane does all the work.
  if (shared_ == nullptr) {
    function(context, 0);
    return;
  }
  Shared& shared = *shared_;
  shared.function = function;
  shared.context = context;
  shared.count = count;
  shared.nextLane.store(1, std::memory_order_relaxed);
  shared.open.store(true, std::memory_order_seq_cst);
  while (tasks_.size() < count - 1) {
    LaneTask* task = PxNewObject<LaneTask>();
    // Without memory for more tasks, fewer lanes share the work.
    if (task == nullptr) break;
    task->shared = shared_;
    tasks_.push_back(task);
  }
  // A task still queued from earlier work joins this one when it starts: it is not queued twice.
  const int tasks = count - 1 < tasks_.size() ? count - 1 : tasks_.size();
  for (int i = 0; i < tasks; ++i) {
    if (!tasks_[i]->queued.exchange(true, std::memory_order_acq_rel)) dispatcher.submitTask(*tasks_[i]);
  }
  function(context, 0);
  shared.open.store(false, std::memory_order_seq_cst);
  // The lanes end together: what is left is the tail of the last batches.
  while (shared.active.load(std::memory_order_seq_cst) > 0) std::this_thread::yield();
}

int LaneBatchSize(int count, int lanes) {
  const int batch = count / (kBatchesPerLane * (lanes > 0 ? lanes : 1));
  return batch > 1 ? batch : 1;
}
