// The tagged allocation interface. Every allocation names a MemoryTag that selects the heap serving
// it, and every free names the same tag again. The MemoryManager maps tags to heaps, routes the
// calls, finds the owner of a block freed under another tag and reports exhausted memory.
#pragma once

#include <cstddef>
#include <cstdint>

using MemoryTag = int32_t;

constexpr MemoryTag kMemoryTagDefault = 0;
constexpr MemoryTag kMemoryTagThreadTemp = 1;   // the calling thread's stack heap (tag 3 without one)
constexpr MemoryTag kMemoryTagFrame = 2;        // blocks freed within four frames
constexpr MemoryTag kMemoryTagFallback = 3;     // serves tags 1 and 2 when they cannot
constexpr MemoryTag kMemoryTagLogging = 7;      // log hooks and the stored log path
constexpr MemoryTag kMemoryTagOperatorNew = 8;  // global operator new and delete
constexpr MemoryTag kMemoryTagThreadHeap = 12;  // per-thread stack heap objects
constexpr MemoryTag kMemoryTagString = 66;      // CoreString character storage
constexpr MemoryTag kFixedMemoryTagCount = 127; // tags 0..126 are table entries
constexpr MemoryTag kDynamicMemoryTagCount = 512;
constexpr MemoryTag kMemoryTagCount = kFixedMemoryTagCount + kDynamicMemoryTagCount;  // 0..638

// Allocation flag bit 0: a failure returns null silently instead of reporting out of memory.
constexpr uint32_t kAllocateNoFailureReport = 0x1;

void* AllocateTagged(size_t size, size_t alignment, MemoryTag tag, uint32_t flags, const char* file, int line);
void* AllocateAligned(size_t size, MemoryTag tag, size_t alignment, const char* file, int line);
void* AllocateDefaultLabel(size_t size);
void* ReallocateTagged(void* pointer, size_t size, size_t alignment, MemoryTag tag, uint32_t flags,
                       const char* file, int line);
void FreeTagged(void* pointer, MemoryTag tag);

// Global operator new and delete (tag 8).
void* OperatorNew(size_t size);
void* OperatorNewArray(size_t size);
void OperatorDelete(void* pointer);

// The one manager of all heaps, constructed in a static arena on first use.
class MemoryManager;
MemoryManager* GetMemoryManager();

// Per-thread set-up and clean-up: every engine thread gives itself a temporary stack heap of `size`
// bytes at its start and releases its heaps at its end (the main thread's clean-up is the teardown).
void InitializeThreadHeap(size_t size);
void ThreadHeapCleanup();

// Set-up and teardown (main thread), upkeep.
void InitializeMainThreadHeap();
void ShutdownMemoryManager();
// Once per frame with false, once at shutdown with true (main thread).
void MemoryFrameMaintenance(bool final);
// Upkeep of the calling thread's stack heap, for worker loops that outlive frames.
void ThreadHeapsFrameMaintenance();

// Which heaps serve the tags, read once when the manager is constructed: true for the real heaps,
// false when every tag goes block by block to the system allocator (the sanitizer test build).
// The build default is a weak definition; the memory system's own test programs define it as true.
bool MemoryManagerUsesRealHeaps();

// Statistics over all heaps; the 32-bit forms are what scripts see and saturate.
uint32_t GetMemoryUsedBytes();
uint32_t GetMemoryReservedBytes();
uint32_t GetMemoryOverheadBytes();
uint32_t GetThreadTempHeapCapacity();
bool SetThreadTempHeapCapacity(uint32_t bytes);
// Bytes of the calling thread's stack heap in use, after it took back what other threads freed; 0
// without one.
size_t GetThreadTempHeapUsedBytes();

// Writes the per-heap usage table into buffer; nothing when capacity is below the heading's size.
// entry point for callers outside the engine: nothing in game calls it; game's out-of-memory report appends the same
// text through MemoryManager::FormatUsageReport.
void FormatMemoryUsageReport(char* buffer, size_t capacity);

// Shorthands that pass the source location.
#define ENGINE_ALLOCATE(size, tag) AllocateTagged((size), 16, (tag), 0, __FILE__, __LINE__)
#define ENGINE_ALLOCATE_ALIGNED(size, alignment, tag) \
  AllocateTagged((size), (alignment), (tag), 0, __FILE__, __LINE__)
#define ENGINE_REALLOCATE(pointer, size, tag) \
  ReallocateTagged((pointer), (size), 16, (tag), 0, __FILE__, __LINE__)
#define ENGINE_FREE(pointer, tag) FreeTagged((pointer), (tag))

// Constructs a T in tagged memory, and destroys one.
#include <new>
#include <utility>
template <typename T, typename... Args>
T* NewTagged(MemoryTag tag, Args&&... args) {
  void* memory = AllocateTagged(sizeof(T), alignof(T) < 16 ? 16 : alignof(T), tag, 0, __FILE__, __LINE__);
  return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}
template <typename T>
void DeleteTagged(T* object, MemoryTag tag) {
  if (object == nullptr) return;
  object->~T();
  FreeTagged(object, tag);
}
