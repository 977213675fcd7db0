// What the tree tests and benchmarks share: a mesh-tree prototype record (a box standing on the
// ground, unit scale, and a billboard as tall as the box) and the classes a prototype of detail
// levels and impostor cards is made of.
#pragma once

#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_holder.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/pipeline/detail/detail_level_group.h"
#include "render/pipeline/impostors/impostor_asset.h"
#include "render/pipeline/impostors/impostor_renderer.h"
#include "render/pipeline/nodes/renderer.h"
#include "terrain/rendering/tree_template_render_data.h"

// Defines the classes of a detail-level prototype, stopping at the first that fails; the undefine
// goes in the opposite order.
inline bool DefineTreePrototypeClasses() {
  return DefineMeshClass() && DefineMeshHolderClass() && DefineRendererClass() && DefineMeshRenderComponentClass() &&
         DefineDetailLevelGroupClass() && DefineImpostorAssetClass() && DefineImpostorRendererClass();
}
inline void UndefineTreePrototypeClasses() {
  UndefineImpostorRendererClass();
  UndefineImpostorAssetClass();
  UndefineDetailLevelGroupClass();
  UndefineMeshRenderComponentClass();
  UndefineRendererClass();
  UndefineMeshHolderClass();
  UndefineMeshClass();
}

inline void MakeMeshTreePrototype(TreeTemplateRenderData& data, float halfWidth, float halfHeight, float billboardRadius) {
  data.kind = kTreeTemplateMesh;
  data.boundsCenter = {0.0f, halfHeight, 0.0f};
  data.boundsExtent = {halfWidth, halfHeight, halfWidth};
  data.scale = {1.0f, 1.0f, 1.0f};
  data.billboardRadius = billboardRadius;
  data.billboardHalfHeight = halfHeight;
  data.billboardTop = 2.0f * halfHeight;
}
