/*
 * Connects render nodes to the reflection probe code: one hook blends probes for a node from the
 * view's probe snapshot, the other resolves a node's probe anchor into a box and two 16-bit
 * values.
 */
#include "render/lighting/probes/probe_render_hooks.h"

#include <algorithm>
#include <cstdint>

#include "render/lighting/cameras/culling/culling_output.h"
#include "render/lighting/lights/forward_light_assignment.h"
#include "render/lighting/probes/cube_probe_manager.h"
#include "objects/rendering/renderable.h"

namespace {
// The node keeps its forced slot and importance as 16-bit values.
int16_t Narrow(int32_t value) {
  // Clamps before the cast so that large values saturate: 40000 becomes 32767 instead of wrapping
  // to -25536, and -1 passes unchanged.
  return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}
}  // namespace

void ForwardLightingHooks::BlendReflectionProbes(const ViewRenderData* renderData, const RenderNode& node,
                                                 ProbeBlendRecord* out) {
  if (renderData == nullptr) {
    out->Clear();
    return;
  }
  const ProbeDataSnapshot& snapshot = renderData->probes;
  ComputeBlendRecordForNode(snapshot, node, snapshot.defaultBlend, out);
}

void ProbeNodeServices::LookUpProbeAnchor(Object* anchor, const AABB& worldBounds, AABB* box, int16_t indices[2]) {
  int32_t slot = -1, importance = -1;
  ResolveProbeAnchor(anchor, worldBounds, box, &slot, &importance);
  indices[0] = Narrow(slot);
  indices[1] = Narrow(importance);
}
