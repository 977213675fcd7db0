/*
 * Routes the runtime's allocations through one globally installed allocator and builds counted
 * arrays on top. A free goes to whichever allocator is installed at that moment, so swapping it
 * while blocks are live hands them to one that did not make them. The aligned and plain entry
 * points differ only in the alignment or flag they pass on.
 */
#include "gi/runtime/memory/gi_memory.h"

#include <cstdlib>

#include "gi/runtime/platform/gi_report.h"

namespace {

GiAllocator* gAllocator = nullptr;

}  // namespace

void* DefaultGiAllocator::Allocate(uint32_t size, uint32_t alignment, const char*, int32_t, const char*) {
  if (alignment == 0) return std::malloc(size);
  // aligned_alloc wants a power-of-two alignment of at least a pointer and a size it divides.
  size_t align = alignment < sizeof(void*) ? sizeof(void*) : alignment;
  if ((align & (align - 1)) != 0) return nullptr;
  // Rounds the size up to a multiple of the alignment: 20 bytes at 16 become 32. A size of 0 asks
  // for one full alignment unit.
  size_t bytes = (static_cast<size_t>(size) + align - 1) / align * align;
  return std::aligned_alloc(align, bytes == 0 ? align : bytes);
}

// std::free takes malloc and aligned_alloc blocks alike, so the aligned flag is not needed.
void DefaultGiAllocator::Free(void* block, uint32_t, const char*, int32_t, const char*) { std::free(block); }

void* DefaultGiAllocator::Reallocate(void* block, uint32_t size, uint32_t, const char*, int32_t, const char*) {
  return std::realloc(block, size);
}

void GiSetAllocator(GiAllocator* allocator) { gAllocator = allocator; }
GiAllocator* GiGetAllocator() { return gAllocator; }

void* GiAllocate(uint32_t size, uint32_t alignment, const char* file, int32_t line, const char* site) {
  return gAllocator != nullptr ? gAllocator->Allocate(size, alignment, file, line, site) : nullptr;
}

void* GiAllocateUnaligned(uint32_t size, const char* file, int32_t line, const char* site) {
  return GiAllocate(size, 0, file, line, site);
}

void GiFree(void* block, const char* file, int32_t line, const char* site) {
  if (gAllocator != nullptr && block != nullptr) gAllocator->Free(block, 1, file, line, site);
}

void GiFreeUnaligned(void* block, const char* file, int32_t line, const char* site) {
  if (gAllocator != nullptr && block != nullptr) gAllocator->Free(block, 0, file, line, site);
}

void* GiAllocateCountedArray(uint32_t count, uint32_t elementSize, uint32_t alignment, const char* file,
                             int32_t line, const char* site) {
  // Widened to 64 bits before multiplying: 0x40000000 elements of 4 bytes would wrap to 0 in 32
  // bits and pass the check.
  const uint64_t bytes = uint64_t{count} * elementSize + sizeof(GiArrayHeader);
  if (bytes > kGiMaxBlockBytes) {
    GiReport(kGiSeverityError, "GI memory: an array of %u elements of %u bytes passes 4 GiB (%s)", count,
             elementSize, site);
    return nullptr;
  }
  auto* header = static_cast<GiArrayHeader*>(GiAllocate(static_cast<uint32_t>(bytes), alignment, file, line, site));
  if (header == nullptr) {
    GiReport(kGiSeverityError, "GI memory: cannot allocate %llu bytes for %u elements (%s)",
             static_cast<unsigned long long>(bytes), count, site);
    return nullptr;
  }
  *header = GiArrayHeader{kGiArrayMagic, count, alignment, elementSize};
  // Steps over the 16-byte header; GiFreeCountedArray steps back by the same amount.
  return header + 1;
}

void GiFreeCountedArray(void* data, const char* file, int32_t line, const char* site) {
  if (data != nullptr) GiFree(static_cast<GiArrayHeader*>(data) - 1, file, line, site);
}
