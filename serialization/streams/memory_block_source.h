// Block source and sink over a DynamicArray of bytes, with 256-byte blocks: the streams that object
// copies and in-memory reads and writes go through.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "serialization/streams/block_source.h"

constexpr uint32_t kMemoryBlockSize = 256;

class MemoryBlockSource : public BlockSource {
 public:
  // The bytes are not copied; they must outlive the source and stay unchanged while it is used.
  explicit MemoryBlockSource(const DynamicArray<uint8_t>& bytes) : bytes_(bytes) {}

  bool DirectRead(void* buffer, uint32_t position, uint32_t size) override;
  bool LockBlock(uint32_t index, uint8_t** start, uint8_t** end) override;
  void UnlockBlock(uint32_t index) override;
  // The bytes from block index to the end: they lie in one buffer.
  bool LockBlocksFrom(uint32_t index, uint8_t** start, uint8_t** end) override;
  uint32_t GetBlockSize() const override { return kMemoryBlockSize; }
  void GetName(CoreString& name) const override;
  uint32_t GetTotalSize() const override;

  int32_t GetLockCount() const { return lockCount_; }

 private:
  const DynamicArray<uint8_t>& bytes_;
  int32_t lockCount_ = 0;
};

class MemoryBlockSink : public BlockSink {
 public:
  // Writes into bytes, which grows as blocks are locked; the final size is set by Finish.
  explicit MemoryBlockSink(DynamicArray<uint8_t>& bytes) : bytes_(bytes) {}

  // Sets the array size and shrinks an owned buffer to it; false when the array could not grow.
  bool SetFinalSize(uint32_t size) override;
  void LockBlockForWrite(uint32_t index, uint8_t** start, uint8_t** end) override;
  void ReleaseBlock(uint32_t) override {}
  uint32_t GetBlockSize() const override { return kMemoryBlockSize; }

 private:
  DynamicArray<uint8_t>& bytes_;
  bool failed_ = false;
  uint8_t scratch_[kMemoryBlockSize];
};
