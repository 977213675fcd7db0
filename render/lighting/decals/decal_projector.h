// DecalProjector (class 119) projects its material onto the objects inside its frustum like a slide
// projector: for every camera, the render nodes its frustum touches are drawn a second time with the
// material, which receives matrices mapping each object's vertices into the projector's texture
// space and depth range. Active projectors are kept by the camera registry by render queue; the
// camera's node extraction asks each for one callback node (DecalProjectorNodeSource).
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "objects/entities/enableable_component.h"
#include "render/pipeline/loop/forward_draw_loop.h"
#include "render/pipeline/nodes/render_node_extraction.h"

class Material;
class MaterialValueBlock;
class RenderNodeQueue;
struct LinearBlockWriter;

constexpr ClassId kClassIdDecalProjector = 119;
// Our defaults and limits.
constexpr float kDefaultDecalNear = 0.1f;
constexpr float kDefaultDecalFar = 50.0f;
constexpr float kDefaultDecalOrthographicSize = 10.0f;
constexpr float kDecalMinRange = 0.01f;
constexpr float kDecalMinMagnitude = 0.001f;
constexpr float kDecalMinValue = 0.001f;
constexpr float kDecalBias = 0.5f;
// The queue of the opaque geometry a material of no queue (or of the default geometry queue)
// leaves, and the queue such projectors are filed under: just after the opaque objects.
constexpr int32_t kDecalGeometryQueue = 2000;
constexpr int32_t kDecalDefaultQueue = 2501;

// One projector's draw for one camera, in the pass's block storage: the callback record first (the
// forward loop runs it in queue order), then the matrices and what the draw reads.
struct DecalDrawRecord {
  RenderCallbackNodeData callback;
  MaterialValueBlock* properties;  // one reference, dropped by ReleaseDecalNode
  Matrix44 projectionMatrix;
  Matrix44 depthMatrix;
  Matrix44 rangeMatrix;
  Matrix44 clipMatrix;
  Material* material;
  int32_t subShaderIndex;
  int32_t passCount;
  int32_t nodeCount;
  const int32_t* nodes;
};

class DecalProjector : public EnableableComponent {
 public:
  static constexpr int16_t kTransferVersion = 2;

  DecalProjector(MemoryTag memoryTag, int32_t creationMode);
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  static void InitializeClass();
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static TypeInfo typeInfo;

  void ResetToDefaults() override;
  void CheckConsistency() override;
  void BecameActive() override { AddToRegistry(); }
  void BecameInactive() override { RemoveFromRegistry(); }
  void CleanupBeforeDestroy() override;
  void AddToRegistry();
  void RemoveFromRegistry();
  // The queue AddToRegistry files the projector under.
  int32_t GetQueue() const;

  // The four matrices, the material, sub-shader 0 and its pass count (the callback and node fields
  // are left alone).
  void ComputeMatrices(Material* material, DecalDrawRecord& out) const;
  // One callback node at nodeIndex for the current camera over the queue's nodes before it; false
  // when it added none.
  bool AddRenderNode(int32_t queue, int32_t nodeIndex, RenderNodeQueue& nodes, LinearBlockWriter& storage) const;

  float nearClip = kDefaultDecalNear;
  float farClip = kDefaultDecalFar;
  float fieldOfView = 60.0f;
  float aspect = 1.0f;
  uint8_t orthographic = 0;
  float orthographicSize = kDefaultDecalOrthographicSize;
  uint32_t ignoreLayers = 0;
  GlobalObjectId material = 0;
};

// The draw and release callbacks of a projector's node.
void DrawDecalNode(RenderNodeQueue* queue, int32_t nodeIndex, ShaderRenderState* state);
void ReleaseDecalNode(RenderNodeQueue* queue, int32_t nodeIndex);

// The custom nodes of a camera's extraction: the camera registry's projectors in ascending queue
// order, each adding at most one node.
class DecalProjectorNodeSource : public CustomRenderNodeSource {
 public:
  int32_t GetCustomNodeCount() override;
  bool FillCustomNode(int32_t index, RenderNodeQueue& queue, int32_t nodeIndex) override;
};
// Installs the projectors' node source (null: none).
void InstallDecalProjectorNodes(bool install);

bool DefineDecalProjectorClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineDecalProjectorClass();
