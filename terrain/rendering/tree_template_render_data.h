// What the tree renderer and the billboard atlas know of one tree prototype: the kind of model its
// prefab is (a mesh holder with a renderer, or a detail-level group), its bounds and scale, the
// sizes of its billboard, and for mesh trees a copy of every material to draw the mesh with and a
// copy switched to the billboard shader. Built once per prototype; never read from the prefab again.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/vector_math.h"
#include "objects/core/object_ids.h"

class Entity;
class Material;
class Renderer;
struct PlacedTree;

enum TreeTemplateKind : int32_t {
  kTreeTemplateNone = 0,      // preparation failed: its trees are not drawn
  kTreeTemplateMesh = 1,      // a mesh holder with a renderer
  kTreeTemplateLodGroup = 2,  // a detail-level group
};

constexpr Float3 kTreeUnitScale{1.0f, 1.0f, 1.0f};
constexpr float kTreeDefaultBillboardValue = 1.0f;
constexpr float kTreeFactorNumerator = 1.0f;
constexpr float kTreeDefaultColorComponent = 1.0f;
constexpr float kTreeBillboardHeightFactor = 1.0f;
// A little room around the crown so that no leaf touches the billboard's edge.
constexpr float kTreeBillboardRadiusFactor = 1.05f;
// rotation is a full angle; the quaternion takes half of it.
constexpr float kTreeHalfAngleFactor = 0.5f;
constexpr Float3 kTreeRotationAxis{0.0f, 1.0f, 0.0f};

// The names behind the billboard material values and the billboard shader dependency.
constexpr const char* kTreeBillboardColorPropertyName = "_TreeBillboardTint";
constexpr const char* kTreeBillboardFactorSourcePropertyName = "_TreeCutoff";
constexpr const char* kTreeBillboardFactorPropertyName = "_TreeBillboardScale";
constexpr const char* kTreeBillboardMatrixPropertyName = "_TreeBillboardRotation";
constexpr const char* kTreeBillboardShaderDependencyName = "TreeBillboardPass";

// Fixed source lines of the preparation's reports.
constexpr int32_t kTreeReportLineNoMaterials = 43;
constexpr int32_t kTreeReportLineBadMaterial = 51;
constexpr int32_t kTreeReportLineBadLevelRenderer = 87;
constexpr int32_t kTreeReportLineEarlyImpostor = 93;
constexpr int32_t kTreeReportLineEmptyBounds = 110;
constexpr int32_t kTreeReportLineNoBillboardShader = 140;
constexpr int32_t kTreeReportLineUnusablePrefab = 160;
constexpr int32_t kTreeReportLineUnresolvedPrefab = 289;

struct TreeTemplateRenderData {
  TreeTemplateRenderData();
  TreeTemplateRenderData(const TreeTemplateRenderData& other);
  TreeTemplateRenderData& operator=(const TreeTemplateRenderData& other);
  ~TreeTemplateRenderData();

  // Analyses the prefab; every refusal is reported and leaves kind 0 (a material without the
  // billboard shader only skips that material).
  void Prepare(Entity& prefab, float prototypeWindBend, bool useUnitPrototypeScale);
  // Translation to the world position, the tree's turn (LOD-group trees only), then its scale.
  void ComputeInstanceMatrix(Matrix44& out, const Float3& worldPosition, const PlacedTree& instance) const;
  void ComputeUnrotatedMatrix(Matrix44& out, const Float3& worldPosition, const PlacedTree& instance) const;
  // LOD-group trees: the response source of the first vegetation component among the levels'
  // renderers (a level whose first such component names none is left for the next); 0 when none.
  GlobalObjectId FindVegetationSource() const;

  GlobalObjectId prefabId;
  int32_t kind;
  GlobalObjectId lodGroupId;
  GlobalObjectId impostorRendererId;
  GlobalObjectId meshId;
  Float3 boundsCenter;
  Float3 boundsExtent;
  Float3 scale;
  DynamicArray<float> materialFactors;
  DynamicArray<GlobalObjectId> meshMaterials;       // our copies, destroyed by the database
  DynamicArray<Float4> materialColors;
  DynamicArray<GlobalObjectId> billboardMaterials;  // our copies, destroyed by the database
  float billboardHalfHeight;
  float billboardTop;
  float billboardRadius;
  float billboardAspect;
  float windBend;

 private:
  bool ValidateRendererMaterials(const Renderer& renderer, const Entity& prefab) const;
  bool PrepareBillboardMaterial(size_t index, Material& source);
  void CopyArraysFrom(const TreeTemplateRenderData& other);
};

// Destroys every material copy the records hold and clears their ids.
void DestroyTreeTemplateMaterials(TreeTemplateRenderData* first, TreeTemplateRenderData* last);
