// A run of render nodes: consecutive draw records of the render-node batcher whose nodes share their
// callbacks, handed as one to the first node's batch-draw callback. DrawRenderNodeRun is that
// callback for nodes that draw meshes: it joins statically batched entries into one static-batch
// draw and small meshes into one dynamic batch, and draws everything else through each node's own
// draw callback; a run with an instancing drawer goes to the drawer whole.
#pragma once

#include <cstdint>

#include "objects/rendering/renderable.h"
#include "render/pipeline/instancing/instancing_layout.h"

// The batcher's draw record: the node's index in the queue and its extra value (the submesh, or the
// caller's per-draw value). Two 32-bit words, the record instanced drawing takes as it is.
using RenderNodeDrawRecord = InstancedObject;
static_assert(sizeof(RenderNodeDrawRecord) == 8);

// Draws a whole run with instancing.
class InstancingDrawer {
 public:
  virtual ~InstancingDrawer() = default;
  virtual void DrawRun(RenderNode* nodes, const RenderNodeDrawRecord* entries, int32_t count,
                       const uint32_t* appliedPass) = 0;
};

struct RenderNodeRun {
  const RenderNodeDrawRecord* entries;
  int32_t count;
  // Set by the batcher: dynamic batching is tried only when it is 1.
  uint8_t flag;
  // The batcher's drawer while instancing is active, else null.
  InstancingDrawer* instancing;
};
