// A list of fixed-size blocks under one memory label that hands out 4-byte-aligned slots from the
// last block, adding a block (at least as large as the request) when a slot does not fit. Slots are
// never freed one by one: Rewind frees every block but the first and starts it over.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/memory/memory_manager.h"

class ChainedBlockArena {
 public:
  ChainedBlockArena(size_t blockSize, MemoryTag label);
  ~ChainedBlockArena();
  ChainedBlockArena(const ChainedBlockArena&) = delete;
  ChainedBlockArena& operator=(const ChainedBlockArena&) = delete;

  // Null (reported) when a new block cannot be had or size overflows; the arena is unchanged then.
  void* Allocate(size_t size);
  // The same for an object that needs alignment (a power of two up to 16): the slot starts padded.
  void* AllocateAligned(size_t size, size_t alignment);
  void Rewind();
  size_t BlockCount() const;

 private:
  struct Block {
    Block* next;
    size_t capacity;
    size_t used;
  };
  Block* AddBlock(size_t capacity);
  static uint8_t* DataOf(Block* block) { return reinterpret_cast<uint8_t*>(block + 1); }

  size_t blockSize_;
  MemoryTag label_;
  Block* first_ = nullptr;
  Block* last_ = nullptr;
};
