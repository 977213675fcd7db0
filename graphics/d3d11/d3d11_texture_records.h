// The Direct3D 11 texture record (native texture, its views, the sampling key and the DXGI format)
// and the process-wide pool the records come from.
#pragma once

#include <cstdint>

#include "graphics/device/texture_record_pool.h"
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

using D3D11TextureRecordPool = TextureRecordPool<D3D11TextureRecord>;

D3D11TextureRecordPool& GetD3D11TextureRecordPool();
