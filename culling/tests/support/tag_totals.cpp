/*
 * Counts the bytes held under each memory tag by standing between callers and the real allocator
 * functions. An allocation is first checked against the failing tag, then passed on, and the
 * resulting pointer, size and tag go into a fixed hash table; a free looks the pointer up there to
 * take its size off the total again. One mutex guards the table and the totals together, while the
 * failing tag is an atomic read outside it.
 */
#include "culling/tests/support/tag_totals.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#include "foundation/reporting/report.h"

extern "C" {
void* __real__Z14AllocateTaggedmmijPKci(size_t, size_t, int32_t, uint32_t, const char*, int);
void* __real__Z15AllocateAlignedmimPKci(size_t, int32_t, size_t, const char*, int);
void __real__Z10FreeTaggedPvi(void*, int32_t);
}

namespace {

// Live blocks by address, open addressing without allocation (the table must not allocate itself).
struct LiveBlock {
  void* pointer;
  size_t size;
  int32_t tag;
};
constexpr size_t kSlots = 1u << 16;
LiveBlock gBlocks[kSlots];
// Marks a slot whose block was freed. Forget stops probing at a null slot, so clearing to null
// would hide blocks stored further along the same run; Remember may fill the slot again.
void* const kRemoved = reinterpret_cast<void*>(1);
std::mutex gMutex;
size_t gTotals[kMemoryTagCount];
std::atomic<int32_t> gFailingTag{-1};

// The product's top 16 bits give 0 to 65535, exactly the slots of the table, so the shift and
// kSlots must change together.
size_t SlotOf(void* pointer) { return (reinterpret_cast<uintptr_t>(pointer) >> 4) * 0x9E3779B97F4A7C15ull >> 48; }

void Remember(void* pointer, size_t size, int32_t tag) {
  if (pointer == nullptr || tag < 0 || tag >= kMemoryTagCount) return;
  std::lock_guard<std::mutex> lock(gMutex);
  for (size_t i = SlotOf(pointer), n = 0; n < kSlots; i = (i + 1) % kSlots, ++n) {
    if (gBlocks[i].pointer == nullptr || gBlocks[i].pointer == kRemoved) {
      gBlocks[i] = {pointer, size, tag};
      gTotals[tag] += size;
      return;
    }
  }
}

void Forget(void* pointer) {
  if (pointer == nullptr) return;
  std::lock_guard<std::mutex> lock(gMutex);
  for (size_t i = SlotOf(pointer), n = 0; n < kSlots && gBlocks[i].pointer != nullptr; i = (i + 1) % kSlots, ++n) {
    if (gBlocks[i].pointer == pointer) {
      gTotals[gBlocks[i].tag] -= gBlocks[i].size;
      gBlocks[i].pointer = kRemoved;
      return;
    }
  }
}

bool Refused(size_t size, int32_t tag, const char* file, int line) {
  if (tag != gFailingTag.load(std::memory_order_relaxed)) return false;
  ReportMessage("Could not allocate memory (refused by the test)", 0, file, line, kReportMemoryError, 0, 0, 0);
  (void)size;
  return true;
}

}  // namespace

size_t GetTagTotal(MemoryTag tag) {
  std::lock_guard<std::mutex> lock(gMutex);
  return tag >= 0 && tag < kMemoryTagCount ? gTotals[tag] : 0;
}

void SetFailingTag(MemoryTag tag) { gFailingTag.store(tag, std::memory_order_relaxed); }

extern "C" {
void* __wrap__Z14AllocateTaggedmmijPKci(size_t size, size_t alignment, int32_t tag, uint32_t flags, const char* file,
                                        int line) {
  if (Refused(size, tag, file, line)) return nullptr;
  void* block = __real__Z14AllocateTaggedmmijPKci(size, alignment, tag, flags, file, line);
  Remember(block, size, tag);
  return block;
}
void* __wrap__Z15AllocateAlignedmimPKci(size_t size, int32_t tag, size_t alignment, const char* file, int line) {
  if (Refused(size, tag, file, line)) return nullptr;
  void* block = __real__Z15AllocateAlignedmimPKci(size, tag, alignment, file, line);
  Remember(block, size, tag);
  return block;
}
void __wrap__Z10FreeTaggedPvi(void* pointer, int32_t tag) {
  // The entry goes before the memory does: once freed, the address could be handed to another
  // thread and recorded again while the old entry still stood.
  Forget(pointer);
  __real__Z10FreeTaggedPvi(pointer, tag);
}
}
