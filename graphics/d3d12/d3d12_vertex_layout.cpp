#include "graphics/d3d12/d3d12_vertex_layout.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d12/d3d12_device_services.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/device/dxgi_formats.h"

namespace {

constexpr MemoryTag kMemoryTagLayoutElements = 68;
constexpr D3D12_INPUT_CLASSIFICATION kPerVertex = D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA;

// Per channel, in the engine's channel order, with the semantics the content tool's programs read.
constexpr D3D12_INPUT_ELEMENT_DESC kChannelTemplates[kD3D12VertexLayoutChannelElements] = {
    {"POSITION", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0, kPerVertex, 0},
    {"NORMAL", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0, kPerVertex, 0},
    {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0, kPerVertex, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0, kPerVertex, 0},
    {"TEXCOORD", 1, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0, kPerVertex, 0},
    {"TEXCOORD", 2, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0, kPerVertex, 0},
    {"TEXCOORD", 3, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0, kPerVertex, 0},
    {"TANGENT", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0, kPerVertex, 0},
};

// The skin stream of the three skinned variants: one bone index; two and four weights with indices.
constexpr D3D12_INPUT_ELEMENT_DESC kOneBoneElements[1] = {
    {"BLENDINDICES", 0, DXGI_FORMAT_R32_UINT, kD3D12SkinStreamSlot, 0, kPerVertex, 0},
};
constexpr D3D12_INPUT_ELEMENT_DESC kTwoBoneElements[2] = {
    {"BLENDWEIGHT", 0, DXGI_FORMAT_R32G32_FLOAT, kD3D12SkinStreamSlot, 0, kPerVertex, 0},
    {"BLENDINDICES", 0, DXGI_FORMAT_R32G32_UINT, kD3D12SkinStreamSlot, 8, kPerVertex, 0},
};
constexpr D3D12_INPUT_ELEMENT_DESC kFourBoneElements[2] = {
    {"BLENDWEIGHT", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, kD3D12SkinStreamSlot, 0, kPerVertex, 0},
    {"BLENDINDICES", 0, DXGI_FORMAT_R32G32B32A32_UINT, kD3D12SkinStreamSlot, 16, kPerVertex, 0},
};

struct VariantExtra {
  const D3D12_INPUT_ELEMENT_DESC* elements;
  uint32_t count;
};

VariantExtra GetVariantExtra(int32_t variant) {
  switch (variant) {
    case 1: return {kOneBoneElements, 1};
    case 2: return {kTwoBoneElements, 2};
    case 4: return {kFourBoneElements, 2};
    default: return {nullptr, 0};
  }
}

}  // namespace

D3D12VertexLayout* CreateD3D12VertexLayout(const VertexLayoutKey& channels) {
  size_t total = kD3D12VertexLayoutChannelElements;
  for (int32_t variant = 0; variant < kD3D12VertexLayoutVariantCount; ++variant) {
    total += kD3D12VertexLayoutChannelElements + GetVariantExtra(variant).count;
  }
  auto* layout = NewTagged<D3D12VertexLayout>(kMemoryTagD3D12Objects);
  auto* storage = static_cast<D3D12_INPUT_ELEMENT_DESC*>(
      ENGINE_ALLOCATE_ALIGNED(sizeof(D3D12_INPUT_ELEMENT_DESC) * total, 16, kMemoryTagLayoutElements));
  if (layout == nullptr || storage == nullptr) {
    if (layout != nullptr) DeleteTagged(layout, kMemoryTagD3D12Objects);
    if (storage != nullptr) ENGINE_FREE(storage, kMemoryTagLayoutElements);
    ENGINE_REPORT(kReportMemoryError, "Direct3D 12: no memory for a vertex layout");
    return nullptr;
  }
  layout->storage = storage;
  D3D12_INPUT_ELEMENT_DESC* elements = storage;
  for (uint32_t i = 0; i < kD3D12VertexLayoutChannelElements; ++i) {
    D3D12_INPUT_ELEMENT_DESC& element = elements[i];
    element = kChannelTemplates[i];
    const VertexChannelInfo& channel = channels.channels[i];
    if (channel.dimension == 0) continue;
    element.InputSlot = channel.stream;
    element.AlignedByteOffset = channel.offset;
    element.Format = static_cast<DXGI_FORMAT>(GetDxgiVertexChannelFormat(channel.format, channel.dimension));
    if (element.Format == DXGI_FORMAT_UNKNOWN) {
      ENGINE_ERROR("Direct3D 12: vertex channel %u has format %u in %u dimensions, which no input format serves", i,
                   channel.format, channel.dimension);
    }
  }
  D3D12_INPUT_ELEMENT_DESC* next = storage + kD3D12VertexLayoutChannelElements;
  for (int32_t variant = 0; variant < kD3D12VertexLayoutVariantCount; ++variant) {
    const VariantExtra extra = GetVariantExtra(variant);
    memcpy(next, elements, sizeof(D3D12_INPUT_ELEMENT_DESC) * kD3D12VertexLayoutChannelElements);
    if (extra.count > 0) {
      memcpy(next + kD3D12VertexLayoutChannelElements, extra.elements, sizeof(D3D12_INPUT_ELEMENT_DESC) * extra.count);
    }
    layout->variants[variant] = D3D12InputLayout{next, kD3D12VertexLayoutChannelElements + extra.count};
    next += kD3D12VertexLayoutChannelElements + extra.count;
  }
  return layout;
}

void DestroyD3D12VertexLayout(D3D12VertexLayout* layout) {
  if (layout == nullptr) return;
  if (layout->storage != nullptr) ENGINE_FREE(layout->storage, kMemoryTagLayoutElements);
  DeleteTagged(layout, kMemoryTagD3D12Objects);
}

void* D3D12SharedMaps::CreateDeclaration(const VertexLayoutKey& channels) { return CreateD3D12VertexLayout(channels); }

void D3D12SharedMaps::ReleaseDeclaration(void* declaration) {
  DestroyD3D12VertexLayout(static_cast<D3D12VertexLayout*>(declaration));
}
