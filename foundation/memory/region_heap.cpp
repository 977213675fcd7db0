// RegionHeap. Regions and dedicated blocks come straight from the system allocator and
// so do their records: nothing here goes through the tagged allocator, which this heap may itself be
// serving (the bootstrap heap).
#include "foundation/memory/region_heap.h"

#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "foundation/system/platform_services.h"
#include "foundation/reporting/report.h"
#include "foundation/memory/tlsf_pool.h"
#include "platform/os/system_allocator.h"

struct RegionHeap::Region {
  RegionLink link;  // first: the lists hold RegionLink pointers
  TlsfPool pool;    // the control structure at the start of memory
  char* memory;
  size_t size;
  size_t liveBlocks;
};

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

void RegionHeap::SetDedicatedRetryDelay(uint32_t microseconds) {
  gDedicatedRetryDelayMicroseconds.store(microseconds, std::memory_order_relaxed);
}

uint32_t RegionHeap::GetDedicatedRetryDelay() { return gDedicatedRetryDelayMicroseconds.load(std::memory_order_relaxed); }

size_t RegionHeap::RoundRequest(size_t size, size_t alignment) {
  alignment = NormaliseAlignment(alignment);
  if (alignment == 0) return SIZE_MAX;
  if (size > SIZE_MAX - (alignment - 1)) return SIZE_MAX;
  size_t rounded = (size + alignment - 1) & ~(alignment - 1);
  if (rounded > 32) {
    int g = 63 - __builtin_clzll(rounded / 32);
    size_t step = size_t{1} << g;
    if (rounded > SIZE_MAX - (step - 1)) return SIZE_MAX;
    rounded = (rounded + step - 1) & ~(step - 1);
  }
  return rounded;
}

RegionHeap::RegionHeap(size_t regionSize, size_t smallThreshold, bool locked, const char* name)
    : MemoryHeap(name),
      smallThreshold_(smallThreshold),
      smallRegions_{&smallRegions_, &smallRegions_},
      largeRegions_{&largeRegions_, &largeRegions_},
      locked_(locked),
      keepsSpareRegion_(false),
      regionSize_(regionSize),
      dedicatedBlocks_(nullptr),
      spareRegion_(nullptr) {}

void RegionHeap::ReleaseSpareRegion() {
  LockIfLocked();
  if (spareRegion_ != nullptr && spareRegion_->liveBlocks == 0) ReleaseRegion(spareRegion_);
  spareRegion_ = nullptr;
  UnlockIfLocked();
}

RegionHeap::~RegionHeap() {
  lock_.Lock();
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
  uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
  for (const RegionLink* list : {&smallRegions_, &largeRegions_}) {
    for (RegionLink* link = list->next; link != list; link = link->next) {
      Region* region = reinterpret_cast<Region*>(link);
      uintptr_t start = reinterpret_cast<uintptr_t>(region->memory);
      if (address >= start && address - start < region->size) return region;
    }
  }
  return nullptr;
}

RegionHeap::Region* RegionHeap::FindBlockRegion(const void* pointer) const {
  Region* region = FindRegion(pointer);
  return region != nullptr && TlsfIsUsedBlock(region->pool, region->size, pointer) ? region : nullptr;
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
    Region* region = NewRecord<Region>();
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
    MutexLock listLock(lock_);
    LinkFront(list, &region->link);
    return region;
  }
  return nullptr;
}

void RegionHeap::ReleaseRegion(Region* region) {
  {
    MutexLock listLock(lock_);
    Unlink(&region->link);
  }
  SystemAlignedFree(region->memory, region->size);
  SubtractSerialised(reservedBytes_, region->size);
  SystemAlignedFree(region, sizeof(Region));
}

void* RegionHeap::AllocateInPools(RegionLink& list, size_t size, size_t alignment, size_t rounded) {
  if (rounded > kTlsfBlockSizeMax) return nullptr;
  void* block = nullptr;
  Region* front = list.next != &list ? reinterpret_cast<Region*>(list.next) : nullptr;
  if (size < regionSize_ && front != nullptr) block = TlsfAllocateAligned(front->pool, alignment, rounded);
  if (block == nullptr && size < regionSize_ / 4) {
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
  }
  if (block == nullptr) return nullptr;
  Region* served = reinterpret_cast<Region*>(list.next);
  if (served == spareRegion_) spareRegion_ = nullptr;
  served->liveBlocks += 1;
  AddUsedSerialised(TlsfBlockSize(block));
  return block;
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
  LockIfLocked();
  size_t rounded = RoundRequest(size, alignment);
  // The header word keeps size x 2: a size with its top bit set cannot be recorded either.
  if (rounded == SIZE_MAX || size > SIZE_MAX / 2 || alignment == 0) {
    ENGINE_REPORT(kReportDataError, "%s: request of %zu bytes (alignment %zu) is too large to round", name_, size,
                  alignment);
    UnlockIfLocked();
    return nullptr;
  }
  RegionLink& list = rounded < smallThreshold_ ? smallRegions_ : largeRegions_;
  void* block = AllocateInPools(list, size, alignment, rounded);
  if (block == nullptr) block = AllocateDedicated(size, alignment);
  if (block != nullptr) AddSerialised(blockCount_, 1);
  UnlockIfLocked();
  return block;
}

bool RegionHeap::TryDeallocate(void* pointer) {
  if (pointer == nullptr) return false;
  LockIfLocked();
  bool found = true;
  // Only the start of a used block counts: a second free, or an address inside a block, must not
  // reach the counters (a region whose live count fell to zero early would go back to the system
  // under its live blocks).
  if (Region* region = FindBlockRegion(pointer)) {
    SubtractSerialised(usedBytes_, TlsfBlockSize(pointer));
    SubtractSerialised(blockCount_, 1);
    region->liveBlocks -= 1;
    TlsfFree(region->pool, pointer);
    if (region->liveBlocks == 0) {
      // One emptied region may wait for the next upkeep, so that a heap that keeps emptying and
      // refilling its region does not go to the system every time.
      if (keepsSpareRegion_ && spareRegion_ == nullptr) {
        spareRegion_ = region;
      } else if (region != spareRegion_) {
        ReleaseRegion(region);
      }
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
