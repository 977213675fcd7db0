/*
 * Builds a stack by placement new in tagged memory and ends it in reverse order, destructor before
 * free, without walking the nodes still linked.
 */
#include "foundation/threads/lock_free_stack.h"

#include <new>

#include "foundation/memory/memory_manager.h"

namespace {
constexpr MemoryTag kContainerTag = 10;
}

#if defined(__SANITIZE_THREAD__)
// Built only under ThreadSanitizer; other builds use the header's inline version.
uintptr_t LoadRacyWord(const void* address) {
  return __atomic_load_n(static_cast<const uintptr_t*>(address), __ATOMIC_ACQUIRE);
}
#endif

LockFreeStack* LockFreeStack::Create() {
  void* memory = AllocateTagged(sizeof(LockFreeStack), alignof(LockFreeStack), kContainerTag, 0, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) LockFreeStack() : nullptr;
}

void LockFreeStack::Destroy(LockFreeStack* stack) {
  if (stack == nullptr) return;
  stack->~LockFreeStack();
  FreeTagged(stack, kContainerTag);
}
