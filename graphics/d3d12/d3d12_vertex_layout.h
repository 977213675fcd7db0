// The device's vertex-layout object as the pipeline descriptions read it: one input-element array
// per layout variant (bits 4 to 6 of a pipeline key's flags pick the variant). A layout made from
// the engine's eight vertex channels has one element per channel; variants 1, 2 and 4 add the skin
// stream's elements after them (bone indices; weights and indices for two and for four bones).
#pragma once

#include <cstdint>

#include "platform/d3d12/d3d12_api.h"
#include "graphics/vertex_channels/vertex_format.h"

constexpr int32_t kD3D12VertexLayoutVariantCount = 8;
constexpr uint32_t kD3D12VertexLayoutChannelElements = kVertexChannelCount;
// The input slot of the skin stream the skinned variants read.
constexpr uint32_t kD3D12SkinStreamSlot = 4;

struct D3D12InputLayout {
  const D3D12_INPUT_ELEMENT_DESC* elements;
  uint32_t count;
};

struct D3D12VertexLayout {
  D3D12InputLayout variants[kD3D12VertexLayoutVariantCount];
  // Of a made layout: the channel elements, then every variant's whole array, one block; null for a
  // layout filled in by its user.
  D3D12_INPUT_ELEMENT_DESC* storage;

  // The variant's elements; an empty layout for a variant outside the table.
  D3D12InputLayout GetVariant(int32_t variant) const {
    if (variant < 0 || variant >= kD3D12VertexLayoutVariantCount) return D3D12InputLayout{nullptr, 0};
    return variants[variant];
  }
};

// The device's vertex-layout creation: one element per channel from our channel templates, in the
// channel's stream at its offset; an absent channel (dimension 0) keeps R8G8B8A8_UNORM at offset 0,
// and a format pair no input format serves is reported and left unknown. Every variant is built
// here, so that recording threads only read the layout. Null (reported) when memory runs out.
D3D12VertexLayout* CreateD3D12VertexLayout(const VertexLayoutKey& channels);
void DestroyD3D12VertexLayout(D3D12VertexLayout* layout);
