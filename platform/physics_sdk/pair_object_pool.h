// Equal-sized blocks for the objects a scene makes per overlapping pair (contact manifolds, collision
// algorithms). Bullet's own pools have a fixed count set when the scene is made, and every pair past
// it costs a heap call on creation and release: a scene of a few thousand bodies in contact runs past
// them. This pool grows by chunks instead (each chunk twice the last, up to a cap), threads freed
// blocks on a free list and keeps its chunks until it goes, so that a scene that once had many pairs
// makes them again without the heap. No lock: a scene's pairs change on one thread at a time.
#pragma once

#include <LinearMath/btAlignedObjectArray.h>

#include <cstddef>

class PairObjectPool {
 public:
  // Blocks of at least blockSize bytes, 16-byte aligned; the first chunk holds firstChunkBlocks.
  PairObjectPool(size_t blockSize, size_t firstChunkBlocks);
  ~PairObjectPool();
  PairObjectPool(const PairObjectPool&) = delete;
  PairObjectPool& operator=(const PairObjectPool&) = delete;

  // Null when size exceeds the block size or no chunk can be added.
  void* Allocate(size_t size);
  // The block must be one of this pool's (see Owns).
  void Free(void* block);
  bool Owns(const void* block) const;
  size_t BlockSize() const { return blockSize_; }
  size_t CapacityBlocks() const { return capacityBlocks_; }

 private:
  struct Chunk {
    char* begin;
    char* end;
  };
  bool AddChunk();

  size_t blockSize_;
  size_t nextChunkBlocks_;
  size_t capacityBlocks_ = 0;
  void* freeList_ = nullptr;
  btAlignedObjectArray<Chunk> chunks_;
};
