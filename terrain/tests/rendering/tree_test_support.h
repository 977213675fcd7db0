// A mesh-tree prototype record as the tree tests and benchmarks need it: a box standing on the
// ground, unit scale, and a billboard as tall as the box.
#pragma once

#include "terrain/rendering/tree_template_render_data.h"

inline void MakeMeshTreePrototype(TreeTemplateRenderData& data, float halfWidth, float halfHeight, float billboardRadius) {
  data.kind = kTreeTemplateMesh;
  data.boundsCenter = {0.0f, halfHeight, 0.0f};
  data.boundsExtent = {halfWidth, halfHeight, halfWidth};
  data.scale = {1.0f, 1.0f, 1.0f};
  data.billboardRadius = billboardRadius;
  data.billboardHalfHeight = halfHeight;
  data.billboardTop = 2.0f * halfHeight;
}
