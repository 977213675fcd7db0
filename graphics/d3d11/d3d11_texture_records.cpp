#include "graphics/d3d11/d3d11_texture_records.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "graphics/device/device_types.h"

D3D11TextureRecordPool::~D3D11TextureRecordPool() { Clear(); }

void D3D11TextureRecordPool::Clear() {
  for (Block* block = first_; block != nullptr;) {
    Block* next = block->next;
    ENGINE_FREE(block, kMemoryTagDeviceObject);
    block = next;
  }
  first_ = last_ = current_ = nullptr;
}

D3D11TextureRecordPool::Block* D3D11TextureRecordPool::AppendBlock() {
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

D3D11TextureRecord* D3D11TextureRecordPool::Allocate() {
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
  auto* record = reinterpret_cast<D3D11TextureRecord*>(block->records[index]);
  memset(static_cast<void*>(record), 0, sizeof(D3D11TextureRecord));
  return record;
}

bool D3D11TextureRecordPool::Contains(const Block* block, const D3D11TextureRecord* record) {
  const auto address = reinterpret_cast<uintptr_t>(record);
  const auto first = reinterpret_cast<uintptr_t>(&block->records);
  return address >= first && address < first + sizeof(block->records);
}

void D3D11TextureRecordPool::Release(D3D11TextureRecord* record) {
  if (record == nullptr) return;
  Block* block = current_ != nullptr && Contains(current_, record) ? current_ : nullptr;
  for (Block* candidate = first_; block == nullptr && candidate != nullptr; candidate = candidate->next) {
    if (Contains(candidate, record)) block = candidate;
  }
  if (block == nullptr) return;
  const auto index =
      static_cast<uint8_t>((reinterpret_cast<uintptr_t>(record) - reinterpret_cast<uintptr_t>(&block->records)) /
                           sizeof(D3D11TextureRecord));
  block->records[index][0] = block->freeHead;
  block->freeHead = index;
  ++block->freeCount;
  current_ = block;
}

int32_t D3D11TextureRecordPool::GetBlockCount() const {
  int32_t count = 0;
  for (const Block* block = first_; block != nullptr; block = block->next) ++count;
  return count;
}

D3D11TextureRecordPool& GetD3D11TextureRecordPool() {
  static D3D11TextureRecordPool pool;
  return pool;
}
