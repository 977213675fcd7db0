// One worker's ready jobs: a ring of fixed size behind a small spin lock. The owner adds and takes
// at the back, so that work it has just made runs while its data is still warm; other threads add
// to it (round robin) and steal from the front, taking the oldest job. An idle thread looks at the
// two ends with plain loads and takes the lock only when there is something to take.
// Jobs are intrusive nodes linked through their first word, as on the lock-free stacks.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/threads/lock_free_stack.h"
#include "foundation/threads/tagged_word.h"
#include "platform/os/os_thread.h"

class JobReadyQueue {
 public:
  static constexpr uint32_t kCapacity = 1024;

  bool LooksEmpty() const {
    return head_.load(std::memory_order_relaxed) == tail_.load(std::memory_order_relaxed);
  }

  // Adds the chain first..last at the back, at most maxCount of its nodes and as many as fit;
  // returns the first node that was not added, null when all were.
  void* PushChain(void* first, void* last, int32_t maxCount) {
    Lock();
    return PushChainLocked(first, last, maxCount);
  }

  // The same when the lock is free at once; otherwise nothing is added and first is returned, so
  // that a thread that adds to other threads' queues goes on to the next one instead of waiting
  // for a holder that may have lost its processor.
  void* TryPushChain(void* first, void* last, int32_t maxCount) {
    if (!TryLock()) return first;
    return PushChainLocked(first, last, maxCount);
  }

  // Adds count nodes at the back, as many as fit; returns how many.
  int32_t PushArray(void* const* nodes, int32_t count) {
    Lock();
    uint32_t head = head_.load(std::memory_order_relaxed);
    uint32_t tail = tail_.load(std::memory_order_relaxed);
    int32_t added = 0;
    for (; added < count && tail - head < kCapacity; ++added) slots_[tail++ % kCapacity] = nodes[added];
    tail_.store(tail, std::memory_order_relaxed);
    Unlock();
    return added;
  }

  // The newest node (owner's end), or null.
  void* PopBack() {
    if (LooksEmpty()) return nullptr;
    Lock();
    void* node = nullptr;
    uint32_t head = head_.load(std::memory_order_relaxed);
    uint32_t tail = tail_.load(std::memory_order_relaxed);
    if (tail != head) {
      --tail;
      node = slots_[tail % kCapacity];
      tail_.store(tail, std::memory_order_relaxed);
    }
    Unlock();
    return node;
  }

  // The oldest node (thieves' end), or null; null too when another thread holds the lock, since a
  // thief had better look at the next queue.
  void* PopFront() {
    if (LooksEmpty() || !TryLock()) return nullptr;
    void* node = nullptr;
    uint32_t head = head_.load(std::memory_order_relaxed);
    if (tail_.load(std::memory_order_relaxed) != head) {
      node = slots_[head % kCapacity];
      head_.store(head + 1, std::memory_order_relaxed);
    }
    Unlock();
    return node;
  }

 private:
  void* PushChainLocked(void* first, void* last, int32_t maxCount) {
    uint32_t head = head_.load(std::memory_order_relaxed);
    uint32_t tail = tail_.load(std::memory_order_relaxed);
    void* node = first;
    for (int32_t added = 0; node != nullptr && added < maxCount && tail - head < kCapacity; ++added) {
      slots_[tail % kCapacity] = node;
      ++tail;
      node = node == last ? nullptr : LockFreeStack::GetNext(node);
    }
    tail_.store(tail, std::memory_order_relaxed);
    Unlock();
    return node;
  }

  void Lock() {
    for (;;) {
      if (lock_.exchange(1, std::memory_order_acquire) == 0) return;
      // Wait on a plain load, so that waiting threads do not take the line from the holder.
      while (lock_.load(std::memory_order_relaxed) != 0) OsSpinPause();
    }
  }
  bool TryLock() {
    return lock_.load(std::memory_order_relaxed) == 0 && lock_.exchange(1, std::memory_order_acquire) == 0;
  }
  void Unlock() { lock_.store(0, std::memory_order_release); }

  std::atomic<uint32_t> lock_{0};
  std::atomic<uint32_t> head_{0};  // next to steal
  std::atomic<uint32_t> tail_{0};  // one past the newest
  void* slots_[kCapacity] = {};
};
