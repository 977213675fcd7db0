// The two block-store interfaces the archives stream through: BlockSource hands out the bytes of a
// file, a memory buffer or another store in fixed-size blocks, BlockSink takes written bytes block
// by block. Block sizes are multiples of 4, which is what lets the cursors align to the absolute
// stream position by looking at the block offset alone.
#pragma once

#include <cstdint>

class CoreString;

class BlockSource {
 public:
  virtual ~BlockSource();
  // Copies size bytes from absolute position straight into buffer, bypassing any block cache.
  // False when the bytes could not be read: the source has reported it and buffer holds zeros.
  // The base reports that the source has no direct reads.
  virtual bool DirectRead(void* buffer, uint32_t position, uint32_t size);
  // Makes block index available as [*start, *end); the last block is shorter, a block at or past
  // the end is empty. False when the block's bytes could not be read: the source has reported it
  // and the block then holds zeros, never bytes of another block.
  virtual bool LockBlock(uint32_t index, uint8_t** start, uint8_t** end) = 0;
  virtual void UnlockBlock(uint32_t index) = 0;
  // LockBlock for a reader that walks on: a source that holds the following blocks in one piece of
  // memory may hand them out with block index as one span, which UnlockBlock(index) releases. The
  // base gives block index alone.
  virtual bool LockBlocksFrom(uint32_t index, uint8_t** start, uint8_t** end);
  // Size of every block but the last.
  virtual uint32_t GetBlockSize() const = 0;
  // A name for messages (the path for files); the base gives an empty name.
  virtual void GetName(CoreString& name) const;
  virtual uint32_t GetTotalSize() const = 0;

  // Copies size bytes from stream position into destination through source's block operations
  // alone, locking each block the range touches once. A range past the total size is refused with a
  // report (destination zeroed) before any block is locked; a failed lock gives false.
  static bool ReadThroughBlocks(BlockSource& source, void* destination, uint32_t position, uint32_t size);
};

class BlockSink {
 public:
  virtual ~BlockSink();
  // The written length is final; false when the sink cannot keep it.
  virtual bool SetFinalSize(uint32_t size) = 0;
  // Makes block index writable as [*start, *end), growing the store when needed.
  virtual void LockBlockForWrite(uint32_t index, uint8_t** start, uint8_t** end) = 0;
  virtual void ReleaseBlock(uint32_t index) = 0;
  virtual uint32_t GetBlockSize() const = 0;
};
