// The Direct3D 11 capability fill and format tables: the engine texture format to DXGI format table
// (linear and sRGB), the render-texture and depth formats, the typeless family of a format and the
// supported sample counts, and the GraphicsCapabilities record filled from the device's feature
// level, its adapter and its format answers.
#pragma once

#include <cstdint>

#include "graphics/device/dxgi_formats.h"
#include "graphics/device/graphics_capabilities.h"
#include "platform/d3d11/d3d11_api.h"

constexpr int32_t kD3D11FeatureLevelCount = 7;
// Render-texture formats stored as depth.
constexpr int32_t kD3D11RenderTextureDepth = 1;
constexpr int32_t kD3D11RenderTextureShadowMap = 3;
// The adapter the system names its software rasterizer.
constexpr uint32_t kSoftwareRasterizerVendor = 0x1414;
constexpr uint32_t kSoftwareRasterizerDevice = 0x8C;

struct D3D11TextureFormatRow {
  int32_t format;  // the engine texture format
  DXGI_FORMAT linear;
  DXGI_FORMAT srgb;
};

// 0 for 9_1 up to 6 for 11_1; any other level 0.
int32_t GetFeatureLevelIndex(uint32_t level);
// The feature-level index of the created device (from GraphicsCapabilities).
int32_t GetD3D11FeatureLevelIndex();
inline bool IsD3D11Level10(int32_t levelIndex) { return levelIndex >= 3; }

void FillD3D11TextureFormatTable();
const D3D11TextureFormatRow& GetD3D11TextureFormatTableRow(int32_t format);
// The row used for a format at the device's level: the table row, or the special rows of format 1
// below level 10, format 9 at level 9_1 and format 14. Formats outside 0 to 61 give the empty row.
D3D11TextureFormatRow GetTextureFormatRow(int32_t format);
bool IsTextureFormatSupported(int32_t format);

DXGI_FORMAT GetRenderTextureDXGIFormat(int32_t renderTextureFormat, bool srgb);
DXGI_FORMAT GetRenderTextureViewFormat(int32_t renderTextureFormat, bool srgb);
// The texture format of a render surface: the typeless family from level 10, the format below.
DXGI_FORMAT GetRenderTextureStorageFormat(int32_t renderTextureFormat);
DXGI_FORMAT GetDepthTextureFormat(int32_t depthKind);
DXGI_FORMAT GetDepthViewFormat(int32_t depthKind);
struct DepthSurfaceFormats {
  DXGI_FORMAT texture;
  DXGI_FORMAT depthView;
  DXGI_FORMAT shaderView;
};
// shadowMap: the surface's shadow-map flag; sixteenBitShadows: the application setting.
DepthSurfaceFormats GetDepthSurfaceFormats(bool shadowMap, int32_t depthKind, bool sixteenBitShadows);
// Halves the wanted count until the device has a quality level for it; 1 at worst. Counts of 1 or
// less are returned without asking.
int32_t GetSupportedSampleCount(DXGI_FORMAT format, int32_t wanted);

void FillD3D11Capabilities(GraphicsCapabilities& caps);
