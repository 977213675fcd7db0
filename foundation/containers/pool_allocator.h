// PoolAllocator: equal-sized blocks from large chunks, freed blocks kept on a free list, for records
// created and destroyed often (callback records, list nodes). Memory comes from the memory manager a
// chunk at a time and goes back only with FreeAllChunks. No lock: a pool belongs to one thread at a
// time or to its owner's lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"

// Tag of registered pools, the registry and the usual chunk tag of small-record pools.
constexpr MemoryTag kMemoryTagPools = 72;
// Every block holds at least the free list's link.
constexpr size_t kPoolMinimumBlockSize = sizeof(void*);
constexpr size_t kPoolChunkGranularity = 4096;

struct PoolAllocator {
  size_t blockSize;
  size_t chunkBytes;
  size_t blocksPerChunk;
  DynamicArray<void*> chunks;
  void* freeList;
  bool canGrow;
  size_t alignment;
  MemoryTag label;

  // The name is for the caller's records only. chunkSize is rounded up to a multiple of 4096 and
  // should be at least blockSize (no block fits otherwise, and allocation reports and fails).
  void Construct(const char* name, size_t blockSize, size_t chunkSize, MemoryTag label, size_t alignment);
  // Null when size exceeds the block size (reported) or no chunk can be added.
  void* Allocate(size_t size);
  void* AllocateBlock() { return Allocate(blockSize); }
  // Null does nothing; blocks are not checked against the pool.
  void Deallocate(void* block);
  // Frees every chunk and the chunk list; every block becomes invalid.
  void FreeAllChunks();
  void Destroy() { FreeAllChunks(); }

 private:
  bool AddChunk();
};

// The process-wide registry of pools that live until program exit. Registered pools are allocated
// under kMemoryTagPools and owned by the registry, which frees them at exit.
void CreatePoolAllocatorRegistry();
// tests replace the pool registry here so the leak checker sees what is left; game keeps it until the process ends.
void DestroyPoolAllocatorRegistry();
// False (the pool stays the caller's) when the registry cannot grow.
bool RegisterPoolAllocator(PoolAllocator* pool);
// entry point for tests' checks: how many pools are registered; game has no reader.
size_t GetRegisteredPoolAllocatorCount();
