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
// Surface flags: a mip chain, rendering in sRGB, a comparison (shadow) depth surface, unordered
// access (random write).
constexpr uint32_t kD3D12SurfaceMipmapped = 0x2;
constexpr uint32_t kD3D12SurfaceSrgb = 0x4;
constexpr uint32_t kD3D12SurfaceComparison = 0x8;
constexpr uint32_t kD3D12SurfaceRandomWrite = 0x10;
// A mipmapped surface whose mips are drawn again whenever it stops being a target.
constexpr uint32_t kD3D12SurfaceAutoMips = 0x80;
// A colour surface whose resource the VR runtime provides (and takes back when it goes).
constexpr uint32_t kD3D12SurfaceVrProvided = 0x400;
// Surface dimensions.
constexpr int32_t kD3D12Surface2D = 2;
constexpr int32_t kD3D12Surface3D = 3;
constexpr int32_t kD3D12SurfaceCube = 4;
constexpr int32_t kD3D12Surface2DArray = 5;
constexpr int32_t kD3D12SurfaceCubeArray = 6;

// The view dimensions of a surface dimension (0, reported, for a dimension outside the tables).
int32_t GetD3D12RtvDimension(int32_t dimension, bool multisampled);
int32_t GetD3D12SrvDimension(int32_t dimension, bool multisampled);

// The formats of a depth surface: the typeless resource, the depth-stencil view and the shader view.
// Comparison surfaces are 32-bit float, depth format 1 is 16-bit, any other 32-bit float with stencil.
struct D3D12DepthSurfaceFormats {
  DXGI_FORMAT typeless;
  DXGI_FORMAT view;
  DXGI_FORMAT shader;
};
D3D12DepthSurfaceFormats GetD3D12DepthSurfaceFormats(int32_t depthFormat, bool comparison);

struct D3D12SurfaceResourceDesc {
  int32_t width;
  int32_t height;
  int32_t depthOrArraySize;
  D3D12_RESOURCE_FLAGS flags;
  int32_t dimension;  // a surface dimension: 3 makes a 3D texture, any other a 2D one
  int32_t samples;
  const D3D12_CLEAR_VALUE* clearValue;
};
// A committed surface texture in COMMON, named after its size and registered with the worker; null
// (reported with the HRESULT) when it could not be made.
ID3D12Resource* CreateD3D12SurfaceResource(const D3D12SurfaceResourceDesc& desc, uint32_t mips, DXGI_FORMAT format);

class D3D12ColorSurface : public RenderSurface {
 public:
  // The defaults: zero header, one sample, dimension 2, marked a colour back-buffer surface.
  void Construct();

  int32_t viewDimension;  // a D3D12_RTV_DIMENSION
  ID3D12Resource* resource;
  DXGI_FORMAT srgbFormat;
  DXGI_FORMAT linearFormat;
  int32_t textureFormat;
  // Per mip level 1 to mips - 1 and face: the render-target view at face x (levels - 1) + level - 1.
  DynamicArray<D3D12Descriptor> views;
  D3D12Descriptor shaderView;     // sampled surfaces
  D3D12Descriptor unorderedView;  // random-write surfaces
  uint8_t providedByVr;           // the VR runtime gave the resource and takes it back
};

class D3D12DepthSurface : public RenderSurface {
 public:
  void Construct();

  DXGI_FORMAT format;
  int32_t viewDimension;  // a D3D12_DSV_DIMENSION
  ID3D12Resource* resource;
  int32_t depthFormat;         // 0 none, 1 16-bit, 2 32-bit float with stencil
  D3D12Descriptor shaderView;  // sampled surfaces
};
