/*
 * Loads the matching hook from its atomic on each call and tests and calls that one local copy, so
 * a hook cleared by another thread cannot turn null between the check and the call.
 */
#include "navigation/core/navigation_memory.h"

#include <atomic>

namespace {

// Atomics: workers of the crowd and of carving read the hooks while the main thread owns them.
std::atomic<NavigationAllocateFunction> gAllocate{nullptr};
std::atomic<NavigationFreeFunction> gFree{nullptr};
std::atomic<NavigationAllocateFunction> gAllocateTemporary{nullptr};
std::atomic<NavigationFreeFunction> gFreeTemporary{nullptr};
std::atomic<NavigationReallocateFunction> gReallocate{nullptr};

}  // namespace

// The five stores are separate, so a concurrent reader can see a mix of old and new hooks. A block
// is released through the hook installed at the time of the free, so replace hooks while no blocks
// from the old ones are outstanding.
void SetNavigationMemoryHooks(NavigationAllocateFunction allocate, NavigationFreeFunction free,
                              NavigationAllocateFunction allocateTemporary, NavigationFreeFunction freeTemporary,
                              NavigationReallocateFunction reallocate) {
  gAllocate.store(allocate);
  gFree.store(free);
  gAllocateTemporary.store(allocateTemporary);
  gFreeTemporary.store(freeTemporary);
  gReallocate.store(reallocate);
}

void* NavigationAllocate(size_t size) {
  NavigationAllocateFunction allocate = gAllocate.load();
  return allocate != nullptr ? allocate(size == 0 ? 1 : size) : nullptr;
}

void* NavigationReallocate(void* block, size_t size) {
  NavigationReallocateFunction reallocate = gReallocate.load();
  return reallocate != nullptr ? reallocate(block, size == 0 ? 1 : size) : nullptr;
}

void NavigationFree(void* block) {
  // Filtered here, so a free hook does not have to accept null.
  if (block == nullptr) return;
  NavigationFreeFunction free = gFree.load();
  if (free != nullptr) free(block);
}

void* NavigationAllocateTemporary(size_t size) {
  NavigationAllocateFunction allocate = gAllocateTemporary.load();
  return allocate != nullptr ? allocate(size == 0 ? 1 : size) : nullptr;
}

void NavigationFreeTemporary(void* block) {
  if (block == nullptr) return;
  NavigationFreeFunction free = gFreeTemporary.load();
  if (free != nullptr) free(block);
}
