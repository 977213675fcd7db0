#include "platform/os/system_allocator.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<SystemAllocationFailureHook> gFailureHook{nullptr};
std::atomic<void*> gFailureHookData{nullptr};

bool ShouldFail(size_t size) {
  SystemAllocationFailureHook hook = gFailureHook.load(std::memory_order_acquire);
  return hook != nullptr && hook(size, gFailureHookData.load(std::memory_order_relaxed));
}
}  // namespace

void* SystemAlignedAllocate(size_t size) {
  if (ShouldFail(size)) return nullptr;
  // aligned_alloc wants a multiple of the alignment.
  size_t rounded = (size + 15) & ~size_t{15};
  if (rounded < size) return nullptr;
  if (rounded == 0) rounded = 16;
  return std::aligned_alloc(16, rounded);
}

void* SystemAlignedReallocate(void* pointer, size_t newSize, size_t oldSize) {
  if (pointer == nullptr) return SystemAlignedAllocate(newSize);
  if (ShouldFail(newSize)) return nullptr;
  // glibc's realloc keeps 16-byte alignment on x86-64 (its minimum chunk alignment).
  static_assert(alignof(std::max_align_t) >= 16);
  (void)oldSize;
  return std::realloc(pointer, newSize == 0 ? 16 : newSize);
}

void SystemAlignedFree(void* pointer, size_t) {
  if (pointer != nullptr) std::free(pointer);
}

bool SystemAllocationRefused(size_t size) { return ShouldFail(size); }

// Tests replace the allocator's answer here; `game` installs no hook.
void SetSystemAllocationFailureHook(SystemAllocationFailureHook hook, void* userData) {
  gFailureHookData.store(userData, std::memory_order_relaxed);
  gFailureHook.store(hook, std::memory_order_release);
}
