// The heap most memory tags point at: the shared small-block heap in front of two region heaps, an
// unlocked one that only the main thread allocates from and a locked one for every other thread, so
// that the main thread never takes a lock for its allocations. A block of the main-thread region
// that another thread frees is put on a deferred list, which the main thread drains at its next
// allocation through this heap and at each frame's upkeep.
//
// The heap does not own its three heaps; the memory manager destroys them separately.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/memory/memory_heap.h"
#include "foundation/system/platform_services.h"
#include "foundation/threads/mutex.h"

class BucketHeap;
class RegionHeap;

class CompositeHeap final : public MemoryHeap {
 public:
  // Blocks of the main-thread region freed by other threads, waiting for the main thread. Allocated
  // under tag 12; its items storage comes from the shared region.
  struct DeferredFreeList {
    void** items;
    uint32_t count;
    uint32_t capacity;
    std::atomic<uint32_t> pending;  // 1 after a push, 0 after a drain; read by the main thread unlocked
    RegionHeap* mainRegion;
    RegionHeap* sharedRegion;
    Mutex lock;
    // A drain swaps the items for these and frees them outside the lock, so that other threads'
    // pushes do not wait for it; the drained storage then waits here for the next drain.
    void** spareItems;
    uint32_t spareCapacity;
  };
  static constexpr uint32_t kMinDeferredCapacity = 128;

  // bucketHeap may be null (every request then goes to the region heaps).
  CompositeHeap(const char* name, BucketHeap* bucketHeap, RegionHeap* mainRegion, RegionHeap* sharedRegion);
  ~CompositeHeap() override;

  // Deallocate: TryDeallocate, reporting a block that no part of this heap took. TryDeallocate: on a
  // thread other than the main one, a block of the main-thread region is deferred; a block no part
  // of this heap owns is refused, so the manager's owner search can find its real heap.
  ENGINE_MEMORY_HEAP_BLOCK_OVERRIDES
  // The shared region's check, and on the main thread the main region's too.
  bool CheckIntegrity() override;
  // Sums over the two region heaps; the bucket heap is counted once by the manager.
  size_t GetUsedBytes() override;
  size_t GetReservedBytes() override;
  size_t GetPeakUsedBytes() override;
  size_t GetOverheadBytes() override;
  // Main thread: drains and releases the deferred list.
  void ThreadCleanup() override;
  // Releases the regions' spare regions and drains the deferred list; the final call also releases it.
  void FrameMaintenance(bool final) override;

  // The memory manager's front paths for blocks above the small ones (see RegionHeap's): the calling
  // thread's region heap. On the main thread the deferred frees that wait are drained first, as the
  // full path would, so that their blocks serve this request.
  RegionHeap* FrontRegionOfCaller() {
    if (!IsMainThread()) return sharedRegion_;
    DeferredFreeList* list = deferredFrees_.load(std::memory_order_acquire);
    if (__builtin_expect(list != nullptr && list->pending.load(std::memory_order_acquire) != 0, 0)) {
      DrainDeferred(list);
    }
    return mainRegion_;
  }

  BucketHeap* GetBucketHeap() const { return bucketHeap_; }
  RegionHeap* GetMainRegion() const { return mainRegion_; }
  RegionHeap* GetSharedRegion() const { return sharedRegion_; }
  // Inspection (tests, tools): null until another thread first frees a main-thread block.
  DeferredFreeList* GetDeferredFrees() const { return deferredFrees_.load(std::memory_order_acquire); }

 private:
  bool InBucketHeap(const void* pointer) const;
  bool FitsBucketHeap(size_t size, size_t alignment) const;
  DeferredFreeList* CreateDeferredList();
  bool PushDeferred(void* pointer);
  void DrainDeferred(DeferredFreeList* list);
  // Frees the items' storage and the spare one; the list stays.
  void ReleaseDeferredStorage(DeferredFreeList* list);
  void ReleaseDeferredList();

  BucketHeap* bucketHeap_;
  RegionHeap* mainRegion_;
  RegionHeap* sharedRegion_;
  std::atomic<DeferredFreeList*> deferredFrees_;
};
