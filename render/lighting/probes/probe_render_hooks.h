#pragma once
// What the renderer asks of the cube probes: the per-node blend from the view's copy of the probe
// data, and the anchor look-up that fills a render node's probe box and forced slot.
#include "render/pipeline/nodes/render_node_services.h"

// The node services with the probe-anchor look-up; the other answers are the defaults.
class ProbeNodeServices : public RenderNodeServices {
 public:
  void LookUpProbeAnchor(Object* anchor, const AABB& worldBounds, AABB* box, int16_t indices[2]) override;
};
