#include "foundation/memory/bucket_heap.h"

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
  }
}

BucketHeap::~BucketHeap() {
  for (uint32_t i = 0; i < classCount_; ++i) classes_[i].~SizeClass();
  uint32_t count = chunkCount_.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < count; ++i) SystemAlignedFree(reinterpret_cast<void*>(chunks_[i].base), chunkSize_);
  SystemAlignedFree(records_, recordsSize_);
}

void* BucketHeap::Allocate(size_t size, size_t alignment) {
  uint32_t index = GetClassIndex(size);
  // Also refuses everything when the heap has no classes (unusable parameters, no memory).
  if (size > maxBlockSize_ || index >= classCount_ || alignment > kMaxAlignment) return nullptr;
  SizeClass& sizeClass = classes_[index];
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
  uint32_t live = sizeClass.liveCount.fetch_add(1, std::memory_order_relaxed) + 1;
  uint32_t peak = sizeClass.peakLiveCount.load(std::memory_order_relaxed);
  while (live > peak && !sizeClass.peakLiveCount.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  return block;
}

void* BucketHeap::Reallocate(void* pointer, size_t size, size_t alignment) {
  if (pointer == nullptr) return Allocate(size, alignment);
  if (size == 0) {
    Deallocate(pointer);
    return nullptr;
  }
  uint32_t oldSize = ClassOfBlock(pointer).blockSize;
  if (oldSize >= size && alignment <= kMaxAlignment) return pointer;
  void* moved = Allocate(size, alignment);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, pointer, oldSize);
  Deallocate(pointer);
  return moved;
}

void BucketHeap::Deallocate(void* pointer) {
  if (pointer == nullptr) return;
  SizeClass& sizeClass = ClassOfBlock(pointer);
  sizeClass.freeList.Push(pointer);
  sizeClass.liveCount.fetch_sub(1, std::memory_order_relaxed);
}

bool BucketHeap::TryDeallocate(void* pointer) {
  if (!Contains(pointer)) return false;
  Deallocate(pointer);
  return true;
}

bool BucketHeap::Contains(const void* pointer) {
  uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
  uint32_t count = chunkCount_.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < count; ++i) {
    if (address >= chunks_[i].base && address < chunks_[i].end) return true;
  }
  return false;
}

size_t BucketHeap::GetBlockSize(const void* pointer) {
  if (!Contains(pointer)) return 0;
  uintptr_t page = reinterpret_cast<uintptr_t>(pointer) & ~uintptr_t{kPageSize - 1};
  return *reinterpret_cast<const uint32_t*>(page);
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

void BucketHeap::ThreadCleanup() {}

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

BucketHeap::SizeClass& BucketHeap::ClassOfBlock(const void* pointer) const {
  uintptr_t page = reinterpret_cast<uintptr_t>(pointer) & ~uintptr_t{kPageSize - 1};
  uint32_t word = *reinterpret_cast<const uint32_t*>(page);
  return classes_[word == 0 ? 0 : (word - 1) >> granuleShift_];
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
  *reinterpret_cast<uint32_t*>(page) = sizeClass.blockSize;
  // Link the blocks so that the highest address ends on top: it is handed out first.
  uintptr_t pageEnd = page + kPageSize;
  uintptr_t lowest = page + kPageHeaderSize;
  uintptr_t below = 0;
  uintptr_t block = lowest;
  for (; block + sizeClass.blockSize <= pageEnd; block += sizeClass.stride) {
    LockFreeStack::SetNext(reinterpret_cast<void*>(block), reinterpret_cast<void*>(below));
    below = block;
  }
  sizeClass.freeList.PushChain(reinterpret_cast<void*>(below), reinterpret_cast<void*>(lowest));
  // The generation moves only once the blocks are on the list: a thread that sees the new count finds
  // them when it pops, and one that saw the old count skips its own refill after waiting.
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
