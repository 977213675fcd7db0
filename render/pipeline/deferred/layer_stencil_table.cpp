/*
 * Gives each layer that some light leaves out a stencil bit, and computes from that the value an
 * object writes and the bits a light tests. ComputeLightExcludedLayers yields the mask for Build;
 * the filled table then serves both ComputeOpaqueStencilReference and GetLightStencilLayerBits, so
 * the two sides agree only while they use the same table. Build has to run before either.
 */
#include "render/pipeline/deferred/layer_stencil_table.h"

#include "foundation/reporting/report.h"
#include "foundation/reporting/report_once.h"
#include "objects/rendering/renderable.h"
#include "render/lighting/lights/visible_light_list.h"

void LayerStencilTable::Build(uint32_t excludedLayerMask) {
  excludedLayers = excludedLayerMask;
  count = 0;
  for (int32_t& bit : stencilBits) bit = -1;
  for (int32_t layer = 0; layer < 32; ++layer) {
    if ((excludedLayerMask & (1u << layer)) == 0) continue;
    // With layers 5 and 9 excluded, layer 5 gets bit 3 (value 8) and layer 9 bit 2 (value 4).
    if (count < kLayerStencilBitCount) stencilBits[layer] = kLayerStencilBitCount - 1 - count;
    ++count;
  }
  if (count > kLayerStencilBitCount) {
    ReportMessageOnce("Lights exclude more than four layers: objects on the fifth and later excluded layers are lit by "
                      "the lights that exclude them",
                      kReportWarning, 0, __FILE__, __LINE__);
  }
}

uint32_t ComputeLightExcludedLayers(const VisibleLightList& lights) {
  uint32_t common = ~0u;
  for (const VisibleLightRecord& record : lights.records) {
    if (record.cullingMask != 0) common &= record.cullingMask;
  }
  return ~common;
}

uint32_t GetLightStencilLayerBits(uint32_t lightCullingMask, const LayerStencilTable& table) {
  uint32_t bits = 0;
  for (int32_t layer = 0; layer < 32; ++layer) {
    if ((lightCullingMask & (1u << layer)) != 0) continue;
    if (table.stencilBits[layer] >= 0) bits |= 1u << table.stencilBits[layer];
  }
  return bits;
}

uint8_t ComputeOpaqueStencilReference(bool realtimeLit, bool withinShadowDistance, int32_t layer,
                                      const LayerStencilTable& table) {
  // The parts occupy separate bits, so adding never carries: realtime-lit, beyond the shadow
  // distance and on a layer with bit 3 gives 0xC0 + 0x20 + 8 = 0xE8.
  uint32_t reference = realtimeLit ? kStencilDrawn | kStencilRealtimeLit : kStencilDrawn;
  if (!withinShadowDistance) reference += kStencilBeyondShadowDistance;
  const int32_t bit = table.BitOf(layer);
  if (bit >= 0) reference += 1u << bit;
  return static_cast<uint8_t>(reference);
}

bool IsNodeLightmapped(const RenderNode& node) { return (node.block.lightmapIndices[0] | 1u) != kNoLightmap; }
