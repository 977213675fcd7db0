// The drawables a tree renderer makes for its tree instances: one per near mesh tree, and per
// detail-level-group tree one per mesh renderer of its levels plus one billboard card. They live in
// the instance set's arena, take their layer from it and read their wind through it.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix44.h"
#include "objects/core/object_ids.h"
#include "render/lighting/renderables/one_frame_renderables.h"

class ImpostorAsset;
class Mesh;
class TreeInstanceSet;

enum TreeRenderableKind : int32_t {
  kTreeRenderableMesh = 0,
  kTreeRenderableLod = 1,
  kTreeRenderableBillboard = 2,
};

// Draw kinds of the nodes the renderables fill.
constexpr int32_t kTreeDrawKindBillboard = 1;
constexpr int32_t kTreeDrawKindWindMesh = 2;
constexpr int32_t kTreeDrawKindMesh = 3;

class TreeRenderable : public Kind9Renderable {
 public:
  TreeRenderable(TreeInstanceSet& owner, uint32_t instance, int32_t kind);
  int32_t GetLayer() const override;
  uint32_t GetLayerMask() const { return 1u << (static_cast<uint32_t>(GetLayer()) & 31u); }

  TreeInstanceSet* owner;
  uint32_t instance;
  int32_t treeRenderableKind;
};

class MeshTreeRenderable final : public TreeRenderable {
 public:
  MeshTreeRenderable(TreeInstanceSet& owner, uint32_t instance, Mesh* treeMesh,
                     const DynamicArray<GlobalObjectId>* prototypeMaterials);
  int32_t GetMaterialCount() const override;
  // The material object's id, 0 for none.
  void GetMaterialAt(int32_t index, GlobalObjectId* out) const override;
  int32_t FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) override;

  const DynamicArray<GlobalObjectId>* materials;  // the prototype's mesh materials
  Mesh* mesh;
};

class LodTreeRenderable final : public TreeRenderable {
 public:
  LodTreeRenderable(TreeInstanceSet& owner, uint32_t instance, Mesh* rendererMesh, int32_t windRecord);
  ~LodTreeRenderable() override;
  int32_t GetMaterialCount() const override { return static_cast<int32_t>(materials.size); }
  void GetMaterialAt(int32_t index, GlobalObjectId* out) const override;
  int32_t FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) override;
  // Takes the wind record's full-layout sheet (none when switched off) and whether it is simulated.
  void RefreshWind();

  DynamicArray<GlobalObjectId> materials;  // the source renderer's, copied at creation
  Matrix44 localMatrix;                    // the source renderer's place in its group
  Mesh* mesh;
  int32_t windRecordIndex;
  uint8_t windActive = 0;
  uint8_t windSwitchedOff = 0;
};

class BillboardTreeRenderable final : public TreeRenderable {
 public:
  BillboardTreeRenderable(TreeInstanceSet& owner, uint32_t instance, ImpostorAsset* asset, int32_t windRecord);
  int32_t FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) override;
  // Switched off when its material is missing, lacks the wind switch or holds the off value; takes
  // the compact sheet and the wind phase.
  void RefreshWind();

  ImpostorAsset* impostorAsset;
  int32_t windRecordIndex;
  float billboardWidth = 0.0f;
  float billboardHeight = 0.0f;
  float rotation = 0.0f;
  float windPhase = 0.0f;
  uint8_t windSwitchedOff = 1;
};

// The wind switch of the material of id: false when it does not resolve, lacks the switch or holds
// the off value.
bool MaterialIdSwitchesWindOn(GlobalObjectId material);
