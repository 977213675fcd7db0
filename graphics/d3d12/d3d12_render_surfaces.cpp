#include "graphics/d3d12/d3d12_render_surfaces.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "graphics/d3d12/d3d12_geometry_buffer.h"
#include "graphics/d3d12/d3d12_loading.h"

namespace {

void ConstructHeader(RenderSurface* surface, uint8_t color) {
  memset(static_cast<void*>(surface), 0, sizeof(RenderSurface));
  surface->samples = 1;
  surface->dimension = 2;
  surface->color = color;
  surface->backBuffer = 1;
}

}  // namespace

void D3D12ColorSurface::Construct() {
  ConstructHeader(this, 1);
  viewDimension = 0;
  resource = nullptr;
  srgbFormat = DXGI_FORMAT_UNKNOWN;
  linearFormat = DXGI_FORMAT_UNKNOWN;
  textureFormat = 0;
  views = DynamicArray<D3D12Descriptor>();
  views.tag = kMemoryTagD3D12SurfaceViews;
  shaderView = {};
  unorderedView = {};
  providedByVr = 0;
}

void D3D12DepthSurface::Construct() {
  ConstructHeader(this, 0);
  format = DXGI_FORMAT_UNKNOWN;
  viewDimension = 0;
  resource = nullptr;
  depthFormat = 0;
  shaderView = {};
}

int32_t GetD3D12RtvDimension(int32_t dimension, bool multisampled) {
  switch (dimension) {
    case kD3D12Surface2D:
      return multisampled ? D3D12_RTV_DIMENSION_TEXTURE2DMS : D3D12_RTV_DIMENSION_TEXTURE2D;
    case kD3D12Surface3D:
      return D3D12_RTV_DIMENSION_TEXTURE3D;
    case kD3D12SurfaceCube:
    case kD3D12Surface2DArray:
    case kD3D12SurfaceCubeArray:
      return multisampled ? D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY : D3D12_RTV_DIMENSION_TEXTURE2DARRAY;
    default:
      ENGINE_ERROR("Direct3D 12: surface dimension %d has no render-target view", dimension);
      return 0;
  }
}

int32_t GetD3D12SrvDimension(int32_t dimension, bool multisampled) {
  switch (dimension) {
    case kD3D12Surface2D:
      return multisampled ? D3D12_SRV_DIMENSION_TEXTURE2DMS : D3D12_SRV_DIMENSION_TEXTURE2D;
    case kD3D12Surface3D:
      return D3D12_SRV_DIMENSION_TEXTURE3D;
    case kD3D12SurfaceCube:
      return multisampled ? D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY : D3D12_SRV_DIMENSION_TEXTURECUBE;
    case kD3D12Surface2DArray:
      return multisampled ? D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY : D3D12_SRV_DIMENSION_TEXTURE2DARRAY;
    case kD3D12SurfaceCubeArray:
      return multisampled ? D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY : D3D12_SRV_DIMENSION_TEXTURECUBEARRAY;
    default:
      ENGINE_ERROR("Direct3D 12: surface dimension %d has no shader-resource view", dimension);
      return 0;
  }
}

D3D12DepthSurfaceFormats GetD3D12DepthSurfaceFormats(int32_t depthFormat, bool comparison) {
  if (comparison) return {DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_R32_FLOAT};
  if (depthFormat == 1) return {DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM};
  return {DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_D32_FLOAT_S8X24_UINT, DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS};
}

ID3D12Resource* CreateD3D12SurfaceResource(const D3D12SurfaceResourceDesc& desc, uint32_t mips, DXGI_FORMAT format) {
  ID3D12Device* device = GetD3D12Device();
  if (device == nullptr) return nullptr;
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  heap.CreationNodeMask = 1;
  heap.VisibleNodeMask = 1;
  D3D12_RESOURCE_DESC resource{};
  resource.Dimension =
      desc.dimension == kD3D12Surface3D ? D3D12_RESOURCE_DIMENSION_TEXTURE3D : D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  resource.Width = static_cast<UINT64>(desc.width);
  resource.Height = static_cast<UINT>(desc.height);
  resource.DepthOrArraySize = static_cast<UINT16>(desc.depthOrArraySize > 0 ? desc.depthOrArraySize : 1);
  resource.MipLevels = static_cast<UINT16>(mips);
  resource.Format = format;
  resource.SampleDesc.Count = static_cast<UINT>(desc.samples > 0 ? desc.samples : 1);
  resource.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
  resource.Flags = desc.flags;
  ID3D12Resource* made = nullptr;
  const HRESULT result = device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &resource, D3D12_RESOURCE_STATE_COMMON,
                                                         desc.clearValue, IID_ID3D12Resource, reinterpret_cast<void**>(&made));
  if (!D3D12Succeeded(result) || made == nullptr) {
    ENGINE_ERROR("Direct3D 12: a surface of %d x %d x %d in format %u could not be made (0x%08X)", desc.width,
                 desc.height, desc.depthOrArraySize, static_cast<uint32_t>(format), static_cast<uint32_t>(result));
    return nullptr;
  }
  SetD3D12ObjectName(made, desc.dimension == kD3D12Surface3D
                               ? FormatString("surface %d x %d x %d", desc.width, desc.height, desc.depthOrArraySize).CStr()
                               : FormatString("surface %d x %d", desc.width, desc.height).CStr());
  RegisterD3D12ResourceState(made, D3D12_RESOURCE_STATE_COMMON);
  return made;
}
