/*
 * Fills render nodes for the three kinds of tree drawable: plain mesh trees, detail-level meshes
 * and billboards. The two mesh kinds share one fill path and differ in the draw kind they pass,
 * while billboards build an impostor record instead. Layer and wind come from the owning instance
 * set, which must outlive its drawables. RefreshWind has to run before FillRenderNode, because the
 * fill reads the wind state that the refresh stored. A fill returns the node index, or -1 when it
 * cannot produce a node.
 */
#include "terrain/rendering/trees/tree_renderables.h"

#include <new>

#include "objects/core/object_table.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_draw_references.h"
#include "render/pipeline/impostors/impostor_asset.h"
#include "render/pipeline/impostors/impostor_drawing.h"
#include "render/pipeline/impostors/impostor_renderer.h"
#include "render/pipeline/nodes/render_node_fill.h"
#include "render/textures/materials/material.h"
#include "terrain/components/vegetation_component.h"
#include "terrain/rendering/trees/tree_instance_set.h"

namespace {

// The node of a mesh drawable: the mesh uploaded first, its draw references in the frame's writer.
int32_t FillTreeMeshNode(Renderable& drawable, Mesh* mesh, int32_t drawKind, RenderNode* nodes,
                         const RenderNodeFillArguments& arguments) {
  // Each failure leaves before the node is touched, so a result of -1 means the slot was not
  // written.
  if (mesh == nullptr) return -1;
  // A pending upload has to come before the buffer test below, or a mesh with changes still
  // waiting could be rejected or drawn from old data.
  if ((mesh->meshFlags & kMeshUploadPendingBits) != 0) mesh->UploadToDevice();
  if (mesh->GetSharedData() == nullptr || mesh->GetGpuBuffers() == nullptr) return -1;
  void* room = TakeScratchRoom(*arguments.writer, sizeof(MeshDrawReferences));
  if (room == nullptr) return -1;
  RenderNode& node = nodes[arguments.nodeIndex];
  CopyToRenderNode(drawable, arguments.detailFade, node);
  FillMaterialList(drawable, *arguments.writer, node);
  // Built in the writer's scratch room, so it must not be deleted; its memory belongs to the
  // writer.
  auto* references = new (room) MeshDrawReferences;
  references->Init(*mesh, nullptr, 0, nullptr, nullptr);
  // Drawables of the same mesh get the same key.
  node.batchKey = static_cast<int32_t>(mesh->renderId);
  SetMeshNodeCallbacks(node, references);
  node.passVariant = drawKind;
  node.layer = drawable.GetLayer();
  return arguments.nodeIndex;
}

Object* Resolve(GlobalObjectId id) { return id != 0 ? ResolveObjectReference(&id) : nullptr; }

}  // namespace

bool MaterialIdSwitchesWindOn(GlobalObjectId material) {
  Object* object = Resolve(material);
  // The id may resolve to nothing or to another type, so the type is checked before the cast; both
  // cases count as wind off.
  return object != nullptr && IsA(object, &Material::typeInfo) && MaterialSwitchesWindOn(static_cast<Material*>(object));
}

TreeRenderable::TreeRenderable(TreeInstanceSet& set, uint32_t index, int32_t kind)
    : owner(&set), instance(index), treeRenderableKind(kind) {}

// Read through the owner, so a changed layer shows at the next call without touching each
// drawable.
int32_t TreeRenderable::GetLayer() const { return owner->layer; }

// Keeps a pointer to the prototype's material list, not a copy. The list must stay at its address
// while the drawable lives, and edits to it are seen at once.
MeshTreeRenderable::MeshTreeRenderable(TreeInstanceSet& set, uint32_t index, Mesh* treeMesh,
                                       const DynamicArray<GlobalObjectId>* prototypeMaterials)
    : TreeRenderable(set, index, kTreeRenderableMesh), materials(prototypeMaterials), mesh(treeMesh) {}

int32_t MeshTreeRenderable::GetMaterialCount() const {
  return materials != nullptr ? static_cast<int32_t>(materials->size) : 0;
}

void MeshTreeRenderable::GetMaterialAt(int32_t index, GlobalObjectId* out) const {
  *out = 0;
  if (materials == nullptr || index < 0 || static_cast<size_t>(index) >= materials->size) return;
  // An id that no longer resolves leaves the output at 0, so the material count can exceed the
  // number of usable materials.
  Object* material = Resolve((*materials)[static_cast<size_t>(index)]);
  if (material != nullptr) *out = material->GetObjectId();
}

int32_t MeshTreeRenderable::FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) {
  return FillTreeMeshNode(*this, mesh, kTreeDrawKindMesh, nodes, arguments);
}

LodTreeRenderable::LodTreeRenderable(TreeInstanceSet& set, uint32_t index, Mesh* rendererMesh, int32_t windRecord)
    : TreeRenderable(set, index, kTreeRenderableLod), mesh(rendererMesh), windRecordIndex(windRecord) {
  materials.tag = kMemoryTagRenderableSheets;
}

// The list's storage is given back here, so this destructor must run even when the drawable's own
// memory goes back with its arena.
LodTreeRenderable::~LodTreeRenderable() { materials.FreeStorage(); }

void LodTreeRenderable::GetMaterialAt(int32_t index, GlobalObjectId* out) const {
  *out = index >= 0 && static_cast<size_t>(index) < materials.size ? materials[static_cast<size_t>(index)] : 0;
}

int32_t LodTreeRenderable::FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) {
  // The draw kind follows the last refresh: a simulated wind record selects the wind variant,
  // anything else the plain mesh.
  return FillTreeMeshNode(*this, mesh, windActive != 0 ? kTreeDrawKindWindMesh : kTreeDrawKindMesh, nodes, arguments);
}

void LodTreeRenderable::RefreshWind() {
  // A drawable with wind switched off asks with -1 in place of its record. The answer replaces
  // sheet and active state either way, so nothing stays from an earlier refresh.
  const TreeWindSheet wind = owner->GetWindSheet(windSwitchedOff != 0 ? -1 : windRecordIndex, false);
  SetSharedPropertySheet(wind.sheet);
  windActive = wind.active ? 1 : 0;
}

BillboardTreeRenderable::BillboardTreeRenderable(TreeInstanceSet& set, uint32_t index, ImpostorAsset* asset,
                                                 int32_t windRecord)
    : TreeRenderable(set, index, kTreeRenderableBillboard), impostorAsset(asset), windRecordIndex(windRecord) {}

int32_t BillboardTreeRenderable::FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) {
  if (impostorAsset == nullptr) return -1;
  void* room = TakeScratchRoom(*arguments.writer, sizeof(ImpostorNodeRecord));
  if (room == nullptr) return -1;
  RenderNode& node = nodes[arguments.nodeIndex];
  CopyToRenderNode(*this, arguments.detailFade, node);
  FillMaterialList(*this, *arguments.writer, node);
  // The data is acquired after the checks that can fail, so an abandoned fill holds nothing. The
  // cleanup callback set below is the counterpart that releases the record once the node is done.
  node.customData = new (room)
      ImpostorNodeRecord{impostorAsset->AcquireData(), billboardWidth, billboardHeight, rotation, 0, 0, windPhase};
  node.draw = &DrawImpostorNode;
  node.batchDraw = &DrawImpostorNodes;
  node.cleanup = &ReleaseImpostorNodeRecord;
  node.passVariant = kTreeDrawKindBillboard;
  node.layer = GetLayer();
  return arguments.nodeIndex;
}

void BillboardTreeRenderable::RefreshWind() {
  // Worked out anew from the current material on each refresh, unlike the detail-level mesh, which
  // reads a stored switch.
  windSwitchedOff = MaterialIdSwitchesWindOn(GetReferenceWord()) ? 0 : 1;
  const TreeWindSheet wind = owner->GetWindSheet(windSwitchedOff != 0 ? -1 : windRecordIndex, true);
  SetSharedPropertySheet(wind.sheet);
  // The phase is copied into the node record at fill time, so a later refresh does not reach nodes
  // already filled.
  windPhase = wind.phase;
}
