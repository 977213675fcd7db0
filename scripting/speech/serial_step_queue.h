// Steps of a speech object run strictly one at a time, in the order posted: a step starts at most
// one platform operation and ends when the main thread has handled its completion (or at once, when
// it fails or has nothing to do). Posting and advancing run on the main thread; platform threads only
// mark that the current step's completion arrived.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/threads/lock_free_queue.h"
#include "foundation/threads/lock_free_stack.h"

// current: 0 idle, kStepClaimed while a caller is about to take a step, kStepQueueClosed closed,
// otherwise the node of the step in progress (16-aligned, so never one of the markers).
constexpr uintptr_t kStepClaimed = 0xE0DDF00Du;
constexpr uintptr_t kStepQueueClosed = ~uintptr_t{0};
// The interval Close sleeps between looks at the step in progress.
constexpr double kStepCloseInterval = 0.002;

class SerialStepQueue {
 public:
  // A step: a function of the owner.
  using Step = void (*)(void* owner);

  // The lock-free queue and stack; false (reported) when they cannot be had.
  bool Initialize(void* owner);
  // Frees the nodes, the queue and the stack (a node held as current included).
  void Destroy();

  // Appends the step and starts it at once when the queue is idle. False (reported) when no node
  // can be had; the step is then dropped.
  bool Post(Step step);
  // asOwner false: try to become the runner (after Post); true: the caller owns the queue because it
  // finishes the current step.
  void Advance(bool asOwner);
  void Reset();
  // Closes the queue; waits while a step's platform operation has not reported its completion, at
  // most the platform wait bound (then reported and given up: the operation stays out, and the queue
  // starts nothing on its platform object until its completion arrives).
  void Close();
  // Close, then post the step and run it as owner, then closed again: the step runs though the queue
  // was closed, and nothing after it. When Close gave up on an operation that is still out, the step
  // is not started (reported): the platform object takes one operation at a time.
  void RunFinalStep(Step step);

  // Platform threads: the current step's operation completed.
  void MarkCompletionArrived() {
    completionArrived_.store(1);
    operationOut_.store(0);
  }
  // True while an operation that Close gave up on has not reported its completion.
  bool OperationOut() const { return operationOut_.load() != 0; }
  bool IsIdle() const { return current_.load(std::memory_order_acquire) == 0; }
  bool IsClosed() const { return closed_.load(std::memory_order_acquire) != 0; }
  // The step in progress, or null when none is.
  Step CurrentStep() const;

 private:
  static bool IsNode(uintptr_t value) { return value != 0 && value != kStepClaimed && value != kStepQueueClosed; }
  void Recycle(uintptr_t value);
  LockFreeQueueNode* TakeNode();

  // Starts the step at once; the caller has claimed the idle queue.
  void RunNow(LockFreeQueueNode* node);

  void* owner_ = nullptr;
  // One recycled node kept aside (main thread only), so that a step posted on an idle queue and
  // ended at once touches neither the free stack nor the pending queue.
  LockFreeQueueNode* spare_ = nullptr;
  LockFreeQueue* pending_ = nullptr;
  LockFreeStack* freeNodes_ = nullptr;
  std::atomic<uintptr_t> current_{0};
  std::atomic<uint8_t> closed_{0};
  std::atomic<uint8_t> completionArrived_{0};
  // Set when Close gives up on the step in progress, cleared when its completion arrives (or Reset
  // moves the queue to a new platform object). Sequentially consistent with completionArrived_, so a
  // completion arriving while Close gives up always clears it.
  std::atomic<uint8_t> operationOut_{0};
};
