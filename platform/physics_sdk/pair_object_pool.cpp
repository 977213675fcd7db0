#include "platform/physics_sdk/pair_object_pool.h"

#include <LinearMath/btAlignedAllocator.h>

namespace {
constexpr size_t kBlockAlignment = 16;
// Past this a chunk stops doubling: a few megabytes of manifolds at a time.
constexpr size_t kMaxChunkBlocks = 8192;
}  // namespace

PairObjectPool::PairObjectPool(size_t blockSize, size_t firstChunkBlocks)
    : blockSize_((blockSize + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment),
      nextChunkBlocks_(firstChunkBlocks == 0 ? 1 : firstChunkBlocks) {
  if (blockSize_ < sizeof(void*)) blockSize_ = kBlockAlignment;
}

PairObjectPool::~PairObjectPool() {
  for (int i = 0; i < chunks_.size(); ++i) btAlignedFree(chunks_[i].begin);
}

bool PairObjectPool::AddChunk() {
  const size_t blocks = nextChunkBlocks_;
  // The layer's allocator reports a failed allocation; the pool refuses the block.
  char* chunk = static_cast<char*>(btAlignedAlloc(blocks * blockSize_, kBlockAlignment));
  if (chunk == nullptr) return false;
  chunks_.push_back(Chunk{chunk, chunk + blocks * blockSize_});
  // Threaded in address order so that pairs made together sit together.
  for (size_t i = 0; i + 1 < blocks; ++i) *reinterpret_cast<void**>(chunk + i * blockSize_) = chunk + (i + 1) * blockSize_;
  *reinterpret_cast<void**>(chunk + (blocks - 1) * blockSize_) = freeList_;
  freeList_ = chunk;
  capacityBlocks_ += blocks;
  nextChunkBlocks_ = blocks * 2 > kMaxChunkBlocks ? kMaxChunkBlocks : blocks * 2;
  return true;
}

void* PairObjectPool::Allocate(size_t size) {
  if (size > blockSize_) return nullptr;
  if (freeList_ == nullptr && !AddChunk()) return nullptr;
  void* block = freeList_;
  freeList_ = *static_cast<void**>(block);
  return block;
}

void PairObjectPool::Free(void* block) {
  *static_cast<void**>(block) = freeList_;
  freeList_ = block;
}

bool PairObjectPool::Owns(const void* block) const {
  // Chunks double, so there are few of them.
  const char* at = static_cast<const char*>(block);
  for (int i = 0; i < chunks_.size(); ++i) {
    if (at >= chunks_[i].begin && at < chunks_[i].end) return true;
  }
  return false;
}
