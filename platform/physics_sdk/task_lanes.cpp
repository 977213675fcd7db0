#include "platform/physics_sdk/task_lanes.h"

#include <thread>

namespace {
constexpr int kBatchesPerLane = 8;
}  // namespace

TaskLanes::~TaskLanes() {
  for (int i = 0; i < tasks_.size(); ++i) {
    while (tasks_[i]->queued.load(std::memory_order_acquire)) std::this_thread::yield();
    delete tasks_[i];
  }
}

void TaskLanes::Join() {
  // Counted in before looking: the closing thread either sees this lane or this lane sees it closed.
  active_.fetch_add(1, std::memory_order_seq_cst);
  if (open_.load(std::memory_order_seq_cst)) {
    const int lane = nextLane_.fetch_add(1, std::memory_order_relaxed);
    if (lane < count_) function_(context_, lane);
  }
  active_.fetch_sub(1, std::memory_order_seq_cst);
}

void TaskLanes::Run(PxCpuDispatcher& dispatcher, int count, LaneFunction function, void* context) {
  if (count <= 0) return;
  function_ = function;
  context_ = context;
  count_ = count;
  nextLane_.store(1, std::memory_order_relaxed);
  open_.store(true, std::memory_order_seq_cst);
  while (tasks_.size() < count - 1) {
    tasks_.push_back(new LaneTask());
    tasks_[tasks_.size() - 1]->owner = this;
  }
  // A task still queued from earlier work joins this one when it starts: it is not queued twice.
  for (int i = 0; i < count - 1; ++i) {
    if (!tasks_[i]->queued.exchange(true, std::memory_order_acq_rel)) dispatcher.submitTask(*tasks_[i]);
  }
  function(context, 0);
  open_.store(false, std::memory_order_seq_cst);
  // The lanes end together: what is left is the tail of the last batches.
  while (active_.load(std::memory_order_seq_cst) > 0) std::this_thread::yield();
}

int LaneBatchSize(int count, int lanes) {
  const int batch = count / (kBatchesPerLane * (lanes > 0 ? lanes : 1));
  return batch > 1 ? batch : 1;
}
