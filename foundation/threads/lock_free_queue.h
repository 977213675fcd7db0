// An intrusive first-in-first-out queue that any number of threads may push and pop at once without a
// lock. Nodes are the caller's 32-byte records {next, three payload words}. The queue always holds one
// dummy node; a pop returns the former dummy carrying the payload of the entry it took, so a popped
// node is in general not the node that was pushed. Nodes must stay readable memory while the queue is
// in use (recycle them, never return them to a heap while the queue lives).
#pragma once

#include <cstdint>

#include "foundation/threads/tagged_word.h"

struct LockFreeQueueNode {
  LockFreeQueueNode* next;
  uintptr_t payload[3];
};
static_assert(sizeof(LockFreeQueueNode) == 32);

class LockFreeQueue {
 public:
  // The record and its first dummy node, under tag 10; null when either cannot be had.
  static LockFreeQueue* Create();
  // Frees the node at the tail (the dummy when the queue is empty) and the record. Other nodes still
  // queued are the caller's.
  static void Destroy(LockFreeQueue* queue);

  void Push(LockFreeQueueNode* node) { PushChain(node, node); }
  // Pushes an already linked chain, first to be popped first.
  void PushChain(LockFreeQueueNode* first, LockFreeQueueNode* last) {
    __atomic_store_n(&last->next, nullptr, __ATOMIC_RELAXED);
    LockFreeQueueNode* previous = __atomic_exchange_n(&tail_, last, __ATOMIC_ACQ_REL);
    // A pop that finds this link still null sees the queue as empty for that moment.
    __atomic_store_n(&previous->next, first, __ATOMIC_RELEASE);
  }
  // The oldest entry's payload in a node that now belongs to the caller, or null when empty.
  LockFreeQueueNode* Pop();
  bool IsEmpty() const {
    auto* dummy = static_cast<LockFreeQueueNode*>(head_.GetPointer());
    return __atomic_load_n(&dummy->next, __ATOMIC_ACQUIRE) == nullptr;
  }
  uint32_t GetCounter() const { return head_.GetTag(); }

 private:
  LockFreeQueue() = default;

  TaggedWord head_;  // {dummy node, change counter}
  LockFreeQueueNode* tail_ = nullptr;
};
