/*
 * Wraps the tagged allocator with one live counter per memory tag; a block must be freed with the
 * tag it was allocated under, or two counters drift apart.
 */
#include "particles/core/particle_allocation.h"

#include <atomic>

namespace {

std::atomic<int64_t> gLiveByTag[kFixedMemoryTagCount];

bool Counted(MemoryTag tag) { return tag >= 0 && tag < kFixedMemoryTagCount; }

}  // namespace

void* AllocateParticleMemory(size_t size, MemoryTag tag, size_t alignment, const char* file, int line) {
  void* memory = AllocateTagged(size, alignment, tag, 0, file, line);
  // Failed allocations and tags outside the table are not counted; relaxed order is enough because
  // no other data depends on the counter.
  if (memory != nullptr && Counted(tag)) gLiveByTag[tag].fetch_add(1, std::memory_order_relaxed);
  return memory;
}

void FreeParticleMemory(void* pointer, MemoryTag tag) {
  if (pointer == nullptr) return;
  FreeTagged(pointer, tag);
  if (Counted(tag)) gLiveByTag[tag].fetch_sub(1, std::memory_order_relaxed);
}

int64_t ParticleLiveAllocations(MemoryTag tag) {
  return Counted(tag) ? gLiveByTag[tag].load(std::memory_order_relaxed) : 0;
}
