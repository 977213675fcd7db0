// The device's colour and depth surface records: the shared record plus the Direct3D 12 resource,
// its view dimension and formats. A swap chain owns one pair per surface set; its colour surface
// is a multisampled texture or the back buffer itself.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/d3d12/d3d12_descriptors.h"
#include "graphics/device/render_surface.h"
#include "platform/d3d12/d3d12_api.h"

// Views of a surface are kept in arrays of this tag.
constexpr MemoryTag kMemoryTagD3D12SurfaceViews = 68;
// The flags bit of a colour surface that renders in sRGB.
constexpr uint32_t kD3D12SurfaceSrgb = 0x4;

class D3D12ColorSurface : public RenderSurface {
 public:
  // The defaults: zero header, one sample, dimension 2, marked a colour back-buffer surface.
  void Construct();

  int32_t viewDimension;  // a D3D12_RTV_DIMENSION
  ID3D12Resource* resource;
  DXGI_FORMAT srgbFormat;
  DXGI_FORMAT linearFormat;
  int32_t textureFormat;
  DynamicArray<D3D12Descriptor> views;
};

class D3D12DepthSurface : public RenderSurface {
 public:
  void Construct();

  DXGI_FORMAT format;
  int32_t viewDimension;  // a D3D12_DSV_DIMENSION
  ID3D12Resource* resource;
};
