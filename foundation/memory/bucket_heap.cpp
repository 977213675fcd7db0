#include "foundation/memory/bucket_heap.h"

#include <pthread.h>

#include <cstring>
#include <new>

#include "foundation/reporting/report.h"
#include "platform/os/system_allocator.h"

namespace {

constexpr uint32_t kChunkIndexMask = 0xFF;

bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

uint32_t Log2(uint32_t value) {
  uint32_t shift = 0;
  while ((1u << shift) < value) ++shift;
  return shift;
}

// Room left above the cursor so that the adds of threads that overshoot a used-up chunk never wrap.
constexpr uint32_t kMaxChunkSize = 0x40000000;

uint32_t OddInverse(uint32_t odd) {
  // Newton's iteration doubles the correct low bits each step: 5 steps give 32 from the 3 of odd.
  uint32_t inverse = odd;
  for (int i = 0; i < 5; ++i) inverse *= 2 - odd * inverse;
  return inverse;
}

// The key whose destructor returns an exiting thread's bins; created once, never deleted.
pthread_key_t gThreadCacheKey;
pthread_once_t gThreadCacheKeyOnce = PTHREAD_ONCE_INIT;

inline void* NextOf(const void* block) { return *static_cast<void* const*>(block); }
inline void SetNextOf(void* block, void* next) { *static_cast<void**>(block) = next; }
inline void* BatchRestOf(const void* block) { return static_cast<void* const*>(block)[1]; }
inline void SetBatchRest(void* block, void* rest) { static_cast<void**>(block)[1] = rest; }

}  // namespace

BucketHeap::BucketHeap(const char* name, uint32_t granule, uint32_t classCount, uint32_t chunkSize,
                       uint32_t maxChunks)
    : MemoryHeap(name),
      granule_(granule),
      granuleShift_(0),
      maxBlockSize_(0),
      chunkSize_(chunkSize),
      chunks_(nullptr),
      chunkCount_(0),
      pageCursor_(0),
      maxChunks_(maxChunks),
      classes_(nullptr),
      classCount_(0),
      threadCached_(false),
      pageSalt_(static_cast<uint32_t>(heapId_) * 0x85EBCA6Bu + 0x27D4EB2Fu),
      records_(nullptr),
      recordsSize_(0) {
  // Every class must fit at least one block in a page, and a chunk at least one page beyond the
  // first one, which is never handed out.
  uint64_t largest = uint64_t{granule} * classCount;
  bool usable = IsPowerOfTwo(granule) && classCount >= 1 && largest + kPageHeaderSize <= kPageSize &&
                chunkSize % kPageSize == 0 && chunkSize >= 3 * kPageSize && chunkSize <= kMaxChunkSize &&
                maxChunks >= 1 && maxChunks <= kMaxChunkLimit;
  if (!usable) {
    ENGINE_ERROR("Bucket heap '%s': unusable parameters (granule %u, %u classes, chunk %u bytes, %u chunks)", name,
                 granule, classCount, chunkSize, maxChunks);
    return;
  }
  granuleShift_ = Log2(granule);
  maxBlockSize_ = static_cast<uint32_t>(largest);

  // Class records and chunk table in one system block; the records start on a cache line.
  size_t classBytes = size_t{classCount} * sizeof(SizeClass);
  recordsSize_ = alignof(SizeClass) + classBytes + size_t{maxChunks} * sizeof(Chunk);
  records_ = SystemAlignedAllocate(recordsSize_);
  if (records_ == nullptr) {
    ENGINE_ERROR("Bucket heap '%s': no memory for its class records", name);
    return;
  }
  uintptr_t aligned = (reinterpret_cast<uintptr_t>(records_) + alignof(SizeClass) - 1) & ~(alignof(SizeClass) - 1);
  classes_ = reinterpret_cast<SizeClass*>(aligned);
  chunks_ = reinterpret_cast<Chunk*>(aligned + classBytes);
  for (uint32_t i = 0; i < classCount; ++i) {
    SizeClass* sizeClass = new (&classes_[i]) SizeClass();
    sizeClass->liveCount.store(0, std::memory_order_relaxed);
    sizeClass->pageCount.store(0, std::memory_order_relaxed);
    sizeClass->peakLiveCount.store(0, std::memory_order_relaxed);
    sizeClass->canGrow.store(1, std::memory_order_relaxed);
    sizeClass->blockSize = granule * (i + 1);
    sizeClass->stride = (sizeClass->blockSize + 15) & ~15u;
  }
  classCount_ = classCount;

  MutexLock lock(chunkLock_);
  if (!AddChunk()) {
    ENGINE_ERROR("Bucket heap '%s': no memory for its first chunk of %u bytes", name, chunkSize);
    DisableGrowth();
    return;
  }
  // The whole pages of the first chunk: every free of the engine's one-chunk heap is one range test.
  firstPageBase_ = chunks_[0].pageBase;
  firstPageBytes_ = (chunks_[0].end - chunks_[0].pageBase) & ~uintptr_t{kPageSize - 1};
}

BucketHeap::~BucketHeap() {
  // The blocks of this thread's bins go with the chunks; other threads have ended by now.
  for (ThreadCache& cache : threadCaches_.slots) {
    if (cache.owner == this) cache = ThreadCache{};
  }
  for (uint32_t i = 0; i < classCount_; ++i) classes_[i].~SizeClass();
  uint32_t count = chunkCount_.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < count; ++i) SystemAlignedFree(reinterpret_cast<void*>(chunks_[i].base), chunkSize_);
  SystemAlignedFree(records_, recordsSize_);
}

void* BucketHeap::Allocate(size_t size, size_t alignment) {
  uint32_t index = GetClassIndex(size);
  // Also refuses everything when the heap has no classes (unusable parameters, no memory).
  if (size > maxBlockSize_ || index >= classCount_ || alignment > kMaxAlignment) return nullptr;
  if (threadCached_ && index < kMaxCachedClasses) {
    if (void* block = AllocateCached(size)) return block;
    return AllocateRefill(index);
  }
  SizeClass& sizeClass = classes_[index];
  void* block = AllocateShared(sizeClass);
  if (block != nullptr) CountLive(sizeClass, 1);
  return block;
}

void BucketHeap::CountLive(SizeClass& sizeClass, uint32_t added) {
  uint32_t live = sizeClass.liveCount.fetch_add(added, std::memory_order_relaxed) + added;
  uint32_t peak = sizeClass.peakLiveCount.load(std::memory_order_relaxed);
  while (live > peak && !sizeClass.peakLiveCount.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
}

void* BucketHeap::AllocateShared(SizeClass& sizeClass) {
  void* block = sizeClass.freeList.Pop();
  while (block == nullptr) {
    if (sizeClass.canGrow.load(std::memory_order_acquire) == 0) return nullptr;
    uint32_t generation = sizeClass.pageCount.load(std::memory_order_acquire);
    // A refill that finished before the generation was read shows up in this pop.
    block = sizeClass.freeList.Pop();
    if (block != nullptr) break;
    sizeClass.refillLock.Lock();
    // Threads that waited while another refilled this class just pop again.
    if (sizeClass.pageCount.load(std::memory_order_acquire) == generation) {
      if (sizeClass.canGrow.load(std::memory_order_acquire) == 0 || !RefillClass(sizeClass)) {
        sizeClass.refillLock.Unlock();
        return nullptr;
      }
    }
    sizeClass.refillLock.Unlock();
    block = sizeClass.freeList.Pop();
  }
  return block;
}

// ---- Thread caches -----------------------------------------------------------------------------

BucketHeap::ThreadCache* BucketHeap::ThreadCacheOfCaller() {
  ThreadCaches& caches = threadCaches_;
  ThreadCache* free = nullptr;
  for (ThreadCache& cache : caches.slots) {
    if (cache.owner == this) return &cache;
    if (cache.owner == nullptr && free == nullptr) free = &cache;
  }
  if (free == nullptr) return nullptr;
  free->owner = this;
  if (!caches.exitHookSet) {
    pthread_once(&gThreadCacheKeyOnce, [] { pthread_key_create(&gThreadCacheKey, FlushAtThreadExit); });
    caches.exitHookSet = pthread_setspecific(gThreadCacheKey, &caches) == 0;
  }
  return free;
}

void BucketHeap::FlushAtThreadExit(void* pointer) {
  ThreadCaches* caches = static_cast<ThreadCaches*>(pointer);
  // A later free during the thread's exit may take a slot again and sets the key anew.
  caches->exitHookSet = false;
  for (ThreadCache& cache : caches->slots) {
    if (cache.owner != nullptr) cache.owner->FlushThreadCache(cache);
  }
}

void* BucketHeap::TakeFromShared(SizeClass& sizeClass, uint32_t* taken) {
  // A full batch with one exchange; else single blocks (a partial bin flushed at a thread's end, the
  // tail of a cut page), up to a batch.
  if (void* batch = sizeClass.batches.Pop()) {
    SetNextOf(batch, BatchRestOf(batch));
    *taken = kBatchSize;
    return batch;
  }
  void* head = nullptr;
  uint32_t count = 0;
  while (count < kBatchSize) {
    void* block = sizeClass.freeList.Pop();
    if (block == nullptr) break;
    SetNextOf(block, head);
    head = block;
    ++count;
  }
  *taken = count;
  return head;
}

void* BucketHeap::AllocateRefill(uint32_t index) {
  SizeClass& sizeClass = classes_[index];
  ThreadCache* cache = ThreadCacheOfCaller();
  if (cache == nullptr) {
    void* block = AllocateShared(sizeClass);
    if (block != nullptr) CountLive(sizeClass, 1);
    return block;
  }
  ThreadCache::Bin& bin = cache->bins[index];
  for (;;) {
    if (bin.head == nullptr) {
      uint32_t taken = 0;
      void* chain = TakeFromShared(sizeClass, &taken);
      if (chain != nullptr) {
        CountLive(sizeClass, taken);
        bin.head = chain;
        bin.count = taken;
      }
    }
    if (bin.head != nullptr) {
      void* block = bin.head;
      bin.head = NextOf(block);
      bin.count -= 1;
      return block;
    }
    // Nothing shared: cut a page (one thread per class; the others find its batches).
    if (sizeClass.canGrow.load(std::memory_order_acquire) == 0) return nullptr;
    uint32_t generation = sizeClass.pageCount.load(std::memory_order_acquire);
    if (!sizeClass.batches.IsEmpty() || !sizeClass.freeList.IsEmpty()) continue;
    MutexLock hold(sizeClass.refillLock);
    if (sizeClass.pageCount.load(std::memory_order_acquire) == generation) {
      if (sizeClass.canGrow.load(std::memory_order_acquire) == 0 || !RefillClass(sizeClass)) return nullptr;
    }
  }
}

void BucketHeap::FlushBin(ThreadCache& cache, uint32_t index, uint32_t keep) {
  ThreadCache::Bin& bin = cache.bins[index];
  SizeClass& sizeClass = classes_[index];
  uint32_t moved = 0;
  while (bin.count >= keep + kBatchSize) {
    // The first kBatchSize blocks become one batch.
    void* first = bin.head;
    void* last = first;
    for (uint32_t i = 1; i < kBatchSize; ++i) last = NextOf(last);
    bin.head = NextOf(last);
    bin.count -= kBatchSize;
    SetNextOf(last, nullptr);
    SetBatchRest(first, NextOf(first));
    sizeClass.batches.Push(first);
    moved += kBatchSize;
  }
  if (keep == 0 && bin.head != nullptr) {
    void* last = bin.head;
    while (NextOf(last) != nullptr) last = NextOf(last);
    sizeClass.freeList.PushChain(bin.head, last);
    moved += bin.count;
    bin.head = nullptr;
    bin.count = 0;
  }
  if (moved != 0) sizeClass.liveCount.fetch_sub(moved, std::memory_order_relaxed);
}

void BucketHeap::FlushThreadCache(ThreadCache& cache) {
  if (cache.owner != this) return;
  for (uint32_t i = 0; i < classCount_ && i < kMaxCachedClasses; ++i) FlushBin(cache, i, 0);
  cache.owner = nullptr;
}

void BucketHeap::ThreadCleanup() {
  for (ThreadCache& cache : threadCaches_.slots) FlushThreadCache(cache);
}

void BucketHeap::ReportForeignBlock(const void* pointer, const char* operation) {
  ENGINE_REPORT(kReportDataError, "Bucket heap '%s': %s of %p, which is not a block start of this heap; it is left alone",
                name_, operation, pointer);
}

// ---- Shared paths ------------------------------------------------------------------------------

void* BucketHeap::Reallocate(void* pointer, size_t size, size_t alignment) {
  if (pointer == nullptr) return Allocate(size, alignment);
  if (size == 0) {
    Deallocate(pointer);
    return nullptr;
  }
  int32_t index = ClassOfBlockStart(pointer);
  if (index < 0) {
    ReportForeignBlock(pointer, "reallocation");
    return nullptr;
  }
  uint32_t oldSize = classes_[index].blockSize;
  if (oldSize >= size && alignment <= kMaxAlignment) return pointer;
  void* moved = Allocate(size, alignment);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, pointer, oldSize);
  Deallocate(pointer);
  return moved;
}

void BucketHeap::Deallocate(void* pointer) {
  if (pointer == nullptr) return;
  if (threadCached_ && FreeCached(pointer)) return;
  int32_t index = ClassOfBlockStart(pointer);
  if (index < 0) {
    ReportForeignBlock(pointer, "free");
    return;
  }
  if (threadCached_ && static_cast<uint32_t>(index) < kMaxCachedClasses) {
    if (ThreadCache* cache = ThreadCacheOfCaller()) {
      PushToBin(*cache, static_cast<uint32_t>(index), pointer);
      return;
    }
  }
  SizeClass& sizeClass = classes_[index];
  sizeClass.freeList.Push(pointer);
  sizeClass.liveCount.fetch_sub(1, std::memory_order_relaxed);
}

bool BucketHeap::TryDeallocate(void* pointer) {
  if (!Contains(pointer)) return false;
  Deallocate(pointer);
  return true;
}

// Only block starts belong to the heap: an address inside a block (an object's base that is not
// the first in its class) or in an uncut page is refused, so that it is never linked into a list.
bool BucketHeap::Contains(const void* pointer) { return ClassOfBlockStart(pointer) >= 0; }

size_t BucketHeap::GetBlockSize(const void* pointer) {
  int32_t index = ClassOfBlockStart(pointer);
  return index < 0 ? 0 : classes_[index].blockSize;
}

size_t BucketHeap::GetUsedBytes() {
  size_t used = 0;
  for (uint32_t i = 0; i < classCount_; ++i) {
    used += size_t{classes_[i].liveCount.load(std::memory_order_relaxed)} * classes_[i].blockSize;
  }
  return used;
}

size_t BucketHeap::GetReservedBytes() { return size_t{GetChunkCount()} * chunkSize_; }

size_t BucketHeap::GetPeakUsedBytes() {
  size_t peak = 0;
  for (uint32_t i = 0; i < classCount_; ++i) {
    peak += size_t{classes_[i].peakLiveCount.load(std::memory_order_relaxed)} * classes_[i].blockSize;
  }
  return peak;
}

uint32_t BucketHeap::GetClassBlockSize(uint32_t classIndex) const { return classes_[classIndex].blockSize; }
uint32_t BucketHeap::GetClassStride(uint32_t classIndex) const { return classes_[classIndex].stride; }
uint32_t BucketHeap::GetLiveCount(uint32_t classIndex) const {
  return classes_[classIndex].liveCount.load(std::memory_order_relaxed);
}
uint32_t BucketHeap::GetPeakLiveCount(uint32_t classIndex) const {
  return classes_[classIndex].peakLiveCount.load(std::memory_order_relaxed);
}
uint32_t BucketHeap::GetPageCount(uint32_t classIndex) const {
  return classes_[classIndex].pageCount.load(std::memory_order_acquire);
}
bool BucketHeap::CanGrow(uint32_t classIndex) const {
  return classes_[classIndex].canGrow.load(std::memory_order_acquire) != 0;
}

bool BucketHeap::RefillClass(SizeClass& sizeClass) {
  // Claim a page without a lock; the low bits name the chunk being cut.
  uint32_t cursor = pageCursor_.fetch_add(kPageSize, std::memory_order_acq_rel) + kPageSize;
  uint32_t index = cursor & kChunkIndexMask;
  if (cursor < chunkSize_) {
    CutPage(sizeClass, chunks_[index].pageBase + (cursor & ~kChunkIndexMask) - kPageSize);
    return true;
  }
  // The chunk is used up: add one unless another thread already did.
  MutexLock lock(chunkLock_);
  if ((pageCursor_.load(std::memory_order_acquire) & kChunkIndexMask) == index && !AddChunk()) {
    uint32_t growing = 1;
    sizeClass.canGrow.compare_exchange_strong(growing, 0, std::memory_order_acq_rel);
    return false;
  }
  // The caller pops, finds nothing and refills again, from the new chunk.
  return true;
}

void BucketHeap::CutPage(SizeClass& sizeClass, uintptr_t page) {
  PageHeader* header = reinterpret_cast<PageHeader*>(page);
  header->blockSize = sizeClass.blockSize;
  header->classIndex = static_cast<uint32_t>(&sizeClass - classes_);
  header->strideShift = static_cast<uint32_t>(__builtin_ctz(sizeClass.stride));
  header->lowMask = (1u << header->strideShift) - 1;
  uint32_t odd = sizeClass.stride >> header->strideShift;
  header->oddInverse = OddInverse(odd);
  header->oddLimit = UINT32_MAX / odd;
  header->lastBlock = (kPageSize - kPageHeaderSize - sizeClass.blockSize) / sizeClass.stride * sizeClass.stride;
  header->check = PageCheck(page, sizeClass.blockSize);
  // Link the blocks so that the highest address ends on top: it is handed out first.
  uintptr_t pageEnd = page + kPageSize;
  uintptr_t lowest = page + kPageHeaderSize;
  uintptr_t below = 0;
  uintptr_t block = lowest;
  for (; block + sizeClass.blockSize <= pageEnd; block += sizeClass.stride) {
    LockFreeStack::SetNext(reinterpret_cast<void*>(block), reinterpret_cast<void*>(below));
    below = block;
  }
  void* top = reinterpret_cast<void*>(below);
  if (threadCached_) {
    // Whole batches from the top, linked to each other through their first blocks and pushed with
    // one exchange; the rest goes to the single blocks.
    void* firstBatch = nullptr;
    void* lastBatch = nullptr;
    for (;;) {
      void* last = top;
      uint32_t count = 1;
      while (count < kBatchSize && last != nullptr && NextOf(last) != nullptr) {
        last = NextOf(last);
        ++count;
      }
      if (count < kBatchSize) break;
      void* rest = NextOf(last);
      SetNextOf(last, nullptr);
      SetBatchRest(top, NextOf(top));
      if (lastBatch != nullptr) {
        SetNextOf(lastBatch, top);
      } else {
        firstBatch = top;
      }
      lastBatch = top;
      top = rest;
      if (top == nullptr) break;
    }
    if (firstBatch != nullptr) sizeClass.batches.PushChain(firstBatch, lastBatch);
  }
  if (top != nullptr) sizeClass.freeList.PushChain(top, reinterpret_cast<void*>(lowest));
  // The generation moves only once the blocks are on the lists: a thread that sees the new count
  // finds them when it pops, and one that saw the old count skips its own refill after waiting.
  sizeClass.pageCount.fetch_add(1, std::memory_order_acq_rel);
}

bool BucketHeap::AddChunk() {
  uint32_t count = chunkCount_.load(std::memory_order_acquire);
  if (count >= maxChunks_) return false;
  void* memory = SystemAlignedAllocate(chunkSize_);
  if (memory == nullptr) return false;
  uintptr_t base = reinterpret_cast<uintptr_t>(memory);
  chunks_[count] = Chunk{base, base + chunkSize_, (base + kPageSize - 1) & ~uintptr_t{kPageSize - 1}};
  // Offset kPageSize: the first claim takes the page after the one at pageBase.
  pageCursor_.exchange(count | kPageSize, std::memory_order_acq_rel);
  chunkCount_.fetch_add(1, std::memory_order_release);
  return true;
}

void BucketHeap::DisableGrowth() {
  for (uint32_t i = 0; i < classCount_; ++i) classes_[i].canGrow.store(0, std::memory_order_release);
}
