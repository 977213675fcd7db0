/*
 * Builds input-element arrays for pipeline creation out of an engine vertex-channel key, with
 * every variant prepared in advance. One block of memory holds a template of the channel elements
 * followed by each variant's complete array, and the layout's table points into that block. The
 * D3D12SharedMaps hooks at the end hand such layouts out, and take them back, as untyped pointers.
 */
#include "graphics/d3d12/d3d12_vertex_layout.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d12/d3d12_device_services.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/device/dxgi_formats.h"

namespace {

constexpr MemoryTag kMemoryTagLayoutElements = 68;
// The shared element as this API's description, in the given slot.
D3D12_INPUT_ELEMENT_DESC MakeElement(const DxgiInputElement& element, uint32_t slot) {
  return {element.semantic, element.index, static_cast<DXGI_FORMAT>(element.format), slot, element.offset,
          D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};
}

// The skin stream's elements a variant adds: none but for 1, 2 and 4 bones.
uint32_t GetVariantExtraCount(int32_t variant) {
  // Variants 0, 3, 5, 6 and 7 stop here and consist of the channel elements alone.
  if (variant != 1 && variant != 2 && variant != 4) return 0;
  uint32_t count = 0;
  GetDxgiSkinStreamElements(variant, &count);
  return count;
}

}  // namespace

D3D12VertexLayout* CreateD3D12VertexLayout(const VertexLayoutKey& channels) {
  // The first term is the template, the loop adds the variants. With eight channels that is 8 + 8
  // * 8 = 72 elements plus the skin extras; the fill loop below must advance by the same amounts
  // or it would run past the block.
  size_t total = kD3D12VertexLayoutChannelElements;
  for (int32_t variant = 0; variant < kD3D12VertexLayoutVariantCount; ++variant) {
    total += kD3D12VertexLayoutChannelElements + GetVariantExtraCount(variant);
  }
  auto* layout = NewTagged<D3D12VertexLayout>(kMemoryTagD3D12Objects);
  auto* storage = static_cast<D3D12_INPUT_ELEMENT_DESC*>(
      ENGINE_ALLOCATE_ALIGNED(sizeof(D3D12_INPUT_ELEMENT_DESC) * total, 16, kMemoryTagLayoutElements));
  // Both allocations are attempted before either is checked, so whichever one succeeded is given
  // back.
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
    element = MakeElement(GetDxgiVertexChannelElements()[i], 0);
    const VertexChannelInfo& channel = channels.channels[i];
    // An absent channel still keeps its element, with the template's format in slot 0, so a
    // channel's index is also its element index.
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
    const uint32_t extra = GetVariantExtraCount(variant);
    memcpy(next, elements, sizeof(D3D12_INPUT_ELEMENT_DESC) * kD3D12VertexLayoutChannelElements);
    uint32_t count = 0;
    // For a variant without extras the loop runs zero times, so skin is not read then.
    const DxgiInputElement* skin = GetDxgiSkinStreamElements(variant, &count);
    for (uint32_t i = 0; i < extra; ++i) {
      next[kD3D12VertexLayoutChannelElements + i] = MakeElement(skin[i], kD3D12SkinStreamSlot);
    }
    // The array is borrowed from storage and ends with it. With eight channels variant 0 starts at
    // element 8 and variant 1 at 16; variant 2 starts at 24 plus the extras of variant 1.
    layout->variants[variant] = D3D12InputLayout{next, kD3D12VertexLayoutChannelElements + extra};
    next += kD3D12VertexLayoutChannelElements + extra;
  }
  return layout;
}

// Storage is null for a layout its user filled in; the elements of such a layout are not freed
// here.
void DestroyD3D12VertexLayout(D3D12VertexLayout* layout) {
  if (layout == nullptr) return;
  if (layout->storage != nullptr) ENGINE_FREE(layout->storage, kMemoryTagLayoutElements);
  DeleteTagged(layout, kMemoryTagD3D12Objects);
}

void* D3D12SharedMaps::CreateDeclaration(const VertexLayoutKey& channels) { return CreateD3D12VertexLayout(channels); }

// The pointer must be one CreateDeclaration returned, as the cast checks nothing.
void D3D12SharedMaps::ReleaseDeclaration(void* declaration) {
  DestroyD3D12VertexLayout(static_cast<D3D12VertexLayout*>(declaration));
}
