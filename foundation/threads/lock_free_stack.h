// An intrusive last-in-first-out stack that any number of threads may push and pop at once without a
// lock. Nodes belong to the caller and are linked through their first word, which the stack overwrites
// while a node is on it. A node must stay readable memory while the stack is in use, even after it was
// popped (a thread that lost a race may still read its link); users recycle nodes rather than return
// them to a heap.
#pragma once

#include "foundation/threads/tagged_word.h"

class LockFreeStack {
 public:
  constexpr LockFreeStack() = default;
  LockFreeStack(const LockFreeStack&) = delete;
  LockFreeStack& operator=(const LockFreeStack&) = delete;

  // A stack of its own, allocated under tag 10; null when the allocation fails. The nodes on it at
  // Destroy stay the caller's.
  static LockFreeStack* Create();
  static void Destroy(LockFreeStack* stack);

  void Push(void* node) { PushChain(node, node); }
  // Pushes an already linked chain, first on top.
  void PushChain(void* first, void* last) {
    TaggedWord::Value current = head_.LoadRelaxed();
    for (;;) {
      SetNext(last, current.pointer);
      if (head_.CompareExchange(current, TaggedWord::Value{first, current.tag + 1})) return;
    }
  }
  // The top node, or null when the stack is empty.
  void* Pop() {
    TaggedWord::Value current = head_.LoadRelaxed();
    while (current.pointer != nullptr) {
      void* next = reinterpret_cast<void*>(LoadRacyWord(current.pointer));
      if (head_.CompareExchange(current, TaggedWord::Value{next, current.tag + 1})) return current.pointer;
    }
    return nullptr;
  }
  // Takes the whole chain (null when empty).
  void* PopAll() {
    TaggedWord::Value current = head_.LoadRelaxed();
    while (current.pointer != nullptr) {
      if (head_.CompareExchange(current, TaggedWord::Value{nullptr, current.tag + 1})) return current.pointer;
    }
    return nullptr;
  }

  bool IsEmpty() const { return head_.GetPointer() == nullptr; }
  // The change counter: one more after every successful push or pop.
  uint32_t GetCounter() const { return head_.GetTag(); }

  static void* GetNext(const void* node) { return __atomic_load_n(static_cast<void* const*>(node), __ATOMIC_ACQUIRE); }
  static void SetNext(void* node, void* next) { __atomic_store_n(static_cast<void**>(node), next, __ATOMIC_RELAXED); }

 private:
  TaggedWord head_;  // {top, change counter}
};
