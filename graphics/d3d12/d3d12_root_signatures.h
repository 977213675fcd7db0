// Root signatures made only of descriptor tables, one per shape of resource counts: per shader
// stage one table of its shader-resource and constant-buffer views and one of its samplers, and one
// table of unordered-access views for all stages. The record tells the draw-state code which root
// parameter holds which stage's table.
#pragma once

#include <cstdint>

#include "graphics/d3d12/d3d12_pipeline_descriptions.h"
#include "platform/d3d12/d3d12_api.h"

constexpr uint8_t kD3D12RootKeyUavMask = 0x7F;
constexpr uint8_t kD3D12RootKeyVisibleToAll = 0x80;  // every table visible to all stages (compute)
constexpr uint8_t kD3D12NoRootParameter = 255;

// Counts per stage (vertex, pixel, geometry, hull, domain), then the UAV count with the flag.
struct RootSignatureKey {
  uint8_t srvCounts[kD3D12StageCount];
  uint8_t cbvCounts[kD3D12StageCount];
  uint8_t samplerCounts[kD3D12StageCount];
  uint8_t uavCountAndFlags;
};
static_assert(sizeof(RootSignatureKey) == 16);

struct alignas(16) D3D12RootSignatureRecord {
  RootSignatureKey key;
  // Null when it could not be made: draws and dispatches with it are skipped.
  ID3D12RootSignature* rootSignature;
  uint8_t tableIndices[kD3D12StageCount];    // the stage's SRV/CBV table, or kD3D12NoRootParameter
  uint8_t samplerIndices[kD3D12StageCount];  // the stage's sampler table, or kD3D12NoRootParameter
  uint8_t uavIndex;
};

// A new record for the key (null, reported, when no memory can be had); its root signature is null
// when serialisation or creation failed (both logged with their result, the first with the error
// text).
D3D12RootSignatureRecord* CreateD3D12RootSignature(const RootSignatureKey& key);
// Releases the root signature and frees the record; nothing for null.
void DestroyD3D12RootSignature(D3D12RootSignatureRecord* record);
// Fills the record's indices from its key and serialises the description: the blob (the caller
// releases it), or null when serialisation failed (logged).
ID3DBlob* SerializeD3D12RootSignature(D3D12RootSignatureRecord* record);
