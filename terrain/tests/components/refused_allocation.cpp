/*
 * Takes the place of AllocateTagged through the linker's wrap naming: a request whose tag equals
 * the one last set gets null, and other requests go on to the real allocator with their arguments
 * unchanged.
 */
#include "terrain/tests/components/refused_allocation.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

extern "C" void* __real__Z14AllocateTaggedmmijPKci(size_t, size_t, int32_t, uint32_t, const char*, int);

namespace {

std::atomic<int32_t> gRefusedTag{-1};

}  // namespace

void RefuseAllocationsOfTag(MemoryTag tag) { gRefusedTag.store(tag, std::memory_order_relaxed); }

extern "C" void* __wrap__Z14AllocateTaggedmmijPKci(size_t size, size_t alignment, int32_t tag, uint32_t flags,
                                                   const char* file, int line) {
  if (tag == gRefusedTag.load(std::memory_order_relaxed)) return nullptr;
  return __real__Z14AllocateTaggedmmijPKci(size, alignment, tag, flags, file, line);
}
