// The small-block heap: fixed-size size classes (granule, 2 x granule, ... up to maxBlockSize), each
// with a lock-free free list, so that the most frequent small allocations of every thread take no
// lock. Memory comes from the system in chunks, is cut into 16 KiB pages, and every page into blocks of
// one class; the first word of a page names its class, so a block's class is found from its address.
// Blocks go back to the system only when the heap is destroyed.
//
// A heap may also keep a cache per thread in front of its classes (the engine's shared heap does):
// each thread then takes and returns blocks through bins of its own, and blocks move between a bin
// and the shared class a batch at a time, with one compare-exchange per batch. The class's live and
// peak counts change once per batch, so blocks waiting in a thread's bins count as used. A thread's
// bins go back to the classes at its clean-up (ThreadCleanup) and when it exits.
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
  // Blocks of a page start this far into it; the page's first word holds the class's block size,
  // alone on its cache line, so that the page word that every free reads is not on a line that a
  // block's writer keeps taking away.
  static constexpr uint32_t kPageHeaderSize = 64;
  // The page cursor keeps the chunk index in its low 8 bits.
  static constexpr uint32_t kMaxChunkLimit = 256;
  static constexpr size_t kMaxAlignment = 16;
  // Thread caches: blocks per batch, and the classes that have bins (larger classes go straight to
  // the shared classes). A bin that reaches kBinFlushBatches batches gives all but kBinKeptBatches
  // back, so that a thread working to and fro around one size does not move a batch every time.
  static constexpr uint32_t kBatchSize = 32;
  static constexpr uint32_t kBinFlushBatches = 4;
  static constexpr uint32_t kBinKeptBatches = 2;
  static constexpr uint32_t kMaxCachedClasses = 16;

  // granule: a power of two from 16; classCount: at least 1; chunkSize: a multiple of the page size
  // of at least two pages and below 4 GiB; maxChunks: 1 to 256. Obtains the first chunk at once; when
  // that or the record allocation fails (or the parameters are unusable) the heap refuses every
  // request, so that callers fall back to their other heaps.
  BucketHeap(const char* name, uint32_t granule, uint32_t classCount, uint32_t chunkSize, uint32_t maxChunks);
  // Returns every chunk to the system.
  ~BucketHeap() override;

  // Allocate: null when size > maxBlockSize or alignment > 16 (the caller falls back), or when the
  // class is empty and no page can be had any more. Deallocate: the pointer must be a block of this
  // heap (null does nothing). GetBlockSize: the block's class size, or 0 for a pointer outside the
  // chunks.
  ENGINE_MEMORY_HEAP_BLOCK_OVERRIDES
  // Live blocks x class size, chunks x chunk size, peak live blocks x class size.
  size_t GetUsedBytes() override;
  size_t GetReservedBytes() override;
  size_t GetPeakUsedBytes() override;
  // Returns the calling thread's cached blocks to the classes.
  void ThreadCleanup() override;

  // Puts a cache per thread in front of the classes; only before the heap's first allocation.
  void EnableThreadCache() { threadCached_ = true; }
  bool HasThreadCache() const { return threadCached_; }

  // The fast paths of a cached heap, inline for the memory manager's routing. AllocateCached gives a
  // block of the calling thread's bin, or null when the bin is empty (Allocate then refills it); size
  // and alignment must fit the heap. FreeCached takes a block start of this heap into the thread's
  // bin and answers false for anything it does not handle here (Deallocate decides).
  void* AllocateCached(size_t size) {
    uint32_t index = GetClassIndex(size);
    ThreadCache& cache = threadCaches_.slots[0];
    if (__builtin_expect(cache.owner != this || index >= kMaxCachedClasses, 0)) return nullptr;
    ThreadCache::Bin& bin = cache.bins[index];
    void* block = bin.head;
    if (__builtin_expect(block == nullptr, 0)) return nullptr;
    bin.head = *static_cast<void**>(block);
    bin.count -= 1;
    return block;
  }
  bool FreeCached(void* pointer) {
    int32_t index = ClassOfBlockStart(pointer);
    ThreadCache& cache = threadCaches_.slots[0];
    if (__builtin_expect(index < 0 || cache.owner != this || index >= static_cast<int32_t>(kMaxCachedClasses), 0)) {
      return false;
    }
    PushToBin(cache, static_cast<uint32_t>(index), pointer);
    return true;
  }
  // The class of a block start of this heap (inside a page this heap cut, at a block boundary of
  // the class its page word names), or -1 for any other address. Everything it reads besides the
  // chunk table sits in the page's first cache line.
  int32_t ClassOfBlockStart(const void* pointer) const {
    uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    if (__builtin_expect(address - firstPageBase_ < firstPageBytes_, 1)) return ClassInPage(address);
    // Chunks added later (only a heap of several chunks has them).
    uint32_t count = chunkCount_.load(std::memory_order_acquire);
    for (uint32_t i = 1; i < count; ++i) {
      if (address - chunks_[i].pageBase < chunkSize_) return ClassInPage(address);
    }
    return -1;
  }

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
  // entry point for tests' checks: a size class's block size; game has no reader.
  uint32_t GetClassBlockSize(uint32_t classIndex) const;
  // entry point for tests' checks: a size class's stride; game has no reader.
  uint32_t GetClassStride(uint32_t classIndex) const;
  // entry point for tests' checks: a size class's live blocks; game has no reader.
  uint32_t GetLiveCount(uint32_t classIndex) const;
  // entry point for tests' checks: a size class's peak of live blocks; game has no reader.
  uint32_t GetPeakLiveCount(uint32_t classIndex) const;
  // entry point for tests' checks: a size class's pages; game has no reader.
  uint32_t GetPageCount(uint32_t classIndex) const;
  // entry point for tests' checks: whether a size class can take another page; game has no reader.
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
    // Full batches of a cached heap: the first block's first word links the batches, its second word
    // holds the rest of the batch, linked through first words.
    LockFreeStack batches;
    std::atomic<uint32_t> liveCount;
    std::atomic<uint32_t> pageCount;  // also the refill generation
    std::atomic<uint32_t> peakLiveCount;
    std::atomic<uint32_t> canGrow;
    uint32_t blockSize;
    uint32_t stride;
    Mutex refillLock;
  };
  // The first cache line of every cut page: the class's block size in the first word, then what a
  // free needs to check a block start.
  struct PageHeader {
    uint32_t blockSize;
    uint32_t classIndex;
    uint32_t check;
    uint32_t strideShift;  // stride = 2^strideShift x odd
    uint32_t lowMask;      // 2^strideShift - 1
    uint32_t oddInverse;   // odd's inverse modulo 2^32
    uint32_t oddLimit;     // UINT32_MAX / odd: multiples of odd map at or below it
    uint32_t lastBlock;    // offset of the page's last block from its first
  };
  static_assert(sizeof(PageHeader) <= kPageHeaderSize);
  // ClassOfBlockStart for an address inside a chunk's whole pages.
  int32_t ClassInPage(uintptr_t address) const {
    uintptr_t page = address & ~uintptr_t{kPageSize - 1};
    const PageHeader* header = reinterpret_cast<const PageHeader*>(page);
    // A page this heap cut carries a check of its address and block size: a page never cut, one
    // of another heap that held this memory before, or a page word that names no class fails it.
    if (header->check != PageCheck(page, header->blockSize) || header->classIndex >= classCount_) return -1;
    // A block boundary: the distance from the first block is a multiple of the stride, tested
    // without a division as stride = 2^shift x odd.
    uint32_t units = static_cast<uint32_t>(address - page) - kPageHeaderSize;
    if (units > header->lastBlock || (units & header->lowMask) != 0) return -1;
    if ((units >> header->strideShift) * header->oddInverse > header->oddLimit) return -1;
    return static_cast<int32_t>(header->classIndex);
  }
  uint32_t PageCheck(uintptr_t page, uint32_t blockSize) const {
    return (static_cast<uint32_t>(page >> 14) ^ pageSalt_) * 0x9E3779B1u ^ blockSize;
  }

  // The calling thread's bins for up to kCacheSlots cached heaps, each slot kept by the heap that
  // took it until the thread's clean-up; further heaps use their shared classes directly. Only the
  // first slot (in the engine, the shared heap's) has the inline paths. Trivially destructible and
  // constant-initialised: a plain TLS access.
  static constexpr int kCacheSlots = 2;
  struct ThreadCache {
    BucketHeap* owner;
    struct Bin {
      void* head;
      uint32_t count;
    } bins[kMaxCachedClasses];
  };
  struct ThreadCaches {
    ThreadCache slots[kCacheSlots];
    bool exitHookSet;
  };
  static inline constinit thread_local ThreadCaches threadCaches_{};
  static void FlushAtThreadExit(void* caches);

  void PushToBin(ThreadCache& cache, uint32_t index, void* pointer) {
    ThreadCache::Bin& bin = cache.bins[index];
    *static_cast<void**>(pointer) = bin.head;
    bin.head = pointer;
    if (__builtin_expect(++bin.count >= kBinFlushBatches * kBatchSize, 0)) {
      FlushBin(cache, index, kBinKeptBatches * kBatchSize);
    }
  }
  // Slow paths of the cached heap.
  void* AllocateRefill(uint32_t index);
  void FlushBin(ThreadCache& cache, uint32_t index, uint32_t keep);
  void FlushThreadCache(ThreadCache& cache);
  // This heap's slot of the calling thread, taking a free one; null when all are taken.
  ThreadCache* ThreadCacheOfCaller();
  void* TakeFromShared(SizeClass& sizeClass, uint32_t* taken);
  static void CountLive(SizeClass& sizeClass, uint32_t added);
  void* AllocateShared(SizeClass& sizeClass);
  void ReportForeignBlock(const void* pointer, const char* operation);

  bool RefillClass(SizeClass& sizeClass);
  void CutPage(SizeClass& sizeClass, uintptr_t page);
  // Under chunkLock.
  bool AddChunk();
  void DisableGrowth();

  // The first chunk's whole pages, fixed once the heap is built (no bytes when it has no chunk).
  uintptr_t firstPageBase_ = 0;
  uintptr_t firstPageBytes_ = 0;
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
  bool threadCached_;
  uint32_t pageSalt_;  // differs between heaps, so that pages of a heap that held the memory before fail
  // The one system block holding the class records and the chunk table.
  void* records_;
  size_t recordsSize_;
};
