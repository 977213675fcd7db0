// Render state on Direct3D 11: blend, depth, stencil and raster descriptions interned as handles for
// the device's lifetime, blend objects made with their handle, and depth-stencil and rasterizer
// objects resolved lazily before a draw from the current handles and the device-wide modifiers,
// each made once per distinct resolved key.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>

#include "graphics/device/device_types.h"
#include "graphics/device/dxgi_formats.h"
#include "platform/d3d11/d3d11_api.h"

// Every byte written: the cull mode after forcing, the biases after the global offsets and the
// reversal, then faces swapped, projection inverted, wireframe, scissor enabled.
struct ResolvedRasterKey {
  int32_t cullMode;
  int32_t depthBias;
  float slopeScaledDepthBias;
  uint8_t facesSwapped;
  uint8_t projectionInverted;
  uint8_t wireframe;
  uint8_t scissorEnabled;
};
// Zero-filled before use: the stencil description, the depth description (its comparison after the
// reversed-depth swap), faces swapped, a zero byte.
struct ResolvedDepthStencilKey {
  StencilStateDesc stencil;
  DepthStateDesc depth;
  uint8_t facesSwapped;
  uint8_t zero;
};
static_assert(sizeof(ResolvedRasterKey) == 16 && sizeof(ResolvedDepthStencilKey) == 16);

// Orders keys by their bytes as an unsigned byte string.
template <typename Key>
struct KeyBytesLess {
  bool operator()(const Key& a, const Key& b) const { return std::memcmp(&a, &b, sizeof(Key)) < 0; }
};

// What the resolution reads of the device base.
struct D3D11StateModifiers {
  bool invertCulling;
  bool invertProjection;
  int32_t forcedCullMode;
  float depthBiasOffset;
  float slopeBiasOffset;
  bool reversedDepth;
};

class D3D11RenderStateCache {
 public:
  D3D11RenderStateCache() = default;
  ~D3D11RenderStateCache() { ReleaseAll(); }
  D3D11RenderStateCache(const D3D11RenderStateCache&) = delete;
  D3D11RenderStateCache& operator=(const D3D11RenderStateCache&) = delete;

  const BlendState* CreateBlendState(const BlendStateDesc& desc);
  const DepthState* CreateDepthState(const DepthStateDesc& desc);
  const StencilState* CreateStencilState(const StencilStateDesc& desc);
  const RasterState* CreateRasterState(const RasterStateDesc& desc);

  void SetBlendState(const BlendState* state);
  void SetDepthState(const DepthState* state);
  void SetStencilState(const StencilState* state, uint32_t reference);
  void SetRasterState(const RasterState* state);
  // What changed in the modifiers; each drops the resolved objects it feeds.
  void DropRaster() { resolvedRaster = nullptr; }
  void DropDepthStencil() { resolvedDepthStencil = nullptr; }
  void SetObjectInvertCulling(bool invert);
  void SetWireframe(bool enable);
  void SetScissorEnabled(bool enable);

  // Before every draw, depth-stencil first.
  void ApplyDepthStencilState(const D3D11StateModifiers& modifiers);
  void ApplyRasterState(const D3D11StateModifiers& modifiers);

  // Clears the current handles and resolved objects; the maps and handles stay.
  void Reset();
  void ReleaseAll();

  const BlendState* currentBlend = nullptr;
  const RasterState* currentRaster = nullptr;
  const DepthState* currentDepth = nullptr;
  const StencilState* currentStencil = nullptr;
  ID3D11RasterizerState* resolvedRaster = nullptr;
  ID3D11DepthStencilState* resolvedDepthStencil = nullptr;
  uint32_t stencilRef = 0;
  uint32_t appliedStencilRef = 0xFFFFFFFFu;
  bool objectInvertCulling = false;
  bool wireframe = false;
  bool scissorEnabled = false;

  size_t RasterObjectCount() const { return rasterObjects_.size(); }
  size_t DepthStencilObjectCount() const { return depthStencilObjects_.size(); }

 private:
  ID3D11BlendState* MakeBlendObject(const BlendStateDesc& desc);
  void ReportFailure(int kind, HRESULT result);

  std::map<BlendStateDesc, BlendState, KeyBytesLess<BlendStateDesc>> blends_;
  std::map<DepthStateDesc, DepthState, KeyBytesLess<DepthStateDesc>> depths_;
  std::map<StencilStateDesc, StencilState, KeyBytesLess<StencilStateDesc>> stencils_;
  std::map<RasterStateDesc, RasterState, KeyBytesLess<RasterStateDesc>> rasters_;
  std::map<ResolvedRasterKey, ID3D11RasterizerState*, KeyBytesLess<ResolvedRasterKey>> rasterObjects_;
  std::map<ResolvedDepthStencilKey, ID3D11DepthStencilState*, KeyBytesLess<ResolvedDepthStencilKey>>
      depthStencilObjects_;
  std::array<bool, 3> failureReported_ = {};
};
