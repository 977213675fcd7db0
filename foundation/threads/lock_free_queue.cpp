#include "foundation/threads/lock_free_queue.h"

#include <new>

#include "foundation/memory/memory_manager.h"

namespace {
constexpr MemoryTag kContainerTag = 10;
}

LockFreeQueue* LockFreeQueue::Create() {
  void* memory = AllocateTagged(sizeof(LockFreeQueue), alignof(LockFreeQueue), kContainerTag, 0, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  auto* dummy = static_cast<LockFreeQueueNode*>(
      AllocateTagged(sizeof(LockFreeQueueNode), 16, kContainerTag, 0, __FILE__, __LINE__));
  if (dummy == nullptr) {
    FreeTagged(memory, kContainerTag);
    return nullptr;
  }
  *dummy = LockFreeQueueNode{};
  auto* queue = new (memory) LockFreeQueue();
  queue->head_.Store(dummy, 0);
  queue->tail_ = dummy;
  return queue;
}

void LockFreeQueue::Destroy(LockFreeQueue* queue) {
  if (queue == nullptr) return;
  FreeTagged(queue->tail_, kContainerTag);
  queue->~LockFreeQueue();
  FreeTagged(queue, kContainerTag);
}

LockFreeQueueNode* LockFreeQueue::Pop() {
  TaggedWord::Value current = head_.LoadRelaxed();
  for (;;) {
    auto* dummy = static_cast<LockFreeQueueNode*>(current.pointer);
    // The dummy may already have been popped and reused by another thread; the exchange below then
    // fails because the counter moved. Links are only ever written atomically.
    LockFreeQueueNode* next = __atomic_load_n(&dummy->next, __ATOMIC_ACQUIRE);
    if (next == nullptr) {
      // Empty, unless the head moved while we looked.
      TaggedWord::Value now = head_.LoadRelaxed();
      if (now.pointer == current.pointer && now.tag == current.tag) return nullptr;
      current = now;
      continue;
    }
    // The payload may be overwritten meanwhile by the node's next owner, in which case the exchange
    // fails and the copy is dropped.
    uintptr_t payload[3];
    for (int i = 0; i < 3; ++i) payload[i] = LoadRacyWord(&next->payload[i]);
    if (head_.CompareExchange(current, TaggedWord::Value{next, current.tag + 1})) {
      for (int i = 0; i < 3; ++i) dummy->payload[i] = payload[i];
      return dummy;
    }
  }
}
