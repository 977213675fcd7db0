#include "graphics/d3d12/d3d12_render_surfaces.h"

#include <cstring>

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
}

void D3D12DepthSurface::Construct() {
  ConstructHeader(this, 0);
  format = DXGI_FORMAT_UNKNOWN;
  viewDimension = 0;
  resource = nullptr;
}
