// The block source over a file on disk. It caches two runs of consecutive blocks and, while one is
// being consumed, reads the next run ahead into the other through the asynchronous file service, so
// a sequential read waits only for its first run. A run is one request of several blocks: one block
// per request left the reader waiting on the worker's per-request cost after every few objects.
// Large reads of whole blocks go straight into the caller's buffer.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "foundation/memory/memory_manager.h"
#include "serialization/streams/async_file_io.h"
#include "serialization/streams/block_source.h"

// Block buffers of file sources, and the sources themselves.
constexpr MemoryTag kMemoryTagFileBlocks = 54;
// The block size of serialized object files.
constexpr uint32_t kObjectFileBlockSize = 7168;
// Blocks per run (fewer when the file is smaller). A run of object-file blocks is 448 KiB: shorter
// runs let a reader on a busy machine catch up with the worker and wait for it.
constexpr uint32_t kFileBlocksPerRun = 64;

class FileBlockSource : public BlockSource {
 public:
  // blockSize is a multiple of 4. Without a service given, the installed one is used.
  FileBlockSource(const CoreString& path, uint32_t blockSize, AsyncFileIO* service = nullptr);
  ~FileBlockSource() override;
  FileBlockSource(const FileBlockSource&) = delete;
  FileBlockSource& operator=(const FileBlockSource&) = delete;

  bool DirectRead(void* buffer, uint32_t position, uint32_t size) override;
  bool LockBlock(uint32_t index, uint8_t** start, uint8_t** end) override;
  void UnlockBlock(uint32_t index) override;
  uint32_t GetBlockSize() const override { return blockSize; }
  void GetName(CoreString& name) const override { name = path; }
  uint32_t GetTotalSize() const override { return fileSize; }

  struct Slot {
    uint8_t* buffer;     // blocksPerRun blocks
    int32_t blockIndex;  // first block of the run; -1: empty
    int32_t blockCount;  // blocks of the run (the last run of the file may hold fewer)
    int32_t locked;      // block index locked in this slot, -1: none
  };

  uint32_t blockSize;
  uint32_t fileSize;
  uint32_t blocksPerRun;
  CoreString path;
  Slot slot[2];
  AsyncFileRequest request[2];  // one per slot, filling that slot's buffer
  AsyncFileRequest directRequest;
  AsyncFileIO* service;

 private:
  bool SlotHolds(int s, uint32_t index) const {
    return slot[s].blockIndex >= 0 && index - static_cast<uint32_t>(slot[s].blockIndex) <
                                          static_cast<uint32_t>(slot[s].blockCount);
  }
  // Both slots' buffers of blocksPerRun blocks, or neither (false).
  bool AllocateSlots(uint32_t flags);
  int FindOrLoadSlot(uint32_t index);
  void LoadSlot(int s, uint32_t index, uint32_t blocks);
  void ReportFailedRead(uint64_t offset, uint32_t size) const;
};
