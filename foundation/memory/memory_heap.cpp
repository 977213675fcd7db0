/*
 * Supplies what heaps share: a name and id, default answers for the optional operations, and
 * relaxed atomic counters that stay at zero until a derived heap updates them.
 */
#include "foundation/memory/memory_heap.h"

namespace {
std::atomic<int32_t> gNextHeapId{0};
}

MemoryHeap::MemoryHeap(const char* name) : name_(name), heapId_(gNextHeapId.fetch_add(1) + 1) {}

MemoryHeap::~MemoryHeap() = default;

bool MemoryHeap::TryDeallocate(void* pointer) {
  // Both calls are virtual, so the derived heap's own ownership test decides whether its free
  // runs.
  if (!Contains(pointer)) return false;
  Deallocate(pointer);
  return true;
}

bool MemoryHeap::IsActive() { return true; }
bool MemoryHeap::CheckIntegrity() { return true; }
size_t MemoryHeap::GetUsedBytes() { return usedBytes_.load(std::memory_order_relaxed); }
size_t MemoryHeap::GetReservedBytes() { return reservedBytes_.load(std::memory_order_relaxed); }
size_t MemoryHeap::GetPeakUsedBytes() { return peakUsedBytes_.load(std::memory_order_relaxed); }
size_t MemoryHeap::GetOverheadBytes() { return overheadBytes_.load(std::memory_order_relaxed); }
void MemoryHeap::RegisterThreadHeap(MemoryHeap*) {}
void MemoryHeap::ThreadCleanup() {}
void MemoryHeap::FrameMaintenance(bool) {}

void MemoryHeap::AddUsed(size_t bytes) {
  size_t used = usedBytes_.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  size_t peak = peakUsedBytes_.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
  // has recorded one at least as high.
  while (used > peak && !peakUsedBytes_.compare_exchange_weak(peak, used, std::memory_order_relaxed)) {
  }
}
