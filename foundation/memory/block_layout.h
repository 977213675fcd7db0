// Three small allocation utilities on the tagged allocation interface. BlockLayout plans several
// arrays inside one allocation (each aligned; pointers to the arrays are written where the caller
// says, also into arrays earlier in the same block) and makes that one allocation. BlockArena hands
// out large 128-byte-aligned blocks for transient data and frees them all at once. LinearBlockWriter
// fills one arena block at a time: its user appends at the write offset and asks for a new block when
// the current one is full.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/memory/memory_manager.h"

// One planned array. With parent -1, destination is the address of a pointer variable outside the
// block; otherwise it is the byte offset of a pointer field inside the parent entry's array.
struct BlockLayoutEntry {
  int32_t parent;
  size_t offset;
  size_t byteSize;
  uintptr_t destination;
};

// A local planning record. The caller provides room for the entries it adds (BlockLayoutStorage
// below carries its own).
struct BlockLayout {
  size_t totalSize;
  uint32_t entryCount;
  size_t alignment;
  BlockLayoutEntry* entries;
  uint32_t entryCapacity;
  // Set when an array's size or offset does not fit in size_t, or an array was refused; Allocate
  // then allocates nothing.
  bool overflowed;

  void Init(BlockLayoutEntry* entryStorage, uint32_t capacity);
  // Appends an array of count elements aligned to alignment (a power of two) and returns its entry
  // index. parent names an entry added earlier, or -1 with destination the address of a pointer.
  // An entry beyond the provided room is reported and returns -1. A parent not added before, a
  // pointer field that does not fit inside the parent's array, or an alignment that is not a power
  // of two is reported, returns -1 and fails the layout. A size that overflows size_t is reported;
  // the entry is kept so that its destination receives null, and the layout fails.
  int32_t AddArray(uintptr_t destination, int32_t parent, size_t elementSize, size_t count, size_t alignment);
  int32_t AddArray(void** destination, size_t elementSize, size_t count, size_t alignment) {
    return AddArray(reinterpret_cast<uintptr_t>(destination), -1, elementSize, count, alignment);
  }
  // One allocation of totalSize bytes; then every entry's address is written to its destination.
  // On failure (the manager has reported it, or the layout overflowed) the outside destinations
  // receive null and null is returned.
  void* Allocate(MemoryTag tag) const;
};

template <uint32_t kEntries>
struct BlockLayoutStorage : BlockLayout {
  BlockLayoutEntry storage[kEntries];
  BlockLayoutStorage() { Init(storage, kEntries); }
};

class BlockArena {
 public:
  static constexpr uint32_t kMaxBlocks = 8192;
  // The capacity named in the error report when the table is full.
  static constexpr uint64_t kReportedCapacityBytes = 0x10000000;

  // An empty arena; name is not owned.
  void Construct(const char* name, MemoryTag tag);
  // Safe to call from several threads at once (not together with FreeAllBlocks). Beyond kMaxBlocks
  // blocks an error is reported and null is returned.
  void* AllocateBlock(size_t size);
  void FreeAllBlocks();
  void Destroy() { FreeAllBlocks(); }

  MemoryTag GetTag() const { return tag_; }
  uint32_t GetBlockCounter() const { return blockCounter_.load(std::memory_order_relaxed); }

 private:
  MemoryTag tag_;
  const char* name_;
  void* blocks_[kMaxBlocks];
  std::atomic<uint32_t> blockCounter_;
};

// Belongs to one thread at a time; writers of several threads may share one arena.
struct LinearBlockWriter {
  static constexpr uint32_t kFirstBlockSize = 0x8000;

  void* block;
  uint32_t writeOffset;
  uint32_t blockSize;
  BlockArena* arena;

  // Both bind the writer to the arena and take a first block of kFirstBlockSize bytes.
  void Construct(BlockArena* blockArena) { Attach(blockArena); }
  void Attach(BlockArena* blockArena);
  void* StartNewBlock(uint32_t size);
  // Copies size bytes and returns the copy (null, reported by the arena, when no block can be had).
  // Sizes are rounded up to kAppendGranule, so that every copy keeps the alignment of the records
  // that hold matrices and pointers; a copy that does not fit the current block starts a new one of
  // max(kFirstBlockSize, rounded size) bytes.
  static constexpr uint32_t kAppendGranule = 16;
  void* Append(const void* data, size_t size);
};
