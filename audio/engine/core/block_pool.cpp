/*
 * Serves zeroed runs of fixed-size blocks from one storage area, with a table of one mark and one
 * address per block. AllocateRun looks for enough free neighbours and writes the run's length into
 * each of their entries; FreeRun reads that length back, so a caller hands in only the pointer.
 * Contains decides whether a run returns to the table or to the audio memory. Nothing here locks,
 * so callers must keep calls on one pool from overlapping.
 */
#include "audio/engine/core/block_pool.h"

#include <cstring>

#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/memory_report.h"
#include "foundation/reporting/report.h"

int32_t BlockPool::Init(int32_t bufferCount, int32_t channels) {
  if (bufferCount < 0 || channels < 0) {
    ENGINE_ERROR("audio block pool: %d buffers of %d channels is not a size", bufferCount, channels);
    return kAudioInvalidArgument;
  }
  if (storage != nullptr) {
    ENGINE_ERROR("audio block pool: initialised already; Release comes before a new Init");
    return kAudioInvalidArgument;
  }
  // Multiplied in 64 bits: 70,000 buffers of 70,000 channels make 4,900,000,000 blocks, which
  // would wrap in int32_t.
  int64_t count = static_cast<int64_t>(bufferCount) * channels;
  // The pool stays empty, and AllocateRun then takes every run from the audio memory.
  if (count == 0) return kAudioOk;
  // Sizes beyond what the allocator can count are refused there; keep the products in range first.
  if (count > 0x7FFFFFFF) return kAudioOutOfMemory;
  AudioMemory& memory = GetAudioMemory();
  unsigned char* blocks = static_cast<unsigned char*>(
      memory.Allocate(static_cast<size_t>(count) * kBlockPoolBlockSize, __FILE__, __LINE__, 0, false));
  if (blocks == nullptr) return kAudioOutOfMemory;
  BlockPoolEntry* table = static_cast<BlockPoolEntry*>(
      memory.Allocate(static_cast<size_t>(count) * sizeof(BlockPoolEntry), __FILE__, __LINE__, 0, false));
  if (table == nullptr) {
    memory.Free(blocks, __FILE__, __LINE__);
    return kAudioOutOfMemory;
  }
  // Entry i holds the address i * 65,536 bytes into the storage; FreeRun and Contains rely on this
  // order.
  for (int64_t i = 0; i < count; ++i) table[i] = {0, blocks + i * kBlockPoolBlockSize};
  // Members change only once both allocations have succeeded, so a failed Init leaves the pool
  // empty.
  storage = blocks;
  entries = table;
  entryCount = static_cast<int32_t>(count);
  blockSize = kBlockPoolBlockSize;
  return kAudioOk;
}

int32_t BlockPool::AllocateRun(void** out, int32_t blockCount) {
  if (out == nullptr || blockCount < 1) return kAudioInvalidArgument;
  int32_t runStart = 0;
  for (int32_t i = 0; i < entryCount; ++i) {
    if (entries[i].runMark != 0) {
      runStart = i + 1;
      continue;
    }
    // With marks 2 2 0 0 0 and a request for 2, runStart moves to 2 and the run is complete at i =
    // 3, taking blocks 2 and 3.
    if (i - runStart + 1 == blockCount) {
      for (int32_t j = runStart; j <= i; ++j) entries[j].runMark = blockCount;
      // Cleared when handed out, because FreeRun resets only the marks and leaves old samples in
      // the blocks.
      std::memset(entries[runStart].block, 0, static_cast<size_t>(blockCount) * kBlockPoolBlockSize);
      *out = entries[runStart].block;
      return kAudioOk;
    }
  }
  // Zeroed like a pool run: readers of a history see silence until it fills.
  void* run = GetAudioMemory().AllocateZeroed(static_cast<size_t>(blockCount) * kBlockPoolBlockSize, __FILE__,
                                              __LINE__, 0);
  if (run == nullptr) return kAudioOutOfMemory;
  *out = run;
  return kAudioOk;
}

int32_t BlockPool::FreeRun(void* pointer) {
  if (pointer == nullptr) return kAudioOk;
  if (!Contains(pointer)) {
    GetAudioMemory().Free(pointer, __FILE__, __LINE__);
    return kAudioOk;
  }
  int64_t first = (static_cast<unsigned char*>(pointer) - storage) / kBlockPoolBlockSize;
  int32_t mark = entries[first].runMark;
  // A mark of 0 means the block is free already, as when a run is given back twice. The range test
  // keeps the loops below inside the table.
  if (mark <= 0 || first + mark > entryCount) return kAudioInternal;
  // All marks are checked before any is cleared. They hold a length, not an identity, so the
  // pointer must be the run's start as AllocateRun gave it.
  for (int64_t i = first; i < first + mark; ++i)
    if (entries[i].runMark != mark) return kAudioInternal;
  for (int64_t i = first; i < first + mark; ++i) entries[i].runMark = 0;
  return kAudioOk;
}

bool BlockPool::Contains(const void* pointer) const {
  if (storage == nullptr || entryCount == 0) return false;
  const unsigned char* p = static_cast<const unsigned char*>(pointer);
  return p >= storage && p <= entries[entryCount - 1].block;
}

// Pool runs still in use become invalid. Runs from the audio memory are not tracked and still go
// back through FreeRun, since Contains is false from here on.
void BlockPool::Release() {
  GetAudioMemory().Free(storage, __FILE__, __LINE__);
  GetAudioMemory().Free(entries, __FILE__, __LINE__);
  storage = nullptr;
  entries = nullptr;
  entryCount = 0;
}

void BlockPool::ReportMemory(MemoryReport* report) const {
  if (storage == nullptr) return;
  uint32_t bytes = static_cast<uint32_t>(entryCount) * static_cast<uint32_t>(kBlockPoolBlockSize + sizeof(BlockPoolEntry));
  MemoryReport::Add(report, false, kMemoryCategoryVoices, bytes);
}
