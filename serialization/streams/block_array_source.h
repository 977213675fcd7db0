// A block source over bytes that already lie in memory as a table of equal-sized blocks (as an
// object copy writes them): block i starts at entry i of the table, the last one is shorter.
#pragma once

#include <cstdint>

#include "serialization/streams/block_source.h"

class BlockArraySource : public BlockSource {
 public:
  BlockArraySource() = default;
  // The table and the blocks are not copied: they must outlive the source. A null table holds no data.
  BlockArraySource(uint8_t* const* blockTable, int32_t totalSize, int32_t blockSize) {
    Construct(blockTable, totalSize, blockSize);
  }
  void Construct(uint8_t* const* blockTable, int32_t totalSize, int32_t blockSize);

  bool DirectRead(void* buffer, uint32_t position, uint32_t size) override;
  bool LockBlock(uint32_t index, uint8_t** start, uint8_t** end) override;
  void UnlockBlock(uint32_t) override {}
  uint32_t GetBlockSize() const override { return static_cast<uint32_t>(blockSize_); }
  void GetName(CoreString& name) const override;
  uint32_t GetTotalSize() const override { return static_cast<uint32_t>(totalSize_); }
  // Block 0's address; null without data.
  uint8_t* GetFirstBlock() const { return blocks_ != nullptr ? blocks_[0] : nullptr; }

 private:
  uint8_t* const* blocks_ = nullptr;
  int32_t totalSize_ = 0;
  int32_t blockSize_ = 1;
};
