#include "audio/engine/platform/platform_heap.h"

#include <cstdlib>

void* PlatformHeapAllocate(uint32_t size, uint32_t, uint32_t) { return std::malloc(size); }

void* PlatformHeapReallocate(void* block, uint32_t size, uint32_t, uint32_t) { return std::realloc(block, size); }

void PlatformHeapFree(void* block, uint32_t, uint32_t) { std::free(block); }
