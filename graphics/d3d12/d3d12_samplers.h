// Samplers: one shared descriptor per sampler state, made on first use and kept for the device's
// life (entries whose references all went stay, at count 0). References hold a key and its
// descriptor; four built-in references and the default sampler (the all-zero key) exist from
// start-up. Used on the device's thread.
#pragma once

#include <cstdint>

#include "graphics/d3d12/d3d12_descriptors.h"

// Filter 0 point, 1 bilinear, 2 trilinear; wrap 0 repeat, 1 clamp; flags bit 0 a distinguishing
// flag, bit 1 a comparison sampler, bit 2 comparison off.
struct D3D12SamplerKey {
  float bias;
  uint8_t filter;
  uint8_t wrap;
  uint8_t anisotropy;
  uint8_t flags;
};
static_assert(sizeof(D3D12SamplerKey) == 8);

constexpr uint32_t kD3D12SamplerKeySeed = 0xDEADBEEFu;
constexpr uint8_t kD3D12SamplerFlagDistinct = 1;
constexpr uint8_t kD3D12SamplerFlagComparison = 2;
constexpr uint8_t kD3D12SamplerFlagComparisonOff = 4;
constexpr int32_t kD3D12BuiltinSamplerCount = 4;

void FillD3D12SamplerDesc(const D3D12SamplerKey& key, D3D12_SAMPLER_DESC* desc);

// False (reported) when the default sampler could not be made.
bool InitD3D12SamplerCache();
void DestroyD3D12SamplerCache();
// One more reference to the key's descriptor (made on first use); a null record when it could not
// be made.
D3D12Descriptor GetD3D12Sampler(const D3D12SamplerKey& key);
D3D12_CPU_DESCRIPTOR_HANDLE GetD3D12DefaultSamplerHandle();
// The key's references in the cache; -1 when it has no entry.
// Entry point for tests' checks: a key's references in the sampler cache; game has no reader.
int32_t GetD3D12SamplerReferences(const D3D12SamplerKey& key);
// Entry point for tests' checks: the entries in the sampler cache; game has no reader.
int32_t GetD3D12SamplerCacheSize();

class D3D12SamplerRef {
 public:
  // The all-zero key, on the default sampler.
  void Init();
  void Assign(const D3D12SamplerKey& key);
  // mode 1 switches comparison off.
  void SetState(int32_t filter, int32_t wrap, int32_t anisotropy, float bias, bool flag, int32_t mode);
  void Release();

  D3D12SamplerKey key{};
  D3D12_CPU_DESCRIPTOR_HANDLE handle{};
  D3D12DescriptorHeapRecord* record = nullptr;  // null: references nothing
};

// 0 point clamp, 1 bilinear clamp, 2 point repeat, 3 bilinear repeat; null out of range or before
// start-up.
D3D12SamplerRef* GetBuiltinD3D12Sampler(int32_t index);
