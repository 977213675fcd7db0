// The device states of the per-light steps of the deferred shading and light pre-pass paths, and of
// the reflection-probe volumes: which stencil passes a light takes (its light mode), whether it
// draws full screen or as its volume, whether that volume is first marked in the stencil (0x10),
// and the stencil, cull and depth set-up of each pass. The shading passes test the classification
// the opaque pass wrote (layer_stencil_table.h) and clear the volume mark as they shade.
#pragma once

#include <cstdint>

#include "graphics/device/device_types.h"

class LightRenderData;
struct LayerStencilTable;
struct VisibleLightRecord;

// Device comparison, stencil-operation and cull values these states use.
constexpr uint8_t kCompareEqual = 3;
constexpr uint8_t kCompareLessEqual = 4;
constexpr uint8_t kCompareGreater = 5;
constexpr uint8_t kCompareNotEqual = 6;
constexpr uint8_t kCompareAlways = 8;
constexpr uint8_t kStencilOpKeep = 0;
constexpr uint8_t kStencilOpZero = 1;
constexpr uint8_t kStencilOpReplace = 2;
constexpr uint8_t kStencilOpInvert = 5;
constexpr int32_t kCullNone = 0;
constexpr int32_t kCullFront = 1;
constexpr int32_t kCullBack = 2;

// Light modes: 0 realtime only (every drawn pixel, may mark its volume), 1 mixed (realtime-lit
// pixels only), 2 baked or area (two passes: realtime-lit pixels, then every drawn pixel).
int32_t ComputeLightPassMode(const LightRenderData& light);

struct LightPassPlan {
  int32_t mode;
  bool fullScreen;   // directional, or the volume crosses both planes
  bool volumeMark;   // spot or point, mode 0, crossing neither plane
  uint32_t layerBits;
  int32_t passCount;
  uint8_t passReferenceBits[2];
  int32_t cullMode;
  uint8_t depthFunction;
};
LightPassPlan PlanLightPasses(const VisibleLightRecord& light, const LayerStencilTable& table);

// The opaque pass's classification state: read 0xFF, write 0xEF, always, replace on pass.
StencilStateDesc MakeClassificationStencil();
// Stencil off: masks 0xFF, always, keep.
StencilStateDesc MakeStencilOff();
// Marks the volume: write 0x10, invert on depth fail, always (not equal with layer bits); the
// reference is layerBits | referenceBits.
StencilStateDesc MakeVolumeMarkStencil(uint32_t layerBits);
// A shading pass over pixels whose bits under readBase | layerBits equal readBase | referenceBits
// (with the mark also 0x10, which the pass then zeroes). *reference gets the pass's reference.
StencilStateDesc MakeShadeStencil(uint8_t readBase, uint32_t layerBits, uint8_t referenceBits, bool volumeMark,
                                  int32_t* reference);
// Pass i of a planned light (readBase 0xC0 for mode 1, else 0x80).
StencilStateDesc MakeLightPassStencil(const LightPassPlan& plan, int32_t pass, int32_t* reference);
