// Direct3D 11 render surfaces: the colour and depth surface records with their native textures and
// views, the cache of render-target views per mip, face and slice, and the binding of colour
// surfaces, a depth surface and unordered-access views to the output merger. The two back-buffer
// proxy records stand for the real back-buffer surfaces while those change under them.
#pragma once

#include <cstdint>

#include "graphics/d3d11/d3d11_textures.h"
#include "graphics/device/render_surface.h"
#include "platform/d3d11/d3d11_api.h"

// Colour-surface flags.
constexpr uint32_t kD3D11SurfaceMipChain = 0x2;
constexpr uint32_t kD3D11SurfaceSrgb = 0x4;
constexpr uint32_t kD3D11SurfaceRandomWrite = 0x10;
constexpr uint32_t kD3D11SurfaceAutoMips = 0x80;
constexpr uint32_t kD3D11SurfaceVrTexture = 0x400;
// Depth-surface flags.
constexpr uint32_t kD3D11SurfaceShadowMap = 0x8;
constexpr uint32_t kD3D11SurfaceSampledDepth = 0x20;
// Surface dimensions.
constexpr int32_t kD3D11Surface2D = 2;
constexpr int32_t kD3D11Surface3D = 3;
constexpr int32_t kD3D11SurfaceCube = 4;
constexpr int32_t kD3D11Surface2DArray = 5;
constexpr int32_t kD3D11SurfaceCubeArray = 6;

constexpr uint32_t kRenderTargetKeyLinear = 0x8;
constexpr uint32_t kRenderTargetKeyAllSlices = 0xFFFF;
// Bits 0-2 face, bit 3 linear, bits 4-7 mip, bits 8-23 slice.
constexpr uint32_t MakeRenderTargetKey(uint32_t face, uint32_t mip, uint32_t slice, bool linear) {
  return (face & 0x7) | (linear ? kRenderTargetKeyLinear : 0) | ((mip & 0xF) << 4) | ((slice & 0xFFFF) << 8);
}

struct D3D11TargetView {
  uint32_t key;
  ID3D11RenderTargetView* view;
};

struct D3D11ColorSurface : RenderSurface {
  ID3D11Resource* texture;
  ID3D11ShaderResourceView* shaderView;
  ID3D11ShaderResourceView* mipShaderView;
  ID3D11UnorderedAccessView* uavView;
  D3D11TargetView* targetViews;  // memory tag 68
  int32_t targetViewCount;
  int32_t targetViewCapacity;
  int32_t format;  // the render-texture format
};

struct D3D11DepthSurface : RenderSurface {
  ID3D11Resource* texture;
  ID3D11ShaderResourceView* shaderView;
  ID3D11View* extraViews[2];
  ID3D11DepthStencilView* depthView;
  int32_t depthKind;
};

// The view of a key in a colour surface's cache, or null.
ID3D11RenderTargetView* FindRenderTargetView(const D3D11ColorSurface& surface, uint32_t key);

bool CreateColorSurfaceObjects(D3D11ColorSurface& surface, D3D11ResourceTable& table);
bool CreateDepthSurfaceObjects(D3D11DepthSurface& surface, D3D11ResourceTable& table, bool registerTexture,
                               bool sampledOnly);
void ReleaseSurfaceObjects(RenderSurface& surface, D3D11ResourceTable& table);
// The native objects and view list of a record, without touching the texture table.
void ReleaseColorObjects(D3D11ColorSurface& surface);
void ReleaseDepthObjects(D3D11DepthSurface& surface);
// Appends a view to the record's list (tag 68); false when the list cannot grow.
bool AddTargetView(D3D11ColorSurface& surface, uint32_t key, ID3D11RenderTargetView* view);
// Drops the record of the views last given to the output merger (what clears write).
void ForgetBoundTargetViews();
ID3D11Resource* CreateSurfaceTexture(int32_t samples, int32_t dimension, int32_t width, int32_t height, int32_t depth,
                                     int32_t mipCount, DXGI_FORMAT format, uint32_t bindFlags);

// False when the set equals the bound one and force is off.
bool D3D11BindRenderTargets(int32_t count, RenderSurface** colors, RenderSurface* depth, int32_t mip, int32_t face,
                            int32_t slice, D3D11ResourceTable& table, bool force, bool srgbWrite);
void ReapplyRenderTargets(D3D11ResourceTable& table, bool srgbWrite);

void SetTextureUAVSlot(int32_t slot, TextureId texture);
void SetBufferUAVSlot(int32_t slot, int32_t buffer);
void ClearUAVSlots(D3D11ResourceTable& table, bool srgbWrite);
bool HasUAVSlots();

RenderSurface* GetBoundColorSurface(int32_t index);
RenderSurface* GetBoundDepthSurface();
int32_t GetBoundColorCount();
// The views of the last binding; null where none was bound.
ID3D11RenderTargetView* GetBoundColorView(int32_t index);
ID3D11DepthStencilView* GetBoundDepthView();
int32_t GetBoundFace();
// The texture of bound colour target 0 (the real surface behind a proxy), or null.
ID3D11Resource* GetBoundColorTarget0Texture();
RenderSurface* GetActiveColorSurface0();
RenderSurface* GetActiveColor();
RenderSurface* GetActiveDepth();
RenderSurface* GetBackBufferColorProxy();
RenderSurface* GetBackBufferDepthProxy();
void SetActiveBackBufferSurfaces(RenderSurface* color, RenderSurface* depth);

// Allocates the two proxy records (tag 23); false when they cannot be had.
bool CreateBackBufferSurfaceRecords();
void FreeBackBufferSurfaceRecords();
