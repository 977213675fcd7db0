#include "audio/engine/platform/platform_heap.h"

#include <malloc.h>

#include "platform/os/system_allocator.h"

// The system allocator's entry points, so that its failure hook reaches the audio engine too.
void* PlatformHeapAllocate(uint32_t size, uint32_t, uint32_t) { return SystemAlignedAllocate(size); }

void* PlatformHeapReallocate(void* block, uint32_t size, uint32_t, uint32_t) {
  return SystemAlignedReallocate(block, size, block != nullptr ? malloc_usable_size(block) : 0);
}

void PlatformHeapFree(void* block, uint32_t, uint32_t) {
  SystemAlignedFree(block, block != nullptr ? malloc_usable_size(block) : 0);
}
