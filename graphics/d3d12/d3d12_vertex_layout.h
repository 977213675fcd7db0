// The device's vertex-layout object as the pipeline descriptions read it: one input-element array
// per layout variant (bits 4 to 6 of a pipeline key's flags pick the variant).
#pragma once

#include <cstdint>

#include "platform/d3d12/d3d12_api.h"

constexpr int32_t kD3D12VertexLayoutVariantCount = 8;

struct D3D12InputLayout {
  const D3D12_INPUT_ELEMENT_DESC* elements;
  uint32_t count;
};

struct D3D12VertexLayout {
  D3D12InputLayout variants[kD3D12VertexLayoutVariantCount];

  // The variant's elements; an empty layout for a variant outside the table.
  D3D12InputLayout GetVariant(int32_t variant) const {
    if (variant < 0 || variant >= kD3D12VertexLayoutVariantCount) return D3D12InputLayout{nullptr, 0};
    return variants[variant];
  }
};
