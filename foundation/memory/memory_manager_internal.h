// The MemoryManager itself: the tag table, the registered heaps, the routing of every tagged
// allocation, set-up, upkeep and teardown. For the memory system's own files and tests; the rest of
// the engine uses the free functions of memory_manager.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "foundation/memory/bucket_heap.h"
#include "foundation/memory/composite_heap.h"
#include "foundation/memory/memory_heap.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/memory/region_heap.h"
#include "foundation/memory/stack_heap.h"
#include "foundation/memory/thread_heap_registry.h"
#include "foundation/threads/mutex.h"

class RegionHeap;
class ThreadHeapRegistry;

class MemoryManager {
 public:
  static constexpr int kMaxRegisteredHeaps = 16;
  static constexpr int kDynamicSlotCount = kDynamicMemoryTagCount;
  // A dynamic slot value at or below this is a free-list link, above it a heap pointer.
  static constexpr uintptr_t kDynamicSlotLinkLimit = kDynamicSlotCount;
  static constexpr size_t kMainThreadStackHeapSize = 0x100000;
  static constexpr size_t kBootstrapRegionSize = 0x100000;
  static constexpr size_t kOutOfMemoryBufferSize = 0x8000;
  static constexpr size_t kMinThreadTempHeapCapacity = 0x100000;

  // Builds the manager inside the static arena; GetMemoryManager calls it exactly once.
  static MemoryManager* Construct();

  // Out of line, so that the fast paths in front of them (TryAllocateFast, TryFreeFast) stay free of
  // their frames.
  [[gnu::noinline]] void* Allocate(size_t size, size_t alignment, MemoryTag tag, uint32_t flags, const char* file,
                                   int line);
  void* Reallocate(void* pointer, size_t size, size_t alignment, MemoryTag tag, uint32_t flags, const char* file,
                   int line);
  [[gnu::noinline]] void Free(void* pointer, MemoryTag tag);

  // The routing with the small-block fast path in front: a tag whose heap puts the shared bucket
  // heap first is served from the calling thread's cache without a virtual call; anything else,
  // and a cache that is empty or full, takes the full path.
  // Tag 1 likewise goes straight to the calling thread's stack heap (a thread has one only while the
  // heaps run).
  // A request for the medium front sets medium and leaves the block to AllocateMediumOrFull.
  void* TryAllocateFast(size_t size, size_t alignment, MemoryTag tag, bool* medium) {
    if (tag == kMemoryTagThreadTemp) {
      StackHeap* stackHeap = ThreadHeapRegistry::GetCurrentThreadStackHeap();
      if (stackHeap == nullptr || size - 1 >= kFastStackRequestLimit || alignment > 16) return nullptr;
      if (stackHeap->HasDeferredFrees()) stackHeap->TakeDeferredFrees();
      return stackHeap->AllocateInBuffer16(size);
    }
    if (alignment <= BucketHeap::kMaxAlignment && static_cast<uint32_t>(tag) < static_cast<uint32_t>(kFixedMemoryTagCount) &&
        smallBlockTags_[tag]) {
      if (size - 1 < smallBlockLimit_) return smallBlocks_->AllocateCached(size);
      *medium = size <= RegionHeap::kExactListMaximum;
    }
    return nullptr;
  }
  bool TryFreeFast(void* pointer, MemoryTag tag) {
    if (tag == kMemoryTagThreadTemp) {
      StackHeap* stackHeap = ThreadHeapRegistry::GetCurrentThreadStackHeap();
      return stackHeap != nullptr && stackHeap->FreeInBuffer(pointer);
    }
    if (static_cast<uint32_t>(tag) < static_cast<uint32_t>(kFixedMemoryTagCount) && smallBlockTags_[tag]) {
      if (smallBlocks_->FreeCached(pointer)) return true;
      return FreeMediumFront(pointer, tag);
    }
    return false;
  }
  // Medium blocks: the calling thread's bins or the main thread's exact-size lists. Out of line, so
  // that the small-block paths stay without a frame.
  // A request the front cannot serve takes the full path from here at alignment 16, which is what the
  // full path raises every alignment the front takes to. Static, with the tagged entry point's
  // arguments in its order less the alignment, so that the routing in front of it ends in a jump.
  [[gnu::noinline]] static void* AllocateMediumOrFull(size_t size, MemoryTag tag, uint32_t flags, const char* file,
                                                       int line);
  [[gnu::noinline]] bool FreeMediumFront(void* pointer, MemoryTag tag) {
    // A small block that the cache did not take is no region's: the region heap refuses it.
    CompositeHeap* composite = compositeOfTag_[tag];
    RegionHeap* region = composite->FrontRegionOfCaller();
    if (region != nullptr && region->FreeToFront(pointer)) return true;
    // The main thread frees other threads' blocks into its own bins of the shared region, without its
    // lock once it holds their region (the full path's first free of one takes it there).
    RegionHeap* shared = composite->GetSharedRegion();
    return region != shared && shared->FreeToCache(pointer);
  }
  static constexpr size_t kFastStackRequestLimit = size_t{1} << 32;

  // Tags below 127: the table entry; 127 to 638: the dynamic slot's heap; null otherwise.
  MemoryHeap* GetHeapForLabel(MemoryTag tag) const;
  MemoryHeap* FindOwningHeap(const void* pointer);
  void FreeAnywhere(void* pointer);

  void CompleteSetUp();
  void InitializeThreadHeap(size_t size);
  // Per-thread clean-up; on the main thread the teardown of every heap.
  void ThreadCleanup();
  void FrameMaintenance(bool final);
  void ThreadHeapsFrameMaintenance();

  // Sums over the bucket heap, the registered heaps and the dynamic slots.
  size_t GetUsedBytes();
  size_t GetReservedBytes();

  void ReportOutOfMemory(size_t size, size_t alignment, MemoryTag tag, int line, const char* file);
  void FormatUsageReport(char* buffer, size_t capacity);

  // Heaps registered at run time under tags 127 to 638. Register answers the tag, or -1 when every
  // slot is taken; the caller keeps the heap alive until it unregisters it.
  MemoryTag RegisterDynamicHeap(MemoryHeap* heap);
  void UnregisterDynamicHeap(MemoryTag tag);

  // The text naming a tag in the out-of-memory report.
  static const char* GetTagName(MemoryTag tag);

  // Inspection (tests, tools).
  bool UsesRealHeaps() const { return usesRealHeaps_; }
  bool IsSetUpDone() const { return setUpDone_; }
  bool AreHeapsReady() const { return heapsReady_; }
  int GetRegisteredHeapCount() const { return heapCount_; }
  MemoryHeap* GetRegisteredHeap(int index) const;
  RegionHeap* GetMainThreadRegion(int index) const;
  RegionHeap* GetSharedRegion(int index) const;
  RegionHeap* GetBootstrapHeap() const { return bootstrapHeap_; }
  ThreadHeapRegistry* GetThreadHeapRegistry() const { return threadHeapRegistry_; }

 private:
  MemoryManager();

  void CreateStandardHeaps();
  void RegisterHeap(MemoryHeap* heap, RegionHeap* mainThreadRegion, RegionHeap* sharedRegion);
  void PointAllTagsAt(MemoryHeap* heap);
  // Marks the tags whose table entry is a composite heap in front of smallBlocks_ (after set-up),
  // or clears them all (teardown).
  void UpdateSmallBlockTags();
  // The slow and failure paths, kept out of line so that the routing stays a few instructions.
  [[gnu::cold, gnu::noinline]] static void ReportOverflow(size_t size, size_t aligned, MemoryTag tag, uint32_t flags,
                                                          const char* file, int line);
  [[gnu::cold, gnu::noinline]] void* AllocationFailed(size_t size, size_t aligned, MemoryTag tag, uint32_t flags,
                                                      const char* file, int line, bool noHeap);
  [[gnu::noinline]] void* AllocateOutsideRunningHeaps(size_t size, size_t aligned, MemoryTag tag, uint32_t flags,
                                                      const char* file, int line);
  [[gnu::noinline]] void* ReallocateOutsideRunningHeaps(void* pointer, size_t size, size_t aligned, MemoryTag tag,
                                                        uint32_t flags, const char* file, int line);
  [[gnu::noinline]] void* ReallocateAcrossHeaps(void* pointer, size_t size, size_t alignment, MemoryTag tag,
                                                uint32_t flags, const char* file, int line);
  [[gnu::noinline]] void FreeOutsideRunningHeaps(void* pointer);

  // The static arena that holds the manager and every standard heap object; nothing goes back.
  static void* ArenaAllocate(size_t size, size_t alignment);
  template <typename T, typename... Args>
  static T* ConstructInArena(Args&&... args) {
    return new (ArenaAllocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }

  int32_t heapCount_;
  bool setUpDone_;
  bool heapsReady_;
  ThreadHeapRegistry* threadHeapRegistry_;
  MemoryHeap* bucketHeap_;  // the shared small-block heap once it exists; null until then
  RegionHeap* bootstrapHeap_;
  MemoryHeap* registeredHeaps_[kMaxRegisteredHeaps];
  RegionHeap* mainThreadRegions_[kMaxRegisteredHeaps];
  RegionHeap* sharedRegions_[kMaxRegisteredHeaps];
  Mutex lock_;
  std::atomic<uintptr_t> dynamicSlots_[kDynamicSlotCount];
  uint32_t dynamicFreeHead_;
  MemoryHeap* tagTable_[kFixedMemoryTagCount];
  bool usesRealHeaps_;
  MemoryHeap* frameHeap_;  // the owner search asks it first; null outside the running state
  // The fast path's view: the thread-cached bucket heap, its largest block (0 while there is none)
  // and the tags it serves first.
  BucketHeap* smallBlocks_;
  size_t smallBlockLimit_;
  bool smallBlockTags_[kFixedMemoryTagCount];
  CompositeHeap* compositeOfTag_[kFixedMemoryTagCount];  // the heap of a tag marked in smallBlockTags_
};

// A block for the global operator new's forms (tag 8, the given alignment, at least 4 bytes); null
// when there is no memory.
void* AllocateForOperatorNew(size_t size, size_t alignment);
