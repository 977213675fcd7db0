// Interim: every tag served by the system allocator until the heaps land.
#include "foundation/memory_manager.h"

#include <cstdlib>
#include <cstring>

#include "platform/os/system_allocator.h"

void* AllocateTagged(size_t size, size_t alignment, MemoryTag, uint32_t, const char*, int) {
  if (size == 0) size = 1;
  // Rounds the alignment up to at least 16: 8 gives (7 | 15) + 1 = 16, and 64 gives (63 | 15) + 1
  // = 64. The size is then rounded up to a multiple of it, so 100 bytes at alignment 16 become
  // 112.
  size_t aligned = ((alignment - 1) | 15) + 1;
  return std::aligned_alloc(aligned, (size + aligned - 1) & ~(aligned - 1));
}
void* AllocateAligned(size_t size, MemoryTag tag, size_t alignment, const char* file, int line) {
  return AllocateTagged(size, alignment, tag, 0, file, line);
}
void* AllocateDefaultLabel(size_t size) { return AllocateTagged(size, 16, kMemoryTagOperatorNew, 0, nullptr, 0); }
// A null pointer makes this a plain allocation through realloc. When realloc fails it returns null
// and the old block still belongs to the caller.
void* ReallocateTagged(void* pointer, size_t size, size_t, MemoryTag tag, uint32_t, const char*, int) {
  if (size == 0) {
    FreeTagged(pointer, tag);
    return nullptr;
  }
  return std::realloc(pointer, size);
}
void FreeTagged(void* pointer, MemoryTag) { std::free(pointer); }
void* OperatorNew(size_t size) { return AllocateDefaultLabel(size == 0 ? 4 : size); }
void* OperatorNewArray(size_t size) { return OperatorNew(size); }
void OperatorDelete(void* pointer) { FreeTagged(pointer, kMemoryTagOperatorNew); }
void InitializeMainThreadHeap() {}
void InitializeThreadHeap(size_t) {}
void ThreadHeapCleanup() {}
MemoryManager* GetMemoryManager() { return nullptr; }
void ShutdownMemoryManager() {}
uint32_t GetMemoryUsedBytes() { return 0; }
uint32_t GetMemoryReservedBytes() { return 0; }
uint32_t GetMemoryOverheadBytes() { return 0; }
uint32_t GetThreadTempHeapCapacity() { return 0; }
bool SetThreadTempHeapCapacity(uint32_t) { return false; }
void FormatMemoryUsageReport(char* buffer, size_t capacity) {
  // With capacity 0 the buffer is left alone, since there is no room even for the terminator.
  if (capacity > 0) buffer[0] = 0;
}
