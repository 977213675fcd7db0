/*
 * Keeps equally sized float buffers for reuse, allocating them on demand. Init only records sizes;
 * the first Acquire makes the slot array, and later ones add buffers when no released one is left.
 * A non-null slots therefore marks a pool in use. The methods take no lock of their own, so calls
 * that could overlap need one from the caller.
 */
#include "audio/engine/core/level_row_pool.h"

#include <cstring>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/memory_report.h"
#include "foundation/reporting/report.h"

// Must run before Init, which reads slots. It frees nothing, so a pool with buffers needs FreeAll
// first.
void LevelRowPool::Construct() {
  enabled = false;
  slots = nullptr;
  count = 0;
  bufferBytes = 0;
}

int32_t LevelRowPool::Init(int32_t slotCount, int32_t outputs, int32_t inputs) {
  // Both factors are below 2^31 once they are not negative, so the product fits 64 bits.
  uint64_t bytes = outputs < 0 || inputs < 0 ? 0
                                             : static_cast<uint64_t>(outputs) * static_cast<uint64_t>(inputs) * sizeof(float);
  // The signs are tested again because a negative factor left bytes at 0, which would pass the
  // size test.
  if (slotCount < 0 || outputs < 0 || inputs < 0 || bytes > 0xFFFFFFFFull) {
    ENGINE_ERROR("audio level rows: %d slots of %d x %d levels is not a size", slotCount, outputs, inputs);
    return kAudioInvalidArgument;
  }
  // New sizes over existing slots would make Acquire clear and scan past what was allocated.
  if (slots != nullptr) {
    ENGINE_ERROR("audio level rows: the pool is in use; FreeAll comes before a new Init");
    return kAudioInvalidArgument;
  }
  count = slotCount;
  bufferBytes = static_cast<uint32_t>(bytes);
  return kAudioOk;
}

int32_t LevelRowPool::Acquire(float** out) {
  if (out == nullptr) return kAudioInvalidArgument;
  AudioMemory& memory = GetAudioMemory();
  if (slots == nullptr) {
    if (count == 0) return kAudioInternal;
    slots = static_cast<LevelRowSlot*>(memory.AllocateZeroed(static_cast<size_t>(count) * sizeof(LevelRowSlot),
                                                             __FILE__, __LINE__, kAudioMemoryHousekeeping));
    if (slots == nullptr) return kAudioOutOfMemory;
  }
  // The scan goes on past an empty slot, as a released buffer further along needs no allocation:
  // with slots used, empty, released, the third is taken.
  int32_t lowestEmpty = -1;
  for (int32_t i = 0; i < count; ++i) {
    LevelRowSlot& slot = slots[i];
    if (slot.buffer == nullptr) {
      if (lowestEmpty < 0) lowestEmpty = i;
      continue;
    }
    if (slot.inUse == 0) {
      // A reused buffer still holds its last user's levels.
      std::memset(slot.buffer, 0, bufferBytes);
      slot.inUse = 1;
      *out = slot.buffer;
      return kAudioOk;
    }
  }
  if (lowestEmpty < 0) return kAudioInternal;
  float* buffer =
      static_cast<float*>(memory.AllocateZeroed(bufferBytes, __FILE__, __LINE__, kAudioMemoryHousekeeping));
  if (buffer == nullptr) return kAudioOutOfMemory;
  // Written only after the allocation succeeded, so a failure leaves the slot empty for a later
  // try.
  slots[lowestEmpty].buffer = buffer;
  slots[lowestEmpty].inUse = 1;
  *out = buffer;
  return kAudioOk;
}

int32_t LevelRowPool::Release(const float* buffer) {
  if (slots == nullptr || buffer == nullptr) return kAudioOk;
  for (int32_t i = 0; i < count; ++i) {
    if (slots[i].buffer == buffer) {
      slots[i].inUse = 0;
      break;
    }
  }
  return kAudioOk;
}

// Buffers still in use are freed too, so pointers handed out earlier must no longer be used. The
// count and buffer size stay, and a later Acquire builds the pool again without Init.
void LevelRowPool::FreeAll() {
  if (slots == nullptr) return;
  AudioMemory& memory = GetAudioMemory();
  for (int32_t i = 0; i < count; ++i) memory.Free(slots[i].buffer, __FILE__, __LINE__);
  memory.Free(slots, __FILE__, __LINE__);
  slots = nullptr;
}

void LevelRowPool::ReportMemory(MemoryReport* report) const {
  if (slots == nullptr) return;
  MemoryReport::Add(report, false, kMemoryCategoryVoices, static_cast<uint32_t>(count * sizeof(LevelRowSlot)));
  for (int32_t i = 0; i < count; ++i)
    if (slots[i].buffer != nullptr) MemoryReport::Add(report, false, kMemoryCategoryVoices, bufferBytes);
}

void LevelRowPool::SetEnabled(bool enable) { enabled = enable; }
