/*
 * Keeps a 16-byte aligned CPU buffer for each pair of id and size, in an ordered map whose key
 * joins the two. Get is the usual way in: it looks a block up, makes it through Insert when absent
 * and overwrites its bytes when the caller brings some. The map owns the buffers, so Clear has to
 * free them before it drops the entries.
 */
#include "graphics/d3d12/d3d12_constant_blocks.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d12/d3d12_device_services.h"

void ConstantBlockMap::Construct() { Clear(); }

D3D12ConstantBlock* ConstantBlockMap::Find(uint32_t id, uint32_t size) const {
  const auto found = blocks_.find(MakeKey(id, size));
  return found != blocks_.end() ? const_cast<D3D12ConstantBlock*>(&found->second) : nullptr;
}

D3D12ConstantBlock* ConstantBlockMap::Insert(uint64_t key, uint32_t size) {
  // Zero bytes still get a block of their own, so that every key answers an address.
  void* data = ENGINE_ALLOCATE_ALIGNED(size != 0 ? size : 16, 16, kMemoryTagD3D12Objects);
  if (data == nullptr) {
    ENGINE_ERROR("Direct3D 12: no memory for a constant block of %u bytes", size);
    return nullptr;
  }
  memset(data, 0, size);
  D3D12ConstantBlock& block = blocks_[key];
  block = D3D12ConstantBlock{size, static_cast<uint8_t*>(data), 1, 0};
  return &block;
}

D3D12ConstantBlock* ConstantBlockMap::Get(uint32_t id, uint32_t size, const void* data) {
  D3D12ConstantBlock* block = Find(id, size);
  if (block == nullptr) block = Insert(MakeKey(id, size), size);
  if (block == nullptr) return nullptr;
  if (data != nullptr) {
    memcpy(block->data, data, size);
    block->dirty = 1;
  }
  return block;
}

void ConstantBlockMap::MarkAllForUpload() {
  for (auto& [key, block] : blocks_) {
    block.dirty = 1;
    block.gpuAddress = 0;
  }
}

void ConstantBlockMap::CopyFrom(const ConstantBlockMap& other) {
  if (&other == this) return;
  for (const auto& [key, block] : other.blocks_) {
    // The key's low 32 bits are the id: size 256 with id 7 gives 0x0000010000000007, which is cut
    // back to 7. Blocks found only in this map stay.
    Get(static_cast<uint32_t>(key), block.size, block.data);
  }
}

void ConstantBlockMap::Clear() {
  for (auto& [key, block] : blocks_) ENGINE_FREE(block.data, kMemoryTagD3D12Objects);
  blocks_.clear();
}
