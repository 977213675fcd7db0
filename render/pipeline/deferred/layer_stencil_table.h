// The stencil classification the deferred shading and light pre-pass paths share. The opaque pass
// writes per pixel: 0x80 drawn, 0x40 lit by realtime lights (neither lightmapped nor probe-lit),
// 0x20 beyond the shadow distance, and bits 3 to 0 for up to four layers that some light excludes;
// 0x10 is the light passes' volume mark and stays out of the opaque pass's write mask (0xEF). A
// light pass then tests the bits of the layers that light excludes, so those pixels stay unlit.
#pragma once

#include <cstdint>

struct RenderNode;
struct VisibleLightList;

constexpr uint8_t kStencilDrawn = 0x80;
constexpr uint8_t kStencilRealtimeLit = 0x40;
constexpr uint8_t kStencilBeyondShadowDistance = 0x20;
constexpr uint8_t kStencilVolumeMark = 0x10;
constexpr uint8_t kGBufferStencilWriteMask = 0xEF;
constexpr int32_t kLayerStencilBitCount = 4;

struct LayerStencilTable {
  uint32_t excludedLayers = 0;
  int32_t stencilBits[32];
  int32_t count = 0;

  // Every entry -1, then the excluded layers from bit 0 upward take bits 3, 2, 1, 0; later excluded
  // layers keep -1 (objects on them are lit by the lights that exclude them) but are counted, and
  // reported once.
  void Build(uint32_t excludedLayerMask);
  int32_t BitOf(int32_t layer) const { return layer >= 0 && layer < 32 ? stencilBits[layer] : -1; }
};

// The layers some visible light leaves out: the complement of the AND of the culling masks of all
// visible lights (main light first), lights with a mask of 0 ignored.
uint32_t ComputeLightExcludedLayers(const VisibleLightList& lights);
// For every layer the light's culling mask lacks, that layer's stencil bit when it has one.
uint32_t GetLightStencilLayerBits(uint32_t lightCullingMask, const LayerStencilTable& table);
// The reference the opaque pass writes for a node: 0x80, 0xC0 when it takes realtime light, +0x20
// beyond the shadow distance, + the bit of its layer.
uint8_t ComputeOpaqueStencilReference(bool realtimeLit, bool withinShadowDistance, int32_t layer,
                                      const LayerStencilTable& table);
// Whether the node lights through lightmaps (low bit of the index ignored, 0xFFFE none).
bool IsNodeLightmapped(const RenderNode& node);
