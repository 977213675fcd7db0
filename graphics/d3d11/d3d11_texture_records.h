// The Direct3D 11 texture record (native texture, its views, the sampling key and the DXGI format)
// and the process-wide pool the records come from: blocks of 255 records, each block with its own
// free list threaded through the first byte of its free records, so that a texture never takes a
// heap allocation of its own.
#pragma once

#include <cstdint>

#include "platform/d3d11/d3d11_api.h"

// Sampling-key flags.
constexpr uint8_t kSamplingComparison = 0x2;
constexpr uint8_t kSamplingComparisonDisabled = 0x4;

struct D3D11SamplingKey {
  float mipBias;
  uint8_t filter;  // 0 point, 1 bilinear, 2 trilinear
  uint8_t wrap;    // 0 repeat, 1 clamp
  uint8_t anisotropy;
  uint8_t flags;
};
static_assert(sizeof(D3D11SamplingKey) == 8, "the sampling key is two words");

struct D3D11TextureRecord {
  ID3D11Resource* texture;
  ID3D11ShaderResourceView* shaderView;
  ID3D11UnorderedAccessView* accessView;
  D3D11SamplingKey sampling;
  DXGI_FORMAT format;
};

constexpr int32_t kTextureRecordsPerBlock = 255;

class D3D11TextureRecordPool {
 public:
  D3D11TextureRecordPool() = default;
  ~D3D11TextureRecordPool();
  D3D11TextureRecordPool(const D3D11TextureRecordPool&) = delete;
  D3D11TextureRecordPool& operator=(const D3D11TextureRecordPool&) = delete;

  // A zeroed record; null (reported by the allocator) when a new block cannot be had.
  D3D11TextureRecord* Allocate();
  void Release(D3D11TextureRecord* record);
  int32_t GetBlockCount() const;
  // Frees every block (records still out become invalid).
  void Clear();

 private:
  struct Block {
    Block* next;
    uint8_t freeHead;
    uint8_t freeCount;
    alignas(D3D11TextureRecord) uint8_t records[kTextureRecordsPerBlock][sizeof(D3D11TextureRecord)];
  };
  Block* AppendBlock();
  static bool Contains(const Block* block, const D3D11TextureRecord* record);

  Block* first_ = nullptr;
  Block* last_ = nullptr;
  Block* current_ = nullptr;  // the block the last allocation or release used
};

D3D11TextureRecordPool& GetD3D11TextureRecordPool();
