/*
 * Hands out equal-sized blocks by popping a free list whose links are stored inside the free
 * blocks themselves. Allocate adds a chunk when the list is empty, Deallocate pushes a block back
 * on the front, and FreeAllChunks releases the chunk memory. A separate registry, created by the
 * first registration if need be, owns long-lived pools; destroying it frees each pool's chunks
 * before the pool itself.
 */
#include "foundation/containers/pool_allocator.h"

#include <cstdio>

#include "foundation/reporting/report.h"

namespace {
struct PoolRegistry {
  DynamicArray<PoolAllocator*> pools;
};
PoolRegistry* gPoolRegistry = nullptr;
}  // namespace

void PoolAllocator::Construct(const char*, size_t requestedBlockSize, size_t chunkSize, MemoryTag tag,
                              size_t chunkAlignment) {
  blockSize = requestedBlockSize < kPoolMinimumBlockSize ? kPoolMinimumBlockSize : requestedBlockSize;
  // Rounds up to whole units of 4096: 5000 becomes 8192. A request of 0 stays 0 here and is raised
  // to one unit below.
  chunkBytes = (chunkSize + kPoolChunkGranularity - 1) / kPoolChunkGranularity * kPoolChunkGranularity;
  if (chunkBytes == 0) chunkBytes = kPoolChunkGranularity;
  // The remainder goes unused: 4096 / 48 gives 85 blocks and 16 spare bytes. The result is 0 when
  // a block is larger than a chunk, which AddChunk must catch before it threads any links.
  blocksPerChunk = chunkBytes / blockSize;
  chunks = DynamicArray<void*>{};
  chunks.tag = tag;
  freeList = nullptr;
  canGrow = true;
  alignment = chunkAlignment;
  label = tag;
}

bool PoolAllocator::AddChunk() {
  if (!canGrow) return false;
  if (blocksPerChunk == 0) {
    char text[128];
    std::snprintf(text, sizeof text, "Pool allocator: %zu-byte blocks do not fit its %zu-byte chunks", blockSize,
                  chunkBytes);
    ReportMessage(text, 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    return false;
  }
  char* chunk = static_cast<char*>(AllocateTagged(chunkBytes, alignment, label, 0, __FILE__, __LINE__));
  if (chunk == nullptr) return false;  // reported by the memory manager
  // FreeAllChunks finds chunks only through this list, so one that cannot be recorded is given
  // back at once.
  if (chunks.PushBack(chunk) == nullptr) {
    FreeTagged(chunk, label);
    return false;
  }
  // Threaded in address order so that consecutive allocations are consecutive in memory.
  for (size_t i = 0; i + 1 < blocksPerChunk; ++i) {
    *reinterpret_cast<void**>(chunk + i * blockSize) = chunk + (i + 1) * blockSize;
  }
  *reinterpret_cast<void**>(chunk + (blocksPerChunk - 1) * blockSize) = freeList;
  freeList = chunk;
  return true;
}

void* PoolAllocator::Allocate(size_t size) {
  if (size > blockSize) {
    char text[128];
    std::snprintf(text, sizeof text, "Pool allocator: %zu bytes asked of a pool of %zu-byte blocks", size, blockSize);
    ReportMessage(text, 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    return nullptr;
  }
  if (freeList == nullptr && !AddChunk()) return nullptr;
  void* block = freeList;
  // The link is read before the block is returned, because the caller's data will overwrite it.
  freeList = *static_cast<void**>(block);
  return block;
}

// The block freed last is handed out first; its leading bytes are overwritten by the link.
void PoolAllocator::Deallocate(void* block) {
  if (block == nullptr) return;
  *static_cast<void**>(block) = freeList;
  freeList = block;
}

void PoolAllocator::FreeAllChunks() {
  for (void* chunk : chunks) FreeTagged(chunk, label);
  chunks.Clear();
  chunks.FreeStorage();
  chunks.capacity = 0;
  freeList = nullptr;
}

void CreatePoolAllocatorRegistry() {
  if (gPoolRegistry != nullptr) return;
  gPoolRegistry = NewTagged<PoolRegistry>(kMemoryTagPools);
  if (gPoolRegistry != nullptr) gPoolRegistry->pools.tag = kMemoryTagPools;
}

void DestroyPoolAllocatorRegistry() {
  if (gPoolRegistry == nullptr) return;
  for (PoolAllocator* pool : gPoolRegistry->pools) {
    pool->FreeAllChunks();
    DeleteTagged(pool, kMemoryTagPools);
  }
  gPoolRegistry->pools.FreeStorage();
  DeleteTagged(gPoolRegistry, kMemoryTagPools);
  gPoolRegistry = nullptr;
}

bool RegisterPoolAllocator(PoolAllocator* pool) {
  if (gPoolRegistry == nullptr) CreatePoolAllocatorRegistry();
  if (gPoolRegistry == nullptr) return false;
  DynamicArray<PoolAllocator*>& pools = gPoolRegistry->pools;
  // Asks for half as much again, but at least one more slot: 8 becomes 12, while 1 would stay 1
  // and so becomes 2.
  if (pools.Capacity() < pools.size + 1) {
    size_t grown = pools.Capacity() + pools.Capacity() / 2;
    if (!pools.ReserveElements(grown < pools.size + 1 ? pools.size + 1 : grown)) return false;
  }
  return pools.PushBack(pool) != nullptr;
}

size_t GetRegisteredPoolAllocatorCount() { return gPoolRegistry != nullptr ? gPoolRegistry->pools.size : 0; }
