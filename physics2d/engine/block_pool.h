// BlockPool2D: the small-block pool every world record comes from. Requests up to 640 bytes are
// served from 16 KB chunks cut into blocks of 14 size classes, with one free list per class;
// larger ones go to the engine heap. Chunks are kept until the pool dies.
//
// When the memory manager serves every tag block by block (the sanitizer test build), the pool
// does the same: each block comes from EngineAllocate, so that the sanitizers see every record, and
// the blocks still in use are released with the pool as they would be with its chunks.
#pragma once

#include <cstdint>

#include "physics2d/engine/engine_constants.h"

struct BlockPoolChunk2D {
  int32_t blockSize;
  void* blocks;
};

class BlockPool2D {
 public:
  BlockPool2D();
  // Releases every chunk, and with them the blocks still in use.
  ~BlockPool2D();
  BlockPool2D(const BlockPool2D&) = delete;
  BlockPool2D& operator=(const BlockPool2D&) = delete;

  // Null for size 0.
  void* Allocate(int32_t size);
  // size must be the one given to Allocate; debug builds refuse (and report) a block freed with
  // the size of another class.
  void Free(void* pointer, int32_t size);

  int32_t ChunkCount() const { return chunkCount_; }
  int32_t ChunkCapacity() const { return chunkCapacity_; }
  const BlockPoolChunk2D& Chunk(int32_t index) const { return chunks_[index]; }
  // True when blocks come one by one from the engine heap instead of from chunks.
  bool ServesBlocksSingly() const { return singleBlocks_; }

  // The class index serving a request of 1 to 640 bytes.
  // entry point for tests' checks: which size class serves a request; game allocates through Allocate.
  static int32_t SizeClassOf(int32_t size);

 private:
  struct FreeBlock {
    FreeBlock* next;
  };

  BlockPoolChunk2D* chunks_;
  int32_t chunkCount_;
  int32_t chunkCapacity_;
  FreeBlock* freeLists_[kBlockPoolClassCount];
  bool singleBlocks_;
  void* liveSingleBlocks_;  // the blocks served singly that are still in use
};
