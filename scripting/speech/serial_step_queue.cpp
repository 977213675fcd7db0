#include "scripting/speech/serial_step_queue.h"

#include <algorithm>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/threads/thread.h"
#include "scripting/speech/platform_access.h"

namespace {
// Node words after the link: owner, step, and the owner adjustment (unused).
constexpr int kOwnerWord = 0;
constexpr int kStepWord = 1;
constexpr MemoryTag kMemoryTagStepNode = 10;
}  // namespace

bool SerialStepQueue::Initialize(void* owner) {
  owner_ = owner;
  pending_ = LockFreeQueue::Create();
  freeNodes_ = LockFreeStack::Create();
  current_.store(0);
  closed_.store(0);
  completionArrived_.store(0);
  operationOut_.store(0);
  if (pending_ == nullptr || freeNodes_ == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for a speech step queue");
    Destroy();
    return false;
  }
  return true;
}

void SerialStepQueue::Destroy() {
  Recycle(current_.exchange(0));
  if (spare_ != nullptr) ENGINE_FREE(spare_, kMemoryTagStepNode);
  spare_ = nullptr;
  if (pending_ != nullptr) {
    while (LockFreeQueueNode* node = pending_->Pop()) ENGINE_FREE(node, kMemoryTagStepNode);
    LockFreeQueue::Destroy(pending_);
    pending_ = nullptr;
  }
  if (freeNodes_ != nullptr) {
    void* node = freeNodes_->PopAll();
    while (node != nullptr) {
      void* next = *static_cast<void**>(node);
      ENGINE_FREE(node, kMemoryTagStepNode);
      node = next;
    }
    LockFreeStack::Destroy(freeNodes_);
    freeNodes_ = nullptr;
  }
}

LockFreeQueueNode* SerialStepQueue::TakeNode() {
  if (LockFreeQueueNode* spare = spare_) {
    spare_ = nullptr;
    return spare;
  }
  if (void* recycled = freeNodes_ != nullptr ? freeNodes_->Pop() : nullptr) return static_cast<LockFreeQueueNode*>(recycled);
  return static_cast<LockFreeQueueNode*>(ENGINE_ALLOCATE_ALIGNED(sizeof(LockFreeQueueNode), 16, kMemoryTagStepNode));
}

void SerialStepQueue::Recycle(uintptr_t value) {
  if (!IsNode(value)) return;
  if (spare_ == nullptr) {
    spare_ = reinterpret_cast<LockFreeQueueNode*>(value);
  } else if (freeNodes_ != nullptr) {
    freeNodes_->Push(reinterpret_cast<void*>(value));
  }
}

void SerialStepQueue::RunNow(LockFreeQueueNode* node) {
  completionArrived_.store(0, std::memory_order_release);
  // Only the thread that owns the queue changes current from here on: a plain load and store do.
  const uintptr_t previous = current_.load(std::memory_order_relaxed);
  current_.store(reinterpret_cast<uintptr_t>(node), std::memory_order_release);
  Recycle(previous);
  auto step = reinterpret_cast<Step>(node->payload[kStepWord]);
  step(reinterpret_cast<void*>(node->payload[kOwnerWord]));
}

bool SerialStepQueue::Post(Step step) {
  if (pending_ == nullptr) return false;
  LockFreeQueueNode* node = TakeNode();
  if (node == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for a speech step; the step is dropped");
    return false;
  }
  node->payload[kOwnerWord] = reinterpret_cast<uintptr_t>(owner_);
  node->payload[kStepWord] = reinterpret_cast<uintptr_t>(step);
  node->payload[2] = 0;
  // Nothing waits and nothing runs: this step is the next one, so it starts at once.
  uintptr_t idle = 0;
  if (closed_.load(std::memory_order_acquire) == 0 && pending_->IsEmpty() &&
      current_.compare_exchange_strong(idle, kStepClaimed)) {
    RunNow(node);
    return true;
  }
  pending_->Push(node);
  Advance(false);
  return true;
}

void SerialStepQueue::Advance(bool asOwner) {
  if (pending_ == nullptr) return;
  for (;;) {
    if (closed_.load(std::memory_order_acquire) != 0) {
      if (!asOwner) {
        uintptr_t idle = 0;
        if (!current_.compare_exchange_strong(idle, kStepQueueClosed)) return;
        return;
      }
      Recycle(current_.exchange(kStepQueueClosed));
      return;
    }
    if (!asOwner) {
      uintptr_t idle = 0;
      if (!current_.compare_exchange_strong(idle, kStepClaimed)) return;
    }
    LockFreeQueueNode* node = pending_->IsEmpty() ? nullptr : pending_->Pop();
    if (node != nullptr) {
      RunNow(node);
      return;
    }
    completionArrived_.store(0, std::memory_order_release);
    const uintptr_t previous = current_.load(std::memory_order_relaxed);
    current_.store(0, std::memory_order_release);
    Recycle(previous);
    // A step posted between the empty pop and the idle store would be stranded: look again, and
    // run it when this caller wins the claim.
    if (pending_->IsEmpty()) return;
    asOwner = false;
  }
}

void SerialStepQueue::Reset() {
  closed_.store(0);
  completionArrived_.store(0);
  operationOut_.store(0);
  Recycle(current_.exchange(0));
}

void SerialStepQueue::Close() {
  closed_.store(1, std::memory_order_release);
  uintptr_t idle = 0;
  current_.compare_exchange_strong(idle, kStepQueueClosed);
  double waited = 0;
  while (current_.load(std::memory_order_acquire) != kStepQueueClosed) {
    const double bound = GetPlatformWaitBound();
    if (completionArrived_.load(std::memory_order_acquire) != 0 || waited >= bound) {
      if (waited >= bound) {
        ENGINE_ERROR("A speech operation did not complete within %.1f seconds; its queue is closed without it", bound);
        // The operation is still out: nothing may start on its platform object until it reports.
        // A completion that arrived since the look above has cleared the mark or clears it later.
        operationOut_.store(1);
        if (completionArrived_.load() != 0) operationOut_.store(0);
      }
      Recycle(current_.exchange(kStepQueueClosed));
      return;
    }
    // A bound shorter than the interval is kept to (tests and fuzzing shorten it).
    const double interval = std::min(kStepCloseInterval, bound);
    SleepSeconds(interval);
    waited += interval;
  }
}

void SerialStepQueue::RunFinalStep(Step step) {
  Close();
  if (OperationOut()) {
    ENGINE_ERROR("A speech operation is still out; the final step is not started beside it");
    return;
  }
  closed_.store(0, std::memory_order_release);
  Recycle(current_.exchange(0));
  if (pending_ != nullptr) {
    if (LockFreeQueueNode* node = TakeNode()) {
      node->payload[kOwnerWord] = reinterpret_cast<uintptr_t>(owner_);
      node->payload[kStepWord] = reinterpret_cast<uintptr_t>(step);
      node->payload[2] = 0;
      pending_->Push(node);
    } else {
      ENGINE_REPORT(kReportMemoryError, "No memory for a speech step; the step is dropped");
    }
  }
  // The caller owns the queue now: the final step starts whatever is queued first.
  current_.store(kStepClaimed);
  Advance(true);
  closed_.store(1, std::memory_order_release);
}

SerialStepQueue::Step SerialStepQueue::CurrentStep() const {
  const uintptr_t value = current_.load(std::memory_order_acquire);
  if (!IsNode(value)) return nullptr;
  return reinterpret_cast<Step>(reinterpret_cast<const LockFreeQueueNode*>(value)->payload[kStepWord]);
}
