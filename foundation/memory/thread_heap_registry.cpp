/*
 * Routes heap calls to the calling thread's own stack heap through a thread-local pointer, so the
 * ordinary allocate and free paths take no lock here. A second view of the same heaps, a table
 * guarded by one mutex, serves the work that crosses threads: returning a block to its owner,
 * sizing a foreign block and summing statistics. Registration fills both views; cleanup clears
 * both before the heap is destroyed, which keeps table scans from reaching a dead heap.
 */
#include "foundation/memory/thread_heap_registry.h"

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/memory/stack_heap.h"

namespace {
constinit std::atomic<int> gRegistryInstances{0};
}  // namespace

ThreadHeapRegistry::ThreadHeapRegistry(const char* name) : MemoryHeap(name) {
  if (gRegistryInstances.load(std::memory_order_relaxed) != 0) {
    ENGINE_REPORT(kReportError, "A second thread heap registry was created; only one is meant to exist");
  }
  gRegistryInstances.fetch_add(1, std::memory_order_relaxed);
  // Null marks a free entry, which registration looks for and the scans skip.
  for (std::atomic<StackHeap*>& entry : heaps_) entry.store(nullptr, std::memory_order_relaxed);
}

ThreadHeapRegistry::~ThreadHeapRegistry() { gRegistryInstances.fetch_sub(1, std::memory_order_relaxed); }

void* ThreadHeapRegistry::Allocate(size_t size, size_t alignment) {
  StackHeap* heap = currentStackHeap_;
  return heap != nullptr ? heap->Allocate(size, alignment) : nullptr;
}

void* ThreadHeapRegistry::Reallocate(void* pointer, size_t size, size_t alignment) {
  StackHeap* heap = currentStackHeap_;
  return heap != nullptr ? heap->Reallocate(pointer, size, alignment) : nullptr;
}

void ThreadHeapRegistry::Deallocate(void* pointer) {
  if (StackHeap* heap = currentStackHeap_) heap->Deallocate(pointer);
}

bool ThreadHeapRegistry::TryDeallocate(void* pointer) {
  StackHeap* heap = currentStackHeap_;
  // The ownership test comes first, so a block from elsewhere is left untouched and the caller
  // gets false.
  if (heap == nullptr || !heap->Contains(pointer)) return false;
  heap->Deallocate(pointer);
  return true;
}

// Unlike TryDeallocate, this makes no ownership test: true says only that the thread has a stack
// heap and the block was passed to it.
bool ThreadHeapRegistry::FreeOnCurrentThread(void* pointer) {
  StackHeap* heap = currentStackHeap_;
  if (heap == nullptr) return false;
  heap->Deallocate(pointer);
  return true;
}

bool ThreadHeapRegistry::DeferFreeToOwner(void* pointer) {
  // Under the lock: a thread that ends unlists its heap here before destroying it.
  MutexLock hold(lock_);
  for (std::atomic<StackHeap*>& entry : heaps_) {
    // Relaxed order is enough because entries are stored and scanned under the same mutex after
    // construction.
    StackHeap* heap = entry.load(std::memory_order_relaxed);
    if (heap != nullptr && heap->OwnsBufferBlock(pointer)) {
      // Still under the lock, so the owner cannot unlist and destroy the heap between the match
      // and this call.
      heap->DeferFree(pointer);
      return true;
    }
  }
  return false;
}

size_t ThreadHeapRegistry::GetOwnedBlockSize(const void* pointer) {
  MutexLock hold(lock_);
  for (std::atomic<StackHeap*>& entry : heaps_) {
    StackHeap* heap = entry.load(std::memory_order_relaxed);
    if (heap != nullptr && heap->OwnsBufferBlock(pointer)) return heap->GetBlockSize(pointer);
  }
  return 0;
}

bool ThreadHeapRegistry::Contains(const void* pointer) {
  StackHeap* heap = currentStackHeap_;
  return heap != nullptr && heap->Contains(pointer);
}

size_t ThreadHeapRegistry::GetBlockSize(const void* pointer) {
  StackHeap* heap = currentStackHeap_;
  return heap != nullptr ? heap->GetBlockSize(pointer) : 0;
}

void ThreadHeapRegistry::FrameMaintenance(bool final) {
  if (StackHeap* heap = currentStackHeap_) heap->FrameMaintenance(final);
}

// Owners don't take this lock to allocate, so the heaps may change while they are being summed.
template <typename Read>
size_t ThreadHeapRegistry::SumListed(Read read) {
  // Under the lock: a thread that ends destroys its heap right after unlisting it.
  MutexLock hold(lock_);
  size_t sum = 0;
  for (std::atomic<StackHeap*>& entry : heaps_) {
    if (StackHeap* heap = entry.load(std::memory_order_relaxed)) sum += read(heap);
  }
  return sum;
}

size_t ThreadHeapRegistry::GetUsedBytes() {
  // The qualified name calls the base class version directly, without virtual dispatch.
  return SumListed([](StackHeap* heap) { return heap->MemoryHeap::GetUsedBytes(); });
}
size_t ThreadHeapRegistry::GetReservedBytes() {
  return SumListed([](StackHeap* heap) { return heap->MemoryHeap::GetReservedBytes(); });
}
size_t ThreadHeapRegistry::GetOverheadBytes() {
  return SumListed([](StackHeap* heap) { return heap->GetOverheadBytes(); });
}

int ThreadHeapRegistry::GetListedHeapCount() {
  // Each listed heap adds 1, so three occupied entries give 3.
  return static_cast<int>(SumListed([](StackHeap*) { return size_t{1}; }));
}

void ThreadHeapRegistry::RegisterThreadHeap(MemoryHeap* heap) {
  StackHeap* stackHeap = static_cast<StackHeap*>(heap);
  // The slot belongs to this thread and needs no lock; passing null unbinds without touching the
  // table.
  currentStackHeap_ = stackHeap;
  if (stackHeap == nullptr) return;
  MutexLock hold(lock_);
  for (std::atomic<StackHeap*>& entry : heaps_) {
    if (entry.load(std::memory_order_relaxed) == nullptr) {
      entry.store(stackHeap, std::memory_order_relaxed);
      return;
    }
  }
}

void ThreadHeapRegistry::ThreadCleanup() {
  StackHeap* heap = currentStackHeap_;
  // Cleared first, so calls reaching the registry from this thread during the destruction find no
  // heap.
  currentStackHeap_ = nullptr;
  if (heap == nullptr) return;
  {
    MutexLock hold(lock_);
    for (std::atomic<StackHeap*>& entry : heaps_) {
      if (entry.load(std::memory_order_relaxed) == heap) {
        entry.store(nullptr, std::memory_order_relaxed);
        break;
      }
    }
  }
  // Runs after the lock is released; a heap that found no free entry is destroyed here too.
  DeleteTagged(heap, kMemoryTagThreadHeap);
}
