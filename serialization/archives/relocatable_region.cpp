/*
 * Hands out blocks by trying the size class's free list first, then the rest of the class's
 * current slab, then fresh address space at the frontier. Blocks carry no header: Free recovers a
 * block's class from slabClass, indexed by the block's offset from the base. A single Region,
 * guarded by one mutex, holds all of this state. The frontier only grows, so memory freed in one
 * class is reused by that class and by no other.
 */
#include "serialization/archives/relocatable_region.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "foundation/reporting/report.h"
#include "foundation/threads/mutex.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define REGION_POISON(address, size) ASAN_POISON_MEMORY_REGION((address), (size))
#define REGION_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION((address), (size))
#else
#define REGION_POISON(address, size) ((void)(address), (void)(size))
#define REGION_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace relocatable_region {
namespace {

constexpr size_t kSlabBytes = size_t{1} << 16;
constexpr size_t kSlabCount = kReservedBytes / kSlabBytes;
constexpr size_t kCommitStep = size_t{2} << 20;
constexpr int kMinClassLog2 = 4;  // 16 bytes
constexpr int kClassCount = 27;   // 16 bytes .. 1 GiB
constexpr uint8_t kNoClass = 0xFF;

// The link lives in the freed block's own first bytes, so the smallest class must be at least a
// pointer wide.
struct FreeBlock {
  FreeBlock* next;
};

struct Region {
  Mutex lock;
  uint8_t* base = nullptr;
  size_t frontier = 0;   // bytes handed to slabs and large blocks
  size_t committed = 0;  // bytes readable and writable
  size_t usedBytes = 0;
  FreeBlock* freeLists[kClassCount] = {};
  // The current slab of each small class: next block and end.
  size_t carveCursor[kClassCount] = {};
  // A cursor equal to its end means no slab yet or a used-up one; both start at 0, so a class's
  // first request takes a slab.
  size_t carveEnd[kClassCount] = {};
  // A large block marks just its first slab; the slabs behind it keep kNoClass, so Free rejects
  // pointers into them.
  uint8_t slabClass[kSlabCount];

  Region() {
    std::memset(slabClass, kNoClass, sizeof slabClass);
    // One slab more than the range, so that the range can start on a slab boundary: a slab's blocks
    // are then aligned to their class size.
    void* reserved =
        mmap(nullptr, kReservedBytes + kSlabBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) {
      ENGINE_REPORT(kReportMemoryError, "Could not reserve %zu bytes of address space for relocatable records", kReservedBytes);
      // base stays null, which makes TakeSlabs return null and Allocate report that there is no
      // room.
      return;
    }
    const uintptr_t start = (reinterpret_cast<uintptr_t>(reserved) + kSlabBytes - 1) & ~(uintptr_t{kSlabBytes} - 1);
    base = reinterpret_cast<uint8_t*>(start);
  }

  // Takes bytes (a multiple of the slab size) from the frontier, committing as needed.
  uint8_t* TakeSlabs(size_t bytes) {
    if (base == nullptr || bytes > kReservedBytes - frontier) return nullptr;
    const size_t end = frontier + bytes;
    if (end > committed) {
      // Rounds up to 2 MiB steps: the first 64 KiB slab commits 2 MiB, and the next 31 slabs need
      // no mprotect call.
      size_t target = (end + kCommitStep - 1) & ~(kCommitStep - 1);
      if (target > kReservedBytes) target = kReservedBytes;
      if (mprotect(base + committed, target - committed, PROT_READ | PROT_WRITE) != 0) return nullptr;
      REGION_POISON(base + committed, target - committed);
      committed = target;
    }
    uint8_t* slabs = base + frontier;
    frontier = end;
    return slabs;
  }
};

Region& TheRegion() {
  static Region* region = new Region;  // lives as long as the process: records may outlive statics
  return *region;
}

// Returns the log2 of the rounded-up size, less 4. For size 100 and alignment 8, bit_width(99) is
// 7, so the class is 3, which is 128 bytes; the - 1 keeps an exact 128 in class 3 too. Taking the
// larger of size and alignment is enough because blocks are aligned to their class size, up to one
// slab.
int RegionSizeClass(size_t size, size_t alignment) {
  size_t need = size > alignment ? size : alignment;
  if (need < (size_t{1} << kMinClassLog2)) need = size_t{1} << kMinClassLog2;
  return std::bit_width(need - 1) - kMinClassLog2;
}

}  // namespace

void* Allocate(size_t size, size_t alignment) {
  // The size limit also keeps the class at 26 or below, inside the per-class arrays.
  if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > kMaxAlignment ||
      size > kReservedBytes) {
    ENGINE_REPORT(kReportMemoryError, "Relocatable records cannot take %zu bytes at alignment %zu", size, alignment);
    return nullptr;
  }
  Region& region = TheRegion();
  const int sizeClass = RegionSizeClass(size, alignment);
  const size_t classBytes = size_t{1} << (sizeClass + kMinClassLog2);
  uint8_t* block = nullptr;
  {
    MutexLock hold(region.lock);
    if (FreeBlock* head = region.freeLists[sizeClass]; head != nullptr) {
      // Free poisoned the whole block, so the link must be made readable before head->next is
      // loaded.
      REGION_UNPOISON(head, sizeof(FreeBlock));
      region.freeLists[sizeClass] = head->next;
      block = reinterpret_cast<uint8_t*>(head);
    } else if (classBytes < kSlabBytes) {
      if (region.carveCursor[sizeClass] == region.carveEnd[sizeClass]) {
        uint8_t* slab = region.TakeSlabs(kSlabBytes);
        if (slab != nullptr) {
          const size_t at = static_cast<size_t>(slab - region.base);
          region.slabClass[at / kSlabBytes] = static_cast<uint8_t>(sizeClass);
          region.carveCursor[sizeClass] = at;
          region.carveEnd[sizeClass] = at + kSlabBytes;
        }
      }
      if (region.carveCursor[sizeClass] != region.carveEnd[sizeClass]) {
        block = region.base + region.carveCursor[sizeClass];
        region.carveCursor[sizeClass] += classBytes;
      }
    } else {
      // Large blocks start on a slab boundary, not at a multiple of their class size; that still
      // satisfies kMaxAlignment.
      block = region.TakeSlabs(classBytes);
      if (block != nullptr) region.slabClass[static_cast<size_t>(block - region.base) / kSlabBytes] = static_cast<uint8_t>(sizeClass);
    }
    if (block != nullptr) region.usedBytes += classBytes;
  }
  if (block == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "The relocatable record region has no room for %zu bytes", size);
    return nullptr;
  }
  REGION_UNPOISON(block, size);
  if (size < classBytes) REGION_POISON(block + size, classBytes - size);
  return block;
}

void Free(void* block) {
  if (block == nullptr) return;
  Region& region = TheRegion();
  MutexLock hold(region.lock);
  const auto address = reinterpret_cast<uintptr_t>(block);
  const auto base = reinterpret_cast<uintptr_t>(region.base);
  if (region.base == nullptr || address < base || address - base >= region.frontier) {
    ENGINE_REPORT(kReportError, "A block freed as a relocatable record does not come from their region");
    return;
  }
  const size_t at = address - base;
  const uint8_t sizeClass = region.slabClass[at / kSlabBytes];
  // Small blocks start at multiples of their class size, large ones only at multiples of 64 KiB: a
  // 128 KiB block may well start at offset 64 KiB.
  if (sizeClass == kNoClass || (at & (std::min(size_t{1} << (sizeClass + kMinClassLog2), kSlabBytes) - 1)) != 0) {
    ENGINE_REPORT(kReportError, "A block freed as a relocatable record is not one of theirs");
    return;
  }
  const size_t classBytes = size_t{1} << (sizeClass + kMinClassLog2);
  REGION_UNPOISON(block, sizeof(FreeBlock));
  auto* node = static_cast<FreeBlock*>(block);
  node->next = region.freeLists[sizeClass];
  region.freeLists[sizeClass] = node;
  region.usedBytes -= classBytes;
  // Has to follow the writing of the link, which touches the block.
  REGION_POISON(block, classBytes);
}

// Tests the address range only, so freed blocks and uncarved slab space below the frontier count
// as contained too.
bool Contains(const void* pointer) {
  Region& region = TheRegion();
  MutexLock hold(region.lock);
  const auto address = reinterpret_cast<uintptr_t>(pointer);
  const auto base = reinterpret_cast<uintptr_t>(region.base);
  return region.base != nullptr && address >= base && address - base < region.frontier;
}

size_t GetUsedBytes() {
  Region& region = TheRegion();
  MutexLock hold(region.lock);
  return region.usedBytes;
}

}  // namespace relocatable_region
