// The CPU copies of a device's constant buffers, found by the buffer's name id and byte size. A
// block is uploaded at its first use in a frame: the frame's end marks every block for upload again,
// since the upload memory of its last placement is recycled with the frame. A parallel recording
// device starts from a copy of the main device's blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

struct D3D12ConstantBlock {
  uint32_t size;
  uint8_t* data;  // 16-byte aligned
  uint8_t dirty;
  uint64_t gpuAddress;  // of the last upload; 0 until uploaded
};

class ConstantBlockMap {
 public:
  // Both parts of the key are kept whole: a key of 32 bits (id | size << 16) would give a 64 KiB
  // block the key of an empty one and let ids above 16 bits meet other blocks' sizes.
  static uint64_t MakeKey(uint32_t id, uint32_t size) { return static_cast<uint64_t>(size) << 32 | id; }

  void Construct();
  // The block of (id, size), made when it is new; with data, size bytes are copied into it (and the
  // block is marked dirty). Null (reported) when a new block's memory cannot be had.
  D3D12ConstantBlock* Get(uint32_t id, uint32_t size, const void* data);
  D3D12ConstantBlock* Find(uint32_t id, uint32_t size) const;
  // A new block of the key, dirty, not uploaded; null (reported) when its memory cannot be had.
  D3D12ConstantBlock* Insert(uint64_t key, uint32_t size);
  void MarkAllForUpload();
  // Gets or makes each block of the other map and copies its bytes.
  void CopyFrom(const ConstantBlockMap& other);
  // Frees every block.
  void Clear();
  void Destroy() { Clear(); }
  size_t Count() const { return blocks_.size(); }

 private:
  std::map<uint64_t, D3D12ConstantBlock> blocks_;
};
