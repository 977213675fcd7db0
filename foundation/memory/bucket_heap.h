// The small-block heap: fixed-size size classes (granule, 2 x granule, ... up to maxBlockSize), each
// with a lock-free free list, so that the most frequent small allocations of every thread take no
// lock. Memory comes from the system in chunks, is cut into 16 KiB pages, and every page into blocks of
// one class; the first word of a page names its class, so a block's class is found from its address.
// Blocks go back to the system only when the heap is destroyed.
//
// The heap never allocates through the tagged allocator: its class records and chunk table are one
// system allocation, so it can be constructed in place in the memory manager's static arena before
// main() runs. One heap is shared by every composite heap; any thread may free any block.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/threads/lock_free_stack.h"
#include "foundation/memory/memory_heap.h"
#include "foundation/threads/mutex.h"

class BucketHeap : public MemoryHeap {
 public:
  // The values of the engine's one shared heap.
  static constexpr uint32_t kStandardGranule = 16;
  static constexpr uint32_t kStandardClassCount = 8;
  static constexpr uint32_t kStandardChunkSize = 0x400000;
  static constexpr uint32_t kStandardMaxChunks = 1;

  static constexpr uint32_t kPageSize = 0x4000;
  // Blocks of a page start this far into it; the page's first word holds the class's block size.
  static constexpr uint32_t kPageHeaderSize = 16;
  // The page cursor keeps the chunk index in its low 8 bits.
  static constexpr uint32_t kMaxChunkLimit = 256;
  static constexpr size_t kMaxAlignment = 16;

  // granule: a power of two from 16; classCount: at least 1; chunkSize: a multiple of the page size
  // of at least two pages and below 4 GiB; maxChunks: 1 to 256. Obtains the first chunk at once; when
  // that or the record allocation fails (or the parameters are unusable) the heap refuses every
  // request, so that callers fall back to their other heaps.
  BucketHeap(const char* name, uint32_t granule, uint32_t classCount, uint32_t chunkSize, uint32_t maxChunks);
  // Returns every chunk to the system.
  ~BucketHeap() override;

  // Null when size > maxBlockSize or alignment > 16 (the caller falls back), or when the class is
  // empty and no page can be had any more.
  void* Allocate(size_t size, size_t alignment) override;
  void* Reallocate(void* pointer, size_t size, size_t alignment) override;
  // The pointer must be a block of this heap (null does nothing).
  void Deallocate(void* pointer) override;
  bool TryDeallocate(void* pointer) override;
  bool Contains(const void* pointer) override;
  // The block's class size, or 0 for a pointer outside the chunks.
  size_t GetBlockSize(const void* pointer) override;
  // Live blocks x class size, chunks x chunk size, peak live blocks x class size.
  size_t GetUsedBytes() override;
  size_t GetReservedBytes() override;
  size_t GetPeakUsedBytes() override;
  // No per-thread state: nothing to do.
  void ThreadCleanup() override;

  uint32_t GetGranule() const { return granule_; }
  uint32_t GetClassCount() const { return classCount_; }
  uint32_t GetMaxBlockSize() const { return maxBlockSize_; }
  uint32_t GetChunkSize() const { return chunkSize_; }
  uint32_t GetMaxChunks() const { return maxChunks_; }
  uint32_t GetChunkCount() const { return chunkCount_.load(std::memory_order_acquire); }
  // The class a request of this size goes to (sizes above maxBlockSize give an index >= classCount).
  uint32_t GetClassIndex(size_t size) const {
    return size == 0 ? 0 : static_cast<uint32_t>((size - 1) >> granuleShift_);
  }

  // Inspection of one class (tests, tools); index below GetClassCount().
  uint32_t GetClassBlockSize(uint32_t classIndex) const;
  uint32_t GetClassStride(uint32_t classIndex) const;
  uint32_t GetLiveCount(uint32_t classIndex) const;
  uint32_t GetPeakLiveCount(uint32_t classIndex) const;
  uint32_t GetPageCount(uint32_t classIndex) const;
  bool CanGrow(uint32_t classIndex) const;

 private:
  struct Chunk {
    uintptr_t base;      // as the system returned it
    uintptr_t end;       // base + chunkSize
    uintptr_t pageBase;  // base rounded up to the page size
  };
  // One record per size class, each on its own cache lines so that threads working on different
  // classes do not contend.
  struct alignas(64) SizeClass {
    LockFreeStack freeList;
    std::atomic<uint32_t> liveCount;
    std::atomic<uint32_t> pageCount;  // also the refill generation
    std::atomic<uint32_t> peakLiveCount;
    std::atomic<uint32_t> canGrow;
    uint32_t blockSize;
    uint32_t stride;
    Mutex refillLock;
  };

  SizeClass& ClassOfBlock(const void* pointer) const;
  bool RefillClass(SizeClass& sizeClass);
  void CutPage(SizeClass& sizeClass, uintptr_t page);
  // Under chunkLock.
  bool AddChunk();
  void DisableGrowth();

  uint32_t granule_;
  uint32_t granuleShift_;
  uint32_t maxBlockSize_;
  uint32_t chunkSize_;
  Chunk* chunks_;
  std::atomic<uint32_t> chunkCount_;
  std::atomic<uint32_t> pageCursor_;
  uint32_t maxChunks_;
  SizeClass* classes_;
  uint32_t classCount_;
  Mutex chunkLock_;
  // The one system block holding the class records and the chunk table.
  void* records_;
  size_t recordsSize_;
};
