/*
 * Routes requests that fit to the bucket heap and the rest to the region heap for the calling
 * thread. Frees follow the block's owner instead: a main-region block freed by another thread goes
 * through PushDeferred, which queues it under the list's lock and raises pending. The main
 * thread's next Allocate sees the flag and runs DrainDeferred; FrameMaintenance drains too. The
 * list is created by the first such push and published through deferredFrees_. Releasing it
 * destroys its mutex, so no other thread may be pushing by then.
 */
#include "foundation/memory/composite_heap.h"

#include <cstring>
#include <new>
#include <utility>

#include "foundation/memory/bucket_heap.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/system/platform_services.h"
#include "foundation/memory/region_heap.h"
#include "foundation/reporting/report.h"

namespace {

// Serialises the creation of every composite heap's deferred list. Never destroyed: a worker may
// free across threads while static destructors run.
Mutex& DeferredListCreationLock() {
  alignas(Mutex) static unsigned char storage[sizeof(Mutex)];
  // Only the pointer is static, so no destructor is registered for the mutex, and the language
  // guarantees that it is constructed once even when threads race here.
  static Mutex* lock = new (storage) Mutex();
  return *lock;
}

}  // namespace

CompositeHeap::CompositeHeap(const char* name, BucketHeap* bucketHeap, RegionHeap* mainRegion,
                             RegionHeap* sharedRegion)
    : MemoryHeap(name),
      bucketHeap_(bucketHeap),
      mainRegion_(mainRegion),
      sharedRegion_(sharedRegion),
      deferredFrees_(nullptr) {
  // Constructs the shared mutex now, before any worker can need it for a first deferred free.
  DeferredListCreationLock();
}

CompositeHeap::~CompositeHeap() {
  // Releasing the list drains into the main region and returns storage to the shared one, so while
  // a list exists both regions must outlive this heap.
  if (deferredFrees_.load(std::memory_order_acquire) != nullptr) ReleaseDeferredList();
}

bool CompositeHeap::InBucketHeap(const void* pointer) const {
  return bucketHeap_ != nullptr && bucketHeap_->Contains(pointer);
}

bool CompositeHeap::FitsBucketHeap(size_t size, size_t alignment) const {
  return bucketHeap_ != nullptr && size <= bucketHeap_->GetMaxBlockSize() && alignment <= BucketHeap::kMaxAlignment;
}

// ---- Allocation --------------------------------------------------------------------------------

void* CompositeHeap::Allocate(size_t size, size_t alignment) {
  if (FitsBucketHeap(size, alignment)) {
    // A null answer is no failure yet: the request falls through to a region heap.
    if (void* block = bucketHeap_->Allocate(size, alignment)) return block;
  }
  if (IsMainThread()) {
    // One atomic load while nothing waits: the main thread's path takes no lock.
    DeferredFreeList* list = deferredFrees_.load(std::memory_order_acquire);
    if (list != nullptr && list->pending.load(std::memory_order_acquire) != 0) DrainDeferred(list);
    return mainRegion_->Allocate(size, alignment);
  }
  return sharedRegion_->Allocate(size, alignment);
}

void* CompositeHeap::Reallocate(void* pointer, size_t size, size_t alignment) {
  if (pointer == nullptr) return Allocate(size, alignment);
  if (size == 0) {
    Deallocate(pointer);
    return nullptr;
  }
  if (InBucketHeap(pointer)) {
    if (FitsBucketHeap(size, alignment)) {
      if (void* block = bucketHeap_->Reallocate(pointer, size, alignment)) return block;
    }
    // Reached when the new size does not suit the bucket heap or it could not serve the request.
    // If this fails too, the old block is untouched and still the caller's.
    void* moved = Allocate(size, alignment);
    if (moved == nullptr) return nullptr;
    size_t old = bucketHeap_->GetBlockSize(pointer);
    // Copies the smaller of the two sizes: a 64-byte block growing to 4096 copies 64 bytes, so
    // neither block is overrun.
    std::memcpy(moved, pointer, old < size ? old : size);
    bucketHeap_->Deallocate(pointer);
    return moved;
  }
  bool mainThread = IsMainThread();
  RegionHeap* own = mainThread ? mainRegion_ : sharedRegion_;
  RegionHeap* other = mainThread ? sharedRegion_ : mainRegion_;
  if (own->Contains(pointer)) return own->Reallocate(pointer, size, alignment);
  // The block lives in the other region: it moves into the caller's, and the old one is freed (or
  // deferred, when it is the main thread's).
  size_t old = other->GetBlockSize(pointer);
  // A block size of 0 is the sign that the other region does not own the pointer either.
  if (old == 0) {
    ENGINE_REPORT(kReportDataError, "Composite heap '%s': reallocation of %p, a block it does not own", name_,
                  pointer);
    return nullptr;
  }
  void* moved = own->Allocate(size, alignment);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, pointer, old < size ? old : size);
  // On a worker thread this defers the old main-region block, so its memory becomes reusable only
  // after the main thread drains.
  Deallocate(pointer);
  return moved;
}

void CompositeHeap::Deallocate(void* pointer) {
  if (pointer == nullptr || TryDeallocate(pointer)) return;
  ENGINE_REPORT(kReportDataError, "Composite heap '%s': free of %p, a block it does not own; it is left alone", name_,
                pointer);
}

bool CompositeHeap::TryDeallocate(void* pointer) {
  if (pointer == nullptr) return false;
  if (InBucketHeap(pointer)) {
    bucketHeap_->Deallocate(pointer);
    return true;
  }
  if (IsMainThread()) return mainRegion_->TryDeallocate(pointer) || sharedRegion_->TryDeallocate(pointer);
  // Only the main thread touches the main region's pools: its blocks wait for the main thread. Asked
  // first: a medium block of the shared region mostly goes into the caller's bins before this, and
  // the shared region's lock is the one every thread meets on.
  if (!mainRegion_->Contains(pointer)) return sharedRegion_->TryDeallocate(pointer);
  // The result is true even when the push fails: the block does belong to this heap, and false
  // would make Deallocate report it as foreign.
  if (!PushDeferred(pointer)) {
    ENGINE_REPORT(kReportWarning, "Composite heap '%s': no room to defer the free of %p; the block stays allocated",
                  name_, pointer);
  }
  return true;
}

// ---- Ownership and statistics ------------------------------------------------------------------

bool CompositeHeap::Contains(const void* pointer) {
  if (pointer == nullptr) return false;
  if (InBucketHeap(pointer)) return true;
  bool mainThread = IsMainThread();
  RegionHeap* own = mainThread ? mainRegion_ : sharedRegion_;
  RegionHeap* other = mainThread ? sharedRegion_ : mainRegion_;
  return own->Contains(pointer) || other->Contains(pointer);
}

size_t CompositeHeap::GetBlockSize(const void* pointer) {
  if (bucketHeap_ != nullptr) {
    // Size 0 means that the block is not the bucket heap's, and the regions are asked next, the
    // caller's own first.
    if (size_t size = bucketHeap_->GetBlockSize(pointer)) return size;
  }
  bool mainThread = IsMainThread();
  RegionHeap* own = mainThread ? mainRegion_ : sharedRegion_;
  RegionHeap* other = mainThread ? sharedRegion_ : mainRegion_;
  size_t size = own->GetBlockSize(pointer);
  return size != 0 ? size : other->GetBlockSize(pointer);
}

bool CompositeHeap::CheckIntegrity() {
  bool consistent = sharedRegion_->CheckIntegrity();
  // The call stands left of && so that the main region is checked even after the shared one has
  // failed.
  if (IsMainThread()) consistent = mainRegion_->CheckIntegrity() && consistent;
  return consistent;
}

size_t CompositeHeap::GetUsedBytes() { return sharedRegion_->GetUsedBytes() + mainRegion_->GetUsedBytes(); }
size_t CompositeHeap::GetReservedBytes() {
  return sharedRegion_->GetReservedBytes() + mainRegion_->GetReservedBytes();
}
// The heap keeps no peak of its own; the regions' peaks bound it from above.
size_t CompositeHeap::GetPeakUsedBytes() {
  return sharedRegion_->GetPeakUsedBytes() + mainRegion_->GetPeakUsedBytes();
}
size_t CompositeHeap::GetOverheadBytes() {
  return sharedRegion_->GetOverheadBytes() + mainRegion_->GetOverheadBytes();
}

// ---- The deferred list -------------------------------------------------------------------------

CompositeHeap::DeferredFreeList* CompositeHeap::CreateDeferredList() {
  MutexLock hold(DeferredListCreationLock());
  // Looked up again under the lock: two threads may both have seen null, and the second must use
  // the first one's list.
  DeferredFreeList* list = deferredFrees_.load(std::memory_order_acquire);
  if (list != nullptr) return list;
  void* memory = AllocateTagged(sizeof(DeferredFreeList), 16, kMemoryTagThreadHeap, 0, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  // Value-initialised: no items, nothing pending.
  list = new (memory) DeferredFreeList();
  list->mainRegion = mainRegion_;
  list->sharedRegion = sharedRegion_;
  // Published last, with release order, so that a thread loading the pointer with acquire sees the
  // fields filled in.
  deferredFrees_.store(list, std::memory_order_release);
  return list;
}

bool CompositeHeap::PushDeferred(void* pointer) {
  DeferredFreeList* list = deferredFrees_.load(std::memory_order_acquire);
  if (list == nullptr) list = CreateDeferredList();
  if (list == nullptr) return false;
  MutexLock hold(list->lock);
  if (list->count == list->capacity) {
    // Capacity starts at 0, so the first push asks for 128 entries and later growth doubles it to
    // 256, 512 and so on.
    uint32_t capacity = list->capacity * 2 > kMinDeferredCapacity ? list->capacity * 2 : kMinDeferredCapacity;
    // The storage comes from the shared region because the pushing thread may not allocate from
    // the main one. On failure the old array and its queued entries stay in place.
    void* items = list->sharedRegion->Reallocate(list->items, sizeof(void*) * capacity, 16);
    if (items == nullptr) return false;
    list->items = static_cast<void**>(items);
    list->capacity = capacity;
  }
  list->items[list->count++] = pointer;
  list->pending.store(1, std::memory_order_release);
  return true;
}

void CompositeHeap::DrainDeferred(DeferredFreeList* list) {
  void* unowned = nullptr;
  uint32_t unownedCount = 0;
  void** items;
  uint32_t count;
  uint32_t capacity;
  {
    MutexLock hold(list->lock);
    // Cleared under the lock that pushes hold, so a push is either in the batch taken below or
    // raises the flag again afterwards.
    list->pending.store(0, std::memory_order_relaxed);
    items = list->items;
    count = list->count;
    capacity = list->capacity;
    if (count == 0) return;
    // Pushes made during the drain go into the spare array, or grow a new one when there is no
    // spare.
    list->items = list->spareItems;
    list->capacity = list->spareCapacity;
    list->count = 0;
    list->spareItems = nullptr;
    list->spareCapacity = 0;
  }
  // Only the main thread drains, and the taken items are its own now: the frees run without the lock.
  for (uint32_t i = 0; i < count; ++i) {
    if (!list->mainRegion->TryDeallocate(items[i])) {
      if (unownedCount++ == 0) unowned = items[i];
    }
  }
  {
    MutexLock hold(list->lock);
    // With entries queued meanwhile, the list must keep its current array, since they are stored
    // in it.
    if (list->count == 0 && capacity >= list->capacity) {
      // Nothing came meanwhile: the drained storage, the larger, takes the pushes again.
      std::swap(items, list->items);
      std::swap(capacity, list->capacity);
    }
    // The array left over becomes the spare: the drained one if pushes came in, otherwise the one
    // swapped out, which is null after a first undisturbed drain.
    if (list->spareItems == nullptr) {
      list->spareItems = items;
      list->spareCapacity = capacity;
      items = nullptr;
    }
  }
  if (items != nullptr) list->sharedRegion->Deallocate(items);
  // Reported outside the list's lock: the report may allocate through this heap.
  if (unownedCount != 0) {
    ENGINE_REPORT(kReportDataError,
                  "Composite heap '%s': %u deferred frees (the first %p) matched no block of the main-thread region",
                  name_, unownedCount, unowned);
  }
}

// Callers drain first, because this drops the arrays without looking at count; entries still
// queued would be lost and their blocks never freed.
void CompositeHeap::ReleaseDeferredStorage(DeferredFreeList* list) {
  MutexLock hold(list->lock);
  for (void** storage : {list->items, list->spareItems}) {
    if (storage != nullptr) list->sharedRegion->Deallocate(storage);
  }
  list->items = nullptr;
  list->capacity = 0;
  list->spareItems = nullptr;
  list->spareCapacity = 0;
}

void CompositeHeap::ReleaseDeferredList() {
  DeferredFreeList* list = deferredFrees_.load(std::memory_order_acquire);
  if (list == nullptr) return;
  DrainDeferred(list);
  ReleaseDeferredStorage(list);
  // Cleared before the list is destroyed, so a later deferred free creates a new list.
  deferredFrees_.store(nullptr, std::memory_order_release);
  list->~DeferredFreeList();
  FreeTagged(list, kMemoryTagThreadHeap);
}

// ---- Upkeep ------------------------------------------------------------------------------------

void CompositeHeap::ThreadCleanup() {
  sharedRegion_->ThreadCleanup();
  mainRegion_->ThreadCleanup();
  if (!IsMainThread()) return;
  ReleaseDeferredList();
}

void CompositeHeap::FrameMaintenance(bool final) {
  mainRegion_->ReleaseSpareRegion();
  sharedRegion_->ReleaseSpareRegion();
  DeferredFreeList* list = deferredFrees_.load(std::memory_order_acquire);
  if (list == nullptr) return;
  DrainDeferred(list);
  if (!final) return;
  ReleaseDeferredStorage(list);
  // On the main thread this also destroys the list itself. Its second drain finds no entries, and
  // the storage pointers are already null, so nothing is freed twice.
  ThreadCleanup();
}
