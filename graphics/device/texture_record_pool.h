// TextureRecordPool: the process-wide store the back-ends take their per-texture records from:
// blocks of 255 records, each block with its own free list threaded through the first byte of its
// free records, so that a texture never takes a heap allocation of its own. Allocation takes from
// the block used last when it has room, else the first block with room, else a new block; a
// release finds the block of the address (the block used last first). Not locked: the thread that
// owns the device uses it.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "graphics/device/device_types.h"

constexpr int32_t kTextureRecordsPerBlock = 255;

template <typename Record>
class TextureRecordPool {
 public:
  TextureRecordPool() = default;
  ~TextureRecordPool() { Clear(); }
  TextureRecordPool(const TextureRecordPool&) = delete;
  TextureRecordPool& operator=(const TextureRecordPool&) = delete;

  // A zeroed record; null (reported by the allocator) when a new block cannot be had.
  Record* Allocate() {
    Block* block = current_ != nullptr && current_->freeCount > 0 ? current_ : nullptr;
    for (Block* candidate = first_; block == nullptr && candidate != nullptr; candidate = candidate->next) {
      if (candidate->freeCount > 0) block = candidate;
    }
    if (block == nullptr) block = AppendBlock();
    if (block == nullptr) return nullptr;
    current_ = block;
    const uint8_t index = block->freeHead;
    block->freeHead = block->records[index][0];
    --block->freeCount;
    auto* record = reinterpret_cast<Record*>(block->records[index]);
    memset(static_cast<void*>(record), 0, sizeof(Record));
    return record;
  }

  void Release(Record* record) {
    if (record == nullptr) return;
    Block* block = current_ != nullptr && Contains(current_, record) ? current_ : nullptr;
    for (Block* candidate = first_; block == nullptr && candidate != nullptr; candidate = candidate->next) {
      if (Contains(candidate, record)) block = candidate;
    }
    if (block == nullptr) return;
    const auto index = static_cast<uint8_t>(
        (reinterpret_cast<uintptr_t>(record) - reinterpret_cast<uintptr_t>(&block->records)) / sizeof(Record));
    block->records[index][0] = block->freeHead;
    block->freeHead = index;
    ++block->freeCount;
    current_ = block;
  }

  int32_t GetBlockCount() const {
    int32_t count = 0;
    for (const Block* block = first_; block != nullptr; block = block->next) ++count;
    return count;
  }

  // Frees every block (records still out become invalid).
  void Clear() {
    for (Block* block = first_; block != nullptr;) {
      Block* next = block->next;
      ENGINE_FREE(block, kMemoryTagDeviceObject);
      block = next;
    }
    first_ = last_ = current_ = nullptr;
  }

 private:
  struct Block {
    Block* next;
    uint8_t freeHead;
    uint8_t freeCount;
    alignas(Record) uint8_t records[kTextureRecordsPerBlock][sizeof(Record)];
  };

  Block* AppendBlock() {
    auto* block = static_cast<Block*>(ENGINE_ALLOCATE_ALIGNED(sizeof(Block), 16, kMemoryTagDeviceObject));
    if (block == nullptr) return nullptr;
    block->next = nullptr;
    block->freeHead = 0;
    block->freeCount = kTextureRecordsPerBlock;
    for (int32_t i = 0; i < kTextureRecordsPerBlock; ++i) block->records[i][0] = static_cast<uint8_t>(i + 1);
    if (last_ != nullptr) {
      last_->next = block;
    } else {
      first_ = block;
    }
    last_ = block;
    return block;
  }

  static bool Contains(const Block* block, const Record* record) {
    const auto address = reinterpret_cast<uintptr_t>(record);
    const auto first = reinterpret_cast<uintptr_t>(&block->records);
    return address >= first && address < first + sizeof(block->records);
  }

  Block* first_ = nullptr;
  Block* last_ = nullptr;
  Block* current_ = nullptr;  // the block the last allocation or release used
};
