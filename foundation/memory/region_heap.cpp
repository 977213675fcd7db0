// RegionHeap. Regions and dedicated blocks come straight from the system allocator and
// so do their records: nothing here goes through the tagged allocator, which this heap may itself be
// serving (the bootstrap heap).
#include "foundation/memory/region_heap.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "foundation/system/platform_services.h"
#include "foundation/reporting/report.h"
#include "foundation/memory/tlsf_pool.h"
#include "platform/os/system_allocator.h"

struct RegionHeap::DedicatedBlock {
  DedicatedBlock* next;
  void* memory;
  void* block;
  size_t total;  // bytes obtained: size + alignment + sizeof(header word) - 1
  size_t size;   // bytes requested
};

namespace {

// The dedicated block's header word (size x 2 | pad flag) sits right below the block.
using HeaderWord = size_t;
constexpr size_t kHeaderBytes = sizeof(HeaderWord);
constexpr uint8_t kPadFill = 0xAA;

// Constant-initialised: usable before any static constructor has run.
constinit std::atomic<uint32_t> gDedicatedRetryDelayMicroseconds{RegionHeap::kDefaultDedicatedRetryDelayMicroseconds};

void SleepMicroseconds(uint64_t microseconds) {
  if (microseconds == 0) return;
  timespec request{static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000) * 1000};
  while (nanosleep(&request, &request) != 0 && errno == EINTR) {
  }
}

inline HeaderWord ReadHeader(const void* block) {
  HeaderWord header;
  std::memcpy(&header, static_cast<const char*>(block) - kHeaderBytes, sizeof header);
  return header;
}

// Callers pass powers of two; anything else (the manager lets 48 through) is raised to the next one.
inline size_t NormaliseAlignment(size_t alignment) {
  if (alignment <= 1) return 1;
  if ((alignment & (alignment - 1)) == 0) return alignment;
  if (alignment > (SIZE_MAX >> 1)) return 0;
  return size_t{1} << (64 - __builtin_clzll(alignment - 1));
}

template <typename T>
T* NewRecord() {
  void* memory = SystemAlignedAllocate(sizeof(T));
  return static_cast<T*>(memory);
}

}  // namespace

// Tests replace the retry delay here; `game` keeps the default.
void RegionHeap::SetDedicatedRetryDelay(uint32_t microseconds) {
  gDedicatedRetryDelayMicroseconds.store(microseconds, std::memory_order_relaxed);
}

uint32_t RegionHeap::GetDedicatedRetryDelay() { return gDedicatedRetryDelayMicroseconds.load(std::memory_order_relaxed); }

size_t RegionHeap::RoundRequest(size_t size, size_t alignment) {
  alignment = NormaliseAlignment(alignment);
  if (alignment == 0) return SIZE_MAX;
  if (size > SIZE_MAX - (alignment - 1)) return SIZE_MAX;
  size_t rounded = (size + alignment - 1) & ~(alignment - 1);
  size_t step = ClassStep(rounded);
  if (rounded > SIZE_MAX - (step - 1)) return SIZE_MAX;
  return (rounded + step - 1) & ~(step - 1);
}

RegionHeap::RegionHeap(size_t regionSize, size_t smallThreshold, bool locked, const char* name)
    : MemoryHeap(name),
      threadCached_(false),
      ownerLists_(false),
      exactLists_(false),
      locked_(locked),
      keepsSpareRegion_(false),
      givingBack_(false),
      // Differs between heaps and addresses, so that no block's contents pass for a list mark by chance.
      listSalt_((reinterpret_cast<uintptr_t>(this) * 0x9E3779B97F4A7C15ull) ^ 0xC2B2AE3D27D4EB4Full),
      frontRegionStart_(0),
      frontRegionBytes_(0),
      frontRegionPool_(nullptr),
      listedBytes_(0),
      listedMask_{},
      smallThreshold_(smallThreshold),
      regionSize_(regionSize),
      smallRegions_{&smallRegions_, &smallRegions_},
      largeRegions_{&largeRegions_, &largeRegions_},
      listed_{},
      dedicatedBlocks_(nullptr),
      spareRegion_(nullptr),
      regionIndex_(nullptr),
      regionIndexCount_(0),
      regionIndexCapacity_(0),
      caches_{},
      cacheCount_(0) {}

void RegionHeap::ReleaseSpareRegion() {
  LockIfLocked();
  if (threadCached_) {
    if (ThreadCache* cache = CacheOfCaller(false)) FlushThreadCache(*cache, 0, true);
  }
  EmptyExactLists();
  if (spareRegion_ != nullptr && spareRegion_->liveBlocks == 0) ReleaseRegion(spareRegion_);
  spareRegion_ = nullptr;
  UnlockIfLocked();
}

RegionHeap::~RegionHeap() {
  lock_.Lock();
  // The calling thread's slot is free again (its blocks go with the regions). Other threads' slots
  // would keep pointing here: a cached heap lives as long as the process.
  if (ThreadCache* cache = threadCached_ ? CacheOfCaller(false) : nullptr) {
    OwnerOfSlot(*cache) = nullptr;
    cache->bytes.store(0, std::memory_order_relaxed);
    cache->blocks.store(0, std::memory_order_relaxed);
    cache->regionCount = 0;
    cache->foreignBlocks = 0;
    cache->foreignBytes = 0;
    for (uint64_t& word : cache->foreignClasses) word = 0;
    for (uint32_t c = 0; c < kExactClassCount; ++c) {
      cache->bins[c].head = nullptr;
      cache->bins[c].count = 0;
    }
  }
  for (RegionLink* list : {&smallRegions_, &largeRegions_}) {
    while (list->next != list) {
      Region* region = reinterpret_cast<Region*>(list->next);
      Unlink(&region->link);
      SystemAlignedFree(region->memory, region->size);
      SystemAlignedFree(region, sizeof(Region));
    }
  }
  // The dedicated blocks go too, so that nothing stays unreachable once the heap is gone.
  while (dedicatedBlocks_ != nullptr) {
    DedicatedBlock* record = dedicatedBlocks_;
    dedicatedBlocks_ = record->next;
    SystemAlignedFree(record->memory, record->total);
    SystemAlignedFree(record, sizeof(DedicatedBlock));
  }
  if (regionIndex_ != nullptr) SystemAlignedFree(regionIndex_, regionIndexCapacity_ * sizeof(Region*));
  regionIndex_ = nullptr;
  regionIndexCount_ = regionIndexCapacity_ = 0;
  lock_.Unlock();
}

void RegionHeap::LinkFront(RegionLink& list, RegionLink* link) {
  link->prev = &list;
  link->next = list.next;
  list.next->prev = link;
  list.next = link;
}

void RegionHeap::Unlink(RegionLink* link) {
  link->prev->next = link->next;
  link->next->prev = link->prev;
  link->prev = link->next = link;
}

bool RegionHeap::LockForQuery() {
  bool take = locked_ || !IsMainThread();
  if (take) lock_.Lock();
  return take;
}

RegionHeap::Region* RegionHeap::FindRegion(const void* pointer) const {
  // The last region starting at or below the address is the only one that can hold it.
  uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
  size_t low = 0;
  size_t high = regionIndexCount_;
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    if (reinterpret_cast<uintptr_t>(regionIndex_[middle]->memory) <= address) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == 0) return nullptr;
  Region* region = regionIndex_[low - 1];
  return address - reinterpret_cast<uintptr_t>(region->memory) < region->size ? region : nullptr;
}

bool RegionHeap::IndexRegion(Region* region) {
  if (regionIndexCount_ == regionIndexCapacity_) {
    size_t capacity = regionIndexCapacity_ == 0 ? 16 : regionIndexCapacity_ * 2;
    void* grown = SystemAlignedReallocate(regionIndex_, capacity * sizeof(Region*), regionIndexCapacity_ * sizeof(Region*));
    if (grown == nullptr) return false;
    regionIndex_ = static_cast<Region**>(grown);
    regionIndexCapacity_ = capacity;
  }
  uintptr_t start = reinterpret_cast<uintptr_t>(region->memory);
  size_t at = regionIndexCount_;
  while (at > 0 && reinterpret_cast<uintptr_t>(regionIndex_[at - 1]->memory) > start) {
    regionIndex_[at] = regionIndex_[at - 1];
    --at;
  }
  regionIndex_[at] = region;
  regionIndexCount_ += 1;
  return true;
}

void RegionHeap::UnindexRegion(Region* region) {
  size_t at = 0;
  while (at < regionIndexCount_ && regionIndex_[at] != region) ++at;
  if (at == regionIndexCount_) return;
  for (; at + 1 < regionIndexCount_; ++at) regionIndex_[at] = regionIndex_[at + 1];
  regionIndexCount_ -= 1;
}

RegionHeap::Region* RegionHeap::FindBlockRegion(const void* pointer) const {
  Region* region = FindRegion(pointer);
  if (region == nullptr || !TlsfIsUsedBlock(region->pool, region->size, pointer)) return nullptr;
  return (exactLists_ || threadCached_) && IsListed(pointer) ? nullptr : region;
}

// ---- Exact-size lists --------------------------------------------------------------------------

void* RegionHeap::TakeListed(size_t rounded) {
  uint32_t first = ExactClassOf(rounded);
  // Below 1 KiB the classes are closer than a pool block's slack: a block may sit a few classes up.
  uint32_t last = rounded < 1024 ? first + 3 : first;
  if (last >= kExactClassCount) last = kExactClassCount - 1;
  for (uint32_t word = first / 64; word <= last / 64; ++word) {
    uint64_t bits = listedMask_[word];
    if (word == first / 64) bits &= ~uint64_t{0} << (first % 64);
    if (word == last / 64) bits &= ~uint64_t{0} >> (63 - last % 64);
    if (bits != 0) return PopListed(word * 64 + static_cast<uint32_t>(__builtin_ctzll(bits)));
  }
  return nullptr;
}

bool RegionHeap::GiveBackWaitingBlocks() {
  bool any = listedBytes_ != 0;
  // A region they empty stays (as the spare) for the request that asked.
  givingBack_ = true;
  if (threadCached_) {
    ThreadCache* cache = CacheOfCaller(false);
    if (cache != nullptr && (cache->blocks.load(std::memory_order_relaxed) != 0 || cache->regionCount != 0)) {
      FlushThreadCache(*cache, 0, true);
      any = true;
    }
  }
  // From the last: a region the give-back empties leaves the index.
  for (size_t i = regionIndexCount_; i-- > 0;) {
    Region* region = regionIndex_[i];
    if (region->remoteHead.load(std::memory_order_relaxed) != nullptr) {
      GiveBackRemoteBlocks(region);
      any = true;
    }
  }
  EmptyExactLists();
  givingBack_ = false;
  return any;
}

void RegionHeap::EmptyExactLists() {
  if (listedBytes_ == 0) return;
  void* refused = nullptr;
  uint32_t refusedCount = 0;
  for (uint32_t c = 0; c < kExactClassCount; ++c) {
    void* block = listed_[c].head;
    while (block != nullptr) {
      void* next;
      std::memcpy(&next, block, sizeof next);
      // The mark goes first: the pool may merge the block into a neighbour's body, where a stale mark
      // would make a later block at this address pass for listed.
      uintptr_t cleared = 0;
      std::memcpy(static_cast<char*>(block) + sizeof(void*), &cleared, sizeof cleared);
      // The front free path looked at the block's own header only; its neighbours are checked here,
      // before the pool merges with them. A refused address was never a block: the counters its
      // listing took it off go back as they were, and the pool does not see it.
      Region* region = FindRegion(block);
      if (region != nullptr && TlsfIsUsedBlock(region->pool, region->size, block)) {
        FreeInRegion(region, block);
      } else {
        AddSerialised(usedBytes_, TlsfBlockSize(block));
        AddSerialised(blockCount_, 1);
        if (refusedCount++ == 0) refused = block;
      }
      block = next;
    }
    listed_[c].head = nullptr;
    listed_[c].count = 0;
  }
  for (uint64_t& word : listedMask_) word = 0;
  listedBytes_ = 0;
  if (refusedCount != 0) {
    ENGINE_REPORT(kReportDataError, "%s: %u freed addresses (the first %p) were not live blocks of this heap", name_,
                  refusedCount, refused);
  }
}

void RegionHeap::FreeInRegion(Region* region, void* pointer) {
  region->liveBlocks -= 1;
  TlsfFree(region->pool, pointer);
  if (region->liveBlocks == 0 && region->holds == 0) RegionEmptied(region);
}

void RegionHeap::RegionEmptied(Region* region) {
  // One emptied region may wait for the next upkeep, so that a heap that keeps emptying and
  // refilling its region does not go to the system every time.
  if ((keepsSpareRegion_ || givingBack_) && spareRegion_ == nullptr) {
    spareRegion_ = region;
  } else if (region != spareRegion_) {
    ReleaseRegion(region);
  }
}

RegionHeap::DedicatedBlock* RegionHeap::FindDedicated(const void* pointer) const {
  for (DedicatedBlock* record = dedicatedBlocks_; record != nullptr; record = record->next) {
    if (record->block == pointer) return record;
  }
  return nullptr;
}

size_t RegionHeap::CountRegions(const RegionLink& list) {
  size_t count = 0;
  for (const RegionLink* link = list.next; link != &list; link = link->next) ++count;
  return count;
}

RegionHeap::Region* RegionHeap::CreateRegion(RegionLink& list, size_t size) {
  // Halve the region while the system refuses it and it stays above twice the request; a range too
  // small to hold a pool is not asked for (the request then takes the dedicated path).
  for (size_t bytes = regionSize_; bytes > 2 * size && bytes >= kTlsfMinimumMemory; bytes /= 2) {
    void* memory = SystemAlignedAllocate(bytes);
    if (memory == nullptr) continue;
    void* record = SystemAlignedAllocate(sizeof(Region));
    Region* region = record != nullptr ? new (record) Region{} : nullptr;
    TlsfPool pool = region != nullptr ? TlsfCreatePool(memory, bytes) : nullptr;
    if (pool == nullptr) {
      SystemAlignedFree(region, sizeof(Region));
      SystemAlignedFree(memory, bytes);
      return nullptr;
    }
    AddSerialised(reservedBytes_, bytes);
    region->pool = pool;
    region->memory = static_cast<char*>(memory);
    region->size = bytes;
    region->liveBlocks = 0;
    region->holds = 0;
    region->list = &list;
    MutexLock listLock(lock_);
    if (!IndexRegion(region)) {
      SystemAlignedFree(region, sizeof(Region));
      SystemAlignedFree(memory, bytes);
      SubtractSerialised(reservedBytes_, bytes);
      return nullptr;
    }
    LinkFront(list, &region->link);
    return region;
  }
  return nullptr;
}

void RegionHeap::ReleaseRegion(Region* region) {
  if (reinterpret_cast<uintptr_t>(region->memory) == frontRegionStart_) {
    frontRegionStart_ = 0;
    frontRegionBytes_ = 0;
    frontRegionPool_ = nullptr;
  }
  {
    MutexLock listLock(lock_);
    Unlink(&region->link);
    UnindexRegion(region);
  }
  SystemAlignedFree(region->memory, region->size);
  SubtractSerialised(reservedBytes_, region->size);
  SystemAlignedFree(region, sizeof(Region));
}

// Inlined into the allocation paths: most requests end at the front region's pool.
[[gnu::always_inline]] inline void* RegionHeap::AllocateInPools(RegionLink& list, size_t size, size_t alignment,
                                                                size_t rounded) {
  Region* front = list.next != &list ? reinterpret_cast<Region*>(list.next) : nullptr;
  void* block = nullptr;
  if (rounded <= kTlsfBlockSizeMax && size < regionSize_ && front != nullptr) {
    block = TlsfAllocateAligned(front->pool, alignment, rounded);
  }
  return block != nullptr ? NoteServed(front, block) : AllocateInOtherPools(list, size, alignment, rounded, front);
}

void* RegionHeap::AllocateInOtherPools(RegionLink& list, size_t size, size_t alignment, size_t rounded, Region* front) {
  if (rounded > kTlsfBlockSizeMax || size >= regionSize_ / 4) return nullptr;
  void* block = nullptr;
  // Older regions, from the last to the first; the front one was just asked.
  RegionLink* asked = front != nullptr ? &front->link : &list;
  for (RegionLink* link = list.prev; link != &list && link != asked; link = link->prev) {
    Region* region = reinterpret_cast<Region*>(link);
    block = TlsfAllocateAligned(region->pool, alignment, rounded);
    if (block != nullptr) {
      MutexLock listLock(lock_);
      Unlink(link);
      LinkFront(list, link);
      break;
    }
  }
  if (block == nullptr) {
    Region* region = CreateRegion(list, size);
    if (region != nullptr) {
      block = TlsfAllocateAligned(region->pool, alignment, rounded);
      // A region granted too small for the request must not linger empty.
      if (block == nullptr) ReleaseRegion(region);
    }
  }
  return block != nullptr ? NoteServed(reinterpret_cast<Region*>(list.next), block) : nullptr;
}

void* RegionHeap::AllocateDedicated(size_t size, size_t alignment) {
  if (size > SIZE_MAX - alignment - (kHeaderBytes - 1)) return nullptr;
  size_t total = size + alignment + (kHeaderBytes - 1);
  void* memory = nullptr;
  DedicatedBlock* record = nullptr;
  for (int attempt = 1;; ++attempt) {
    memory = SystemAlignedAllocate(total);
    if (memory != nullptr) {
      record = NewRecord<DedicatedBlock>();
      if (record != nullptr) break;
      SystemAlignedFree(memory, total);
      memory = nullptr;
    }
    if (attempt >= kDedicatedAttempts) {
      LogFormatted("%s: could not obtain %zu bytes from the system; giving up\n", name_, size);
      return nullptr;
    }
    LogFormatted("%s: system allocation of %zu bytes failed (attempt %d); retrying\n", name_, size, attempt);
    SleepMicroseconds(static_cast<uint64_t>(attempt) * GetDedicatedRetryDelay());
  }

  // Layout: pad bytes (0xAA, the last word holding pad), the header word, then the aligned block.
  uintptr_t address = reinterpret_cast<uintptr_t>(memory);
  size_t pad = (alignment - 1) - ((address + kHeaderBytes - 1) & (alignment - 1));
  char* bytes = static_cast<char*>(memory);
  std::memset(bytes, kPadFill, pad);
  if (pad >= kHeaderBytes) {
    HeaderWord padWord = pad;
    std::memcpy(bytes + pad - kHeaderBytes, &padWord, sizeof padWord);
  }
  HeaderWord header = size * 2 | (pad != 0 ? 1 : 0);
  std::memcpy(bytes + pad, &header, sizeof header);
  void* block = bytes + pad + kHeaderBytes;

  record->memory = memory;
  record->block = block;
  record->total = total;
  record->size = size;
  AddSerialised(reservedBytes_, size);
  {
    MutexLock listLock(lock_);
    record->next = dedicatedBlocks_;
    dedicatedBlocks_ = record;
  }
  AddSerialised(overheadBytes_, total - size);
  AddUsedSerialised(size);
  return block;
}

void* RegionHeap::Allocate(size_t size, size_t alignment) {
  alignment = NormaliseAlignment(alignment);
  if (size == 0) size = 1;
  size_t rounded = RoundRequest(size, alignment);
  if (threadCached_ && alignment <= 16 && InCachedRange(rounded)) {
    if (ThreadCache* cache = CacheOfCaller(false)) {
      if (void* block = TakeCached(*cache, rounded)) return block;
    }
  }
  LockIfLocked();
  // The header word keeps size x 2: a size with its top bit set cannot be recorded either.
  if (rounded == SIZE_MAX || size > SIZE_MAX / 2 || alignment == 0) {
    ENGINE_REPORT(kReportDataError, "%s: request of %zu bytes (alignment %zu) is too large to round", name_, size,
                  alignment);
    UnlockIfLocked();
    return nullptr;
  }
  void* block = nullptr;
  if (exactLists_ && alignment <= 16 && rounded >= kExactListMinimum && rounded <= kExactListMaximum) {
    block = TakeListed(rounded);
    // A thread that finds its size on the lists takes a few more into its bins: one lock per batch.
    ThreadCache* cache = block != nullptr && threadCached_ ? CacheOfCaller(true) : nullptr;
    if (cache != nullptr && HoldRegion(*cache, FindRegion(block))) {
      for (uint32_t k = 1; k < kThreadCacheRefill; ++k) {
        void* extra = TakeListed(rounded);
        if (extra == nullptr) break;
        // Binned blocks stay in the counters (the statistics take the bins out).
        AddSerialised(blockCount_, 1);
        if (HoldRegion(*cache, FindRegion(extra))) {
          PushToBin(*cache, extra, TlsfBlockSize(extra));
        } else {
          // Back on its list, as freed.
          if (!PutListed(extra)) {
            SubtractSerialised(usedBytes_, TlsfBlockSize(extra));
            SubtractSerialised(blockCount_, 1);
            FreeInRegion(FindRegion(extra), extra);
          }
          break;
        }
      }
    }
  }
  RegionLink& list = rounded < smallThreshold_ ? smallRegions_ : largeRegions_;
  if (block == nullptr) {
    bool own = false;
    if (threadCached_ && alignment <= 16 && InCachedRange(rounded) && size < regionSize_ / 4) {
      if (ThreadCache* cache = CacheOfCaller(true)) block = AllocateInOwnRegion(*cache, list, size, rounded);
      own = block != nullptr;
    }
    if (block == nullptr) block = AllocateInPools(list, size, alignment, rounded);
    // Blocks waiting on the lists and in the caller's bins are free room too: before the system is
    // asked for a dedicated block, and before the request fails, they go back to the pools.
    if (block == nullptr && GiveBackWaitingBlocks()) {
      block = AllocateInPools(list, size, alignment, rounded);
      // A region emptied by the give-back waited for this request only.
      if (!keepsSpareRegion_ && spareRegion_ != nullptr && spareRegion_->liveBlocks == 0 && spareRegion_->holds == 0) {
        ReleaseRegion(spareRegion_);
        spareRegion_ = nullptr;
      }
    }
    // The thread holds on to the region it was served from, so that it can free there without the lock.
    if (block != nullptr && !own && threadCached_ && InCachedRange(rounded)) {
      if (ThreadCache* cache = CacheOfCaller(true)) HoldRegion(*cache, reinterpret_cast<Region*>(list.next));
    }
  }
  if (block == nullptr) block = AllocateDedicated(size, alignment);
  if (block != nullptr) AddSerialised(blockCount_, 1);
  UnlockIfLocked();
  return block;
}

bool RegionHeap::TryDeallocate(void* pointer) {
  if (pointer == nullptr) return false;
  if (threadCached_) {
    ThreadCache* cache = CacheOfCaller(false);
    if (cache != nullptr && PutCachedUnlocked(*cache, pointer)) return true;
  }
  LockIfLocked();
  bool found = true;
  // Only the start of a used block counts: a second free, or an address inside a block, must not
  // reach the counters (a region whose live count fell to zero early would go back to the system
  // under its live blocks).
  if (Region* region = FindBlockRegion(pointer)) {
    if (!(threadCached_ && PutCachedLocked(region, pointer)) && !(exactLists_ && PutListed(pointer))) {
      SubtractSerialised(usedBytes_, TlsfBlockSize(pointer));
      SubtractSerialised(blockCount_, 1);
      FreeInRegion(region, pointer);
    }
  } else {
    DedicatedBlock* record = nullptr;
    {
      MutexLock listLock(lock_);
      DedicatedBlock** link = &dedicatedBlocks_;
      while (*link != nullptr && (*link)->block != pointer) link = &(*link)->next;
      record = *link;
      if (record != nullptr) *link = record->next;
    }
    if (record != nullptr) {
      SubtractSerialised(usedBytes_, record->size);
      SubtractSerialised(blockCount_, 1);
      SubtractSerialised(overheadBytes_, record->total - record->size);
      SubtractSerialised(reservedBytes_, record->size);
      SystemAlignedFree(record->memory, record->total);
      SystemAlignedFree(record, sizeof(DedicatedBlock));
    } else {
      found = false;
    }
  }
  UnlockIfLocked();
  return found;
}

void RegionHeap::Deallocate(void* pointer) {
  if (pointer == nullptr) return;
  if (!TryDeallocate(pointer)) {
    ENGINE_REPORT(kReportDataError, "%s: freeing %p, which is not a live block of this heap", name_, pointer);
  }
}

void* RegionHeap::Reallocate(void* pointer, size_t size, size_t alignment) {
  if (pointer == nullptr) return Allocate(size, alignment);
  if (size == 0) {
    Deallocate(pointer);
    return nullptr;
  }
  alignment = NormaliseAlignment(alignment);
  if (alignment == 0) return nullptr;
  LockIfLocked();
  size_t oldSize = 0;
  if (Region* region = FindBlockRegion(pointer)) {
    oldSize = TlsfBlockSize(pointer);
    void* result = TlsfReallocateAligned(region->pool, pointer, alignment, size);
    if (result != nullptr) {
      size_t newSize = TlsfBlockSize(result);
      if (newSize >= oldSize) {
        AddUsedSerialised(newSize - oldSize);
      } else {
        SubtractSerialised(usedBytes_, oldSize - newSize);
      }
      UnlockIfLocked();
      return result;
    }
  } else if (FindDedicated(pointer) != nullptr) {
    oldSize = ReadHeader(pointer) >> 1;
  } else {
    ENGINE_REPORT(kReportDataError, "%s: reallocating %p, which is not a live block of this heap", name_, pointer);
    UnlockIfLocked();
    return nullptr;
  }
  // No room in that pool, or a dedicated block: move it (the lock is re-entrant).
  void* moved = Allocate(size, alignment);
  if (moved != nullptr) {
    std::memcpy(moved, pointer, size < oldSize ? size : oldSize);
    Deallocate(pointer);
  }
  UnlockIfLocked();
  return moved;
}

bool RegionHeap::Contains(const void* pointer) {
  if (pointer == nullptr) return false;
  bool held = LockForQuery();
  // The main thread changes an unlocked heap's pools without the lock, so another thread may only
  // ask which region holds the address; the main thread checks the block when it frees it.
  bool poolsReadable = locked_ || !held;
  Region* region = poolsReadable ? FindBlockRegion(pointer) : FindRegion(pointer);
  bool found = region != nullptr || FindDedicated(pointer) != nullptr;
  if (held) lock_.Unlock();
  return found;
}

size_t RegionHeap::GetBlockSize(const void* pointer) {
  if (pointer == nullptr) return 0;
  bool held = LockForQuery();
  size_t size = 0;
  bool poolsReadable = locked_ || !held;
  if ((poolsReadable ? FindBlockRegion(pointer) : FindRegion(pointer)) != nullptr) {
    size = TlsfBlockSize(pointer);
  } else if (FindDedicated(pointer) != nullptr) {
    size = ReadHeader(pointer) >> 1;
  }
  if (held) lock_.Unlock();
  return size;
}

bool RegionHeap::CheckIntegrity() {
  MutexLock hold(lock_);
  bool sound = true;
  for (const RegionLink* list : {&smallRegions_, &largeRegions_}) {
    for (RegionLink* link = list->next; link != list; link = link->next) {
      if (!TlsfCheckIntegrity(reinterpret_cast<Region*>(link)->pool)) sound = false;
    }
  }
  for (const RegionLink* list : {&smallRegions_, &largeRegions_}) {
    for (RegionLink* link = list->next; link != list; link = link->next) {
      if (!TlsfWalkPool(reinterpret_cast<Region*>(link)->pool, nullptr, nullptr)) sound = false;
    }
  }
  return sound;
}

size_t RegionHeap::GetSmallRegionCount() {
  MutexLock hold(lock_);
  return CountRegions(smallRegions_);
}

size_t RegionHeap::GetLargeRegionCount() {
  MutexLock hold(lock_);
  return CountRegions(largeRegions_);
}

size_t RegionHeap::GetDedicatedBlockCount() {
  MutexLock hold(lock_);
  size_t count = 0;
  for (DedicatedBlock* record = dedicatedBlocks_; record != nullptr; record = record->next) ++count;
  return count;
}

void* RegionHeap::AllocateFromFrontSlowly(size_t size) {
  size_t rounded = RoundRequest(size == 0 ? 1 : size, 16);
  if (!InCachedRange(rounded)) return nullptr;
  if (threadCached_) {
    ThreadCache* cache = CacheOfCaller(false);
    return cache != nullptr ? TakeCached(*cache, rounded) : nullptr;
  }
  if (!exactLists_ || locked_) return nullptr;
  void* block = TakeListed(rounded);
  if (block != nullptr) AddSerialised(blockCount_, 1);
  return block;
}

bool RegionHeap::RememberRegionOf(const void* pointer) {
  Region* region = FindRegion(pointer);
  if (region == nullptr) return false;
  frontRegionStart_ = reinterpret_cast<uintptr_t>(region->memory);
  frontRegionBytes_ = region->size;
  frontRegionPool_ = region->pool;
  return true;
}

// ---- Thread caches -----------------------------------------------------------------------------

namespace {
pthread_key_t gThreadCacheKey;
pthread_once_t gThreadCacheKeyOnce = PTHREAD_ONCE_INIT;
}  // namespace

RegionHeap::ThreadCache* RegionHeap::CacheOfCaller(bool claim) {
  ThreadCaches& caches = threadCaches_;
  ThreadCache* free = nullptr;
  for (int i = 0; i < kThreadCacheSlots; ++i) {
    if (caches.owners[i] == this) return &caches.slots[i];
    if (caches.owners[i] == nullptr && free == nullptr) free = &caches.slots[i];
  }
  // Claimed under the lock, which guards the list of caches.
  if (!claim || free == nullptr || cacheCount_ == kMaxCachedThreads) return nullptr;
  OwnerOfSlot(*free) = this;
  caches_[cacheCount_++] = free;
  if (!caches.exitHookSet) {
    pthread_once(&gThreadCacheKeyOnce, [] { pthread_key_create(&gThreadCacheKey, FlushAtThreadExit); });
    caches.exitHookSet = pthread_setspecific(gThreadCacheKey, &caches) == 0;
  }
  return free;
}

void RegionHeap::FlushAtThreadExit(void* pointer) {
  ThreadCaches* caches = static_cast<ThreadCaches*>(pointer);
  // A later free during the thread's exit may take a slot again and sets the key anew.
  caches->exitHookSet = false;
  for (RegionHeap* owner : caches->owners) {
    if (owner != nullptr) owner->ThreadCleanup();
  }
}

void RegionHeap::ThreadCleanup() {
  if (!threadCached_) return;
  ThreadCache* cache = CacheOfCaller(false);
  if (cache == nullptr) return;
  LockIfLocked();
  FlushThreadCache(*cache, 0, true);
  OwnerOfSlot(*cache) = nullptr;
  for (uint32_t i = 0; i < cacheCount_; ++i) {
    if (caches_[i] == cache) caches_[i] = caches_[--cacheCount_];
  }
  UnlockIfLocked();
}

size_t RegionHeap::GetUsedBytes() {
  if (!threadCached_) return MemoryHeap::GetUsedBytes();
  MutexLock hold(lock_);
  size_t binned = 0;
  for (uint32_t i = 0; i < cacheCount_; ++i) binned += caches_[i]->bytes.load(std::memory_order_relaxed);
  size_t remoteBytes = 0;
  size_t remoteBlocks = 0;
  SumRemoteBlocks(&remoteBytes, &remoteBlocks);
  binned += remoteBytes;
  size_t used = usedBytes_.load(std::memory_order_relaxed);
  return used > binned ? used - binned : 0;
}

size_t RegionHeap::GetBlockCount() const {
  if (!threadCached_) return MemoryHeap::GetBlockCount();
  // The statistics read under the lock that guards the list of caches; the heap does not change.
  Mutex& lock = const_cast<Mutex&>(lock_);
  MutexLock hold(lock);
  size_t binned = 0;
  for (uint32_t i = 0; i < cacheCount_; ++i) binned += caches_[i]->blocks.load(std::memory_order_relaxed);
  size_t remoteBytes = 0;
  size_t remoteBlocks = 0;
  SumRemoteBlocks(&remoteBytes, &remoteBlocks);
  binned += remoteBlocks;
  size_t count = blockCount_.load(std::memory_order_relaxed);
  return count > binned ? count - binned : 0;
}

void* RegionHeap::TakeCached(ThreadCache& cache, size_t rounded) {
  uint32_t first = ExactClassOf(rounded);
  // A block up to a quarter of an octave larger serves too: a thread asking for sizes that vary finds
  // one more often, at the price of a little room.
  uint32_t last = first + kThreadCacheClassWindow;
  if (last >= kExactClassCount) last = kExactClassCount - 1;
  for (int pass = 0; pass < 2; ++pass) {
    if (void* block = TakeFromBins(cache, first, last)) return block;
    // The blocks other threads gave back to this one's regions, before the lock.
    if (pass == 0 && !TakeRemoteBlocks(cache)) break;
  }
  return nullptr;
}

void* RegionHeap::TakeFromBins(ThreadCache& cache, uint32_t first, uint32_t last) {
  for (uint32_t c = first; c <= last; ++c) {
    if (void* block = cache.bins[c].head) return PopFromBin(cache, c, block);
  }
  return nullptr;
}


bool RegionHeap::PutCachedLocked(Region* region, void* pointer) {
  size_t size = TlsfBlockSize(pointer);
  if (size < kExactListMinimum || size > kExactListMaximum || reinterpret_cast<uintptr_t>(pointer) % 16 != 0) {
    return false;
  }
  ThreadCache* cache = CacheOfCaller(true);
  if (cache == nullptr || !HoldRegion(*cache, region)) return false;
  void* owner = region->owner.load(std::memory_order_relaxed);
  PushToBin(*cache, pointer, size);
  if (owner != nullptr && owner != cache) NoteForeignBlock(*cache, size);
  return true;
}

size_t RegionHeap::BinnedSize(const void* block) {
  size_t size;
  std::memcpy(&size, static_cast<const char*>(block) + 2 * sizeof(void*), sizeof size);
  return size;
}



void RegionHeap::BinsOverflowed(ThreadCache& cache, uint32_t classIndex) {
  SpillForeignBlocks(cache);
  bool overBudget = cache.bytes.load(std::memory_order_relaxed) > kThreadCacheBudget;
  if (!overBudget && cache.bins[classIndex].count <= kThreadCacheBinLength) return;
  // The lock is re-entrant: a locked free may be the caller.
  LockIfLocked();
  FlushThreadCache(cache, classIndex, overBudget);
  UnlockIfLocked();
}

bool RegionHeap::HoldRegion(ThreadCache& cache, Region* region) {
  if (region == nullptr) return false;
  for (uint32_t i = 0; i < cache.regionCount; ++i) {
    if (cache.regions[i].region == region) return true;
  }
  if (cache.regionCount == kThreadCacheRegions) return false;
  region->holds += 1;
  uintptr_t start = reinterpret_cast<uintptr_t>(region->memory);
  cache.regions[cache.regionCount++] = {start, start + region->size, region->pool, false, region};
  return true;
}

void RegionHeap::FlushThreadCache(ThreadCache& cache, uint32_t classIndex, bool all) {
  uint32_t first = all ? 0 : classIndex;
  uint32_t last = all ? kExactClassCount - 1 : classIndex;
  void* refused = nullptr;
  uint32_t refusedCount = 0;
  for (uint32_t c = first; c <= last; ++c) {
    // A partial flush keeps half the bin, so that a thread going to and fro around one size keeps
    // finding blocks.
    uint32_t keep = all ? 0 : cache.bins[c].count / 2;
    void* block = cache.bins[c].head;
    for (uint32_t k = 0; k < keep; ++k) std::memcpy(&block, block, sizeof block);
    void* rest = block;
    if (keep == 0) {
      cache.bins[c].head = nullptr;
    } else {
      // Cut the chain after the kept blocks.
      void* tail = cache.bins[c].head;
      for (uint32_t k = 1; k < keep; ++k) std::memcpy(&tail, tail, sizeof tail);
      void* none = nullptr;
      std::memcpy(tail, &none, sizeof none);
    }
    while (rest != nullptr) {
      void* next;
      std::memcpy(&next, rest, sizeof next);
      uintptr_t cleared = 0;
      std::memcpy(static_cast<char*>(rest) + sizeof(void*), &cleared, sizeof cleared);
      cache.bytes.store(cache.bytes.load(std::memory_order_relaxed) - BinnedSize(rest), std::memory_order_relaxed);
      cache.bins[c].count -= 1;
      cache.blocks.store(cache.blocks.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
      Region* region = FindRegion(rest);
      if (region != nullptr && TlsfIsUsedBlock(region->pool, region->size, rest)) {
        // The exact-size lists pass the blocks on to the threads that ask for their sizes.
        if (!(exactLists_ && PutListed(rest))) {
          SubtractSerialised(usedBytes_, TlsfBlockSize(rest));
          SubtractSerialised(blockCount_, 1);
          FreeInRegion(region, rest);
        }
      } else if (refusedCount++ == 0) {
        // Taken without the lock's checks: an address inside a block, not its start.
        refused = rest;
      }
      rest = next;
    }
  }
  if (all) {
    cache.bytes.store(0, std::memory_order_relaxed);
    cache.foreignBlocks = 0;
    cache.foreignBytes = 0;
    for (uint64_t& word : cache.foreignClasses) word = 0;
    for (uint32_t i = 0; i < cache.regionCount; ++i) {
      Region* region = cache.regions[i].region;
      if (cache.regions[i].owned) {
        // Pushes that come after this see no owner and give their blocks back themselves.
        region->owner.store(nullptr, std::memory_order_seq_cst);
        GiveBackRemoteBlocks(region);
      }
      region->holds -= 1;
      if (region->holds == 0 && region->liveBlocks == 0) RegionEmptied(region);
    }
    cache.regionCount = 0;
  }
  if (refusedCount != 0) {
    ENGINE_REPORT(kReportDataError, "%s: %u freed addresses (the first %p) were not live blocks of this heap", name_,
                  refusedCount, refused);
  }
}

// ---- Own regions and the blocks other threads give back ---------------------------------------

bool RegionHeap::OwnRegion(ThreadCache& cache, Region* region) {
  if (region->owner.load(std::memory_order_relaxed) != nullptr || !HoldRegion(cache, region)) return false;
  for (uint32_t i = 0; i < cache.regionCount; ++i) {
    if (cache.regions[i].region == region) cache.regions[i].owned = true;
  }
  region->owner.store(&cache, std::memory_order_seq_cst);
  return true;
}

void* RegionHeap::AllocateInOwnRegion(ThreadCache& cache, RegionLink& list, size_t size, size_t rounded) {
  // The newest own region first: the older ones fill up from blocks given back.
  for (uint32_t i = cache.regionCount; i-- > 0;) {
    const ThreadCache::HeldRegion& held = cache.regions[i];
    if (!held.owned || held.region->list != &list) continue;
    if (void* block = TlsfAllocateAligned(held.pool, 16, rounded)) return NoteServed(held.region, block);
  }
  if (cache.regionCount == kThreadCacheRegions) return nullptr;
  for (RegionLink* link = list.next; link != &list; link = link->next) {
    Region* region = reinterpret_cast<Region*>(link);
    if (region->owner.load(std::memory_order_relaxed) != nullptr) continue;
    void* block = TlsfAllocateAligned(region->pool, 16, rounded);
    if (block == nullptr) continue;
    OwnRegion(cache, region);
    return NoteServed(region, block);
  }
  Region* region = CreateRegion(list, size);
  if (region == nullptr) return nullptr;
  void* block = TlsfAllocateAligned(region->pool, 16, rounded);
  if (block == nullptr) {
    ReleaseRegion(region);
    return nullptr;
  }
  OwnRegion(cache, region);
  return NoteServed(region, block);
}

void RegionHeap::NoteForeignBlock(ThreadCache& cache, size_t size) {
  cache.foreignBlocks += 1;
  cache.foreignBytes += size;
  uint32_t c = ExactClassOf(size);
  cache.foreignClasses[c / 64] |= uint64_t{1} << (c % 64);
  if (cache.foreignBytes > kThreadCacheSpill) SpillForeignBlocks(cache);
}

void RegionHeap::SpillForeignBlocks(ThreadCache& cache) {
  if (cache.foreignBlocks == 0) return;
  cache.foreignBlocks = 0;
  cache.foreignBytes = 0;
  // One chain per held region, pushed at once.
  struct Chain {
    void* head;
    void* tail;
    size_t bytes;
    size_t blocks;
  } chains[kThreadCacheRegions] = {};
  void* foreign[kThreadCacheRegions];
  for (uint32_t i = 0; i < cache.regionCount; ++i) {
    void* owner = cache.regions[i].owned ? nullptr : cache.regions[i].region->owner.load(std::memory_order_relaxed);
    foreign[i] = owner != &cache ? owner : nullptr;
  }
  size_t spilledBytes = 0;
  size_t spilledBlocks = 0;
  // Only the bins that foreign blocks went into since the last spill: the others' heads stay unread.
  uint64_t classes[kExactClassWords];
  std::memcpy(classes, cache.foreignClasses, sizeof classes);
  for (uint64_t& word : cache.foreignClasses) word = 0;
  for (uint32_t word = 0; word < kExactClassWords; ++word) {
    for (uint64_t bits = classes[word]; bits != 0; bits &= bits - 1) {
      const uint32_t c = word * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
      void* kept = nullptr;  // the last block that stays in the bin
      void* block = cache.bins[c].head;
      while (block != nullptr) {
        void* next;
        std::memcpy(&next, block, sizeof next);
        uintptr_t address = reinterpret_cast<uintptr_t>(block);
        uint32_t i = 0;
        while (i < cache.regionCount && address - cache.regions[i].start >= cache.regions[i].end - cache.regions[i].start) ++i;
        if (i == cache.regionCount || foreign[i] == nullptr) {
          kept = block;
          block = next;
          continue;
        }
        // Off the bin, onto the region's chain; the mark stays, so that a second free is still refused.
        if (kept == nullptr) {
          cache.bins[c].head = next;
        } else {
          std::memcpy(kept, &next, sizeof next);
        }
        size_t size = BinnedSize(block);
        Chain& chain = chains[i];
        std::memcpy(block, &chain.head, sizeof chain.head);
        if (chain.head == nullptr) chain.tail = block;
        chain.head = block;
        chain.bytes += size;
        chain.blocks += 1;
        cache.bins[c].count -= 1;
        spilledBytes += size;
        spilledBlocks += 1;
        block = next;
      }
    }
  }
  if (spilledBlocks == 0) return;
  cache.blocks.store(cache.blocks.load(std::memory_order_relaxed) - spilledBlocks, std::memory_order_relaxed);
  cache.bytes.store(cache.bytes.load(std::memory_order_relaxed) - spilledBytes, std::memory_order_relaxed);
  for (uint32_t i = 0; i < cache.regionCount; ++i) {
    if (chains[i].head != nullptr) {
      PushRemote(cache.regions[i].region, chains[i].head, chains[i].tail, chains[i].bytes, chains[i].blocks);
    }
  }
}

void RegionHeap::PushRemote(Region* region, void* head, void* tail, size_t bytes, size_t blocks) {
  // Counted before the push, so that the owner never takes out more than came in.
  region->remoteBytes.fetch_add(bytes, std::memory_order_relaxed);
  region->remoteBlocks.fetch_add(blocks, std::memory_order_relaxed);
  void* old = region->remoteHead.load(std::memory_order_relaxed);
  do {
    std::memcpy(tail, &old, sizeof old);
  } while (!region->remoteHead.compare_exchange_weak(old, head, std::memory_order_seq_cst, std::memory_order_relaxed));
  // The owner let go meanwhile: nobody takes the list any more but this thread, which still holds the
  // region (so it stays).
  if (region->owner.load(std::memory_order_seq_cst) == nullptr) {
    LockIfLocked();
    GiveBackRemoteBlocks(region);
    UnlockIfLocked();
  }
}

bool RegionHeap::TakeRemoteBlocks(ThreadCache& cache) {
  bool any = false;
  bool overflowed = false;
  for (uint32_t i = 0; i < cache.regionCount; ++i) {
    const ThreadCache::HeldRegion& held = cache.regions[i];
    if (!held.owned || held.region->remoteHead.load(std::memory_order_relaxed) == nullptr) continue;
    void* block = held.region->remoteHead.exchange(nullptr, std::memory_order_acquire);
    size_t bytes = 0;
    size_t blocks = 0;
    while (block != nullptr) {
      void* next;
      std::memcpy(&next, block, sizeof next);
      size_t size = BinnedSize(block);
      bytes += size;
      blocks += 1;
      // The limits are looked at once all are in: an overflow may let go of the regions.
      overflowed |= LinkIntoBin(cache, block, size);
      block = next;
    }
    held.region->remoteBytes.fetch_sub(bytes, std::memory_order_relaxed);
    held.region->remoteBlocks.fetch_sub(blocks, std::memory_order_relaxed);
    any = any || blocks != 0;
  }
  if (overflowed) {
    for (uint32_t c = 0; c < kExactClassCount; ++c) {
      if (cache.bins[c].count > kThreadCacheBinLength || cache.bytes.load(std::memory_order_relaxed) > kThreadCacheBudget) {
        BinsOverflowed(cache, c);
      }
    }
  }
  return any;
}

void RegionHeap::GiveBackRemoteBlocks(Region* region) {
  void* block = region->remoteHead.exchange(nullptr, std::memory_order_seq_cst);
  size_t bytes = 0;
  size_t blocks = 0;
  void* refused = nullptr;
  while (block != nullptr) {
    void* next;
    std::memcpy(&next, block, sizeof next);
    bytes += BinnedSize(block);
    blocks += 1;
    uintptr_t cleared = 0;
    std::memcpy(static_cast<char*>(block) + sizeof(void*), &cleared, sizeof cleared);
    if (TlsfIsUsedBlock(region->pool, region->size, block)) {
      if (!(exactLists_ && PutListed(block))) {
        SubtractSerialised(usedBytes_, TlsfBlockSize(block));
        SubtractSerialised(blockCount_, 1);
        FreeInRegion(region, block);
      }
    } else if (refused == nullptr) {
      refused = block;
    }
    block = next;
  }
  region->remoteBytes.fetch_sub(bytes, std::memory_order_relaxed);
  region->remoteBlocks.fetch_sub(blocks, std::memory_order_relaxed);
  if (refused != nullptr) {
    ENGINE_REPORT(kReportDataError, "%s: a freed address (%p) was not a live block of this heap", name_, refused);
  }
}

void RegionHeap::SumRemoteBlocks(size_t* bytes, size_t* blocks) const {
  for (size_t i = 0; i < regionIndexCount_; ++i) {
    *bytes += regionIndex_[i]->remoteBytes.load(std::memory_order_relaxed);
    *blocks += regionIndex_[i]->remoteBlocks.load(std::memory_order_relaxed);
  }
}
