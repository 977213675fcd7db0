// What a texture id stands for in the Direct3D 12 back-end (found through TextureHandleMap): the
// resource, its shader-resource and unordered-access views, its sampler, and the surface it belongs
// to when it is a render surface's.
#pragma once

#include <cstdint>

#include "graphics/d3d12/d3d12_descriptors.h"
#include "graphics/d3d12/d3d12_samplers.h"
#include "platform/d3d12/d3d12_api.h"

class RenderSurface;

struct D3D12TextureRecord {
  ID3D12Resource* resource;
  D3D12Descriptor shaderView;
  void* registry;
  D3D12Descriptor unorderedView;  // no record: none
  D3D12SamplerRef sampler;
  int32_t reserved;
  RenderSurface* surface;   // the render surface whose texture this is, else null
  int32_t allocationKind;   // 0 committed, 1 large-texture heap, 2 small-texture heap, 4 reserved

  // Nothing held, on the default sampler.
  void Construct() {
    resource = nullptr;
    shaderView = {};
    registry = nullptr;
    unorderedView = {};
    sampler = D3D12SamplerRef{};
    sampler.Init();
    reserved = 0;
    surface = nullptr;
    allocationKind = 0;
  }
};
