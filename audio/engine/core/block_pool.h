// The engine's pool of history buffers: fixed 64 KiB blocks (16,384 float samples) taken in runs of
// consecutive blocks, first fit. A run the pool cannot serve comes from the engine allocator, so a
// request only fails when memory runs out; both kinds of run are handed out zeroed.
#pragma once

#include <cstdint>

struct MemoryReport;

constexpr int32_t kBlockPoolBlockSize = 65536;

struct BlockPoolEntry {
  int32_t runMark;  // 0 free, else the length of the run the block belongs to
  unsigned char* block;
};

struct BlockPool {
  // bufferCount x channels entries, every one free. 37 for a negative count or a pool that holds
  // storage already (Release first), 43 when the storage or
  // the table cannot be allocated (nothing is kept then). A count of 0 allocates nothing.
  int32_t Init(int32_t bufferCount, int32_t channels);
  // A zeroed run of blockCount blocks. 37 for a null output or a count below 1; 43 when neither the
  // pool nor the allocator can serve it.
  // entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
  int32_t AllocateRun(void** out, int32_t blockCount);
  // Takes a run back (to the pool or to the allocator); 33, with the marks unchanged, when the
  // pool's marks of the run disagree.
  // entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
  int32_t FreeRun(void* pointer);
  // True when the pointer lies from the first block's start to the last block's start.
  bool Contains(const void* pointer) const;
  void Release();
  // The storage and the table under category 0x20, when the storage exists.
  void ReportMemory(MemoryReport* report) const;

  int32_t blockSize = kBlockPoolBlockSize;
  int32_t entryCount = 0;
  BlockPoolEntry* entries = nullptr;
  unsigned char* storage = nullptr;
};
