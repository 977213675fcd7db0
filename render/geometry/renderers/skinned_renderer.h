// SkinnedRenderer (class 137, renderer kind 2): the renderer that draws a mesh deformed by bones and
// blend shapes. Its bones are its list of transform references, or, when the list is empty and the
// mesh has bind poses, the nodes of the skeleton of the animator above it (bound lazily through the
// skeleton binding services). It keeps the blend-shape weights, its local bounds and the device
// buffers that receive its skinned vertices. Main thread only.
#pragma once

#include "foundation/containers/dynamic_array.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/blend_shapes.h"  // kBlendShapeWeightThreshold
#include "render/pipeline/nodes/renderer.h"

class SkinBufferHolder;

constexpr ClassId kClassIdSkinnedRenderer = 137;
constexpr uint32_t kSkinnedRendererKind = 2;
constexpr MemoryTag kMemoryTagSkinnedBones = 68;

class SkinnedRenderer : public Renderer {
 public:
  static constexpr int16_t kTransferVersion = 2;

  SkinnedRenderer(MemoryTag memoryTag, int32_t creationMode);
  ~SkinnedRenderer() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  void ResetToDefaults() override;
  void CompleteSetup(int32_t mode) override;
  void CleanupBeforeDestroy() override;
  void Deactivate(int32_t mode) override;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static void RegisterClassCallbacks();

  // Mesh.
  Mesh* GetMesh() const;
  void SetMeshObject(Mesh* mesh);
  Mesh* GetCachedMesh() const { return mesh_; }
  void RefreshMesh();
  void OnMeshUnloading();

  // Bones.
  void SetBones(const GlobalObjectId* bones, size_t count);
  const DynamicArray<GlobalObjectId>& GetBones() const { return bones_; }
  void SetRootBone(GlobalObjectId bone) { rootBone = bone; }
  GlobalObjectId GetRootBone() const { return rootBone; }
  // 0 (the render preset's value), 1, 2 or 4; any other value is reported and changes nothing.
  bool SetBonesPerVertex(int32_t count);
  int32_t GetBonesPerVertex() const { return bonesPerVertex; }
  // The skeleton node of each mesh bone, bound first when empty.
  const DynamicArray<uint16_t>& GetBoneIndexMap();
  uint16_t GetRootNodeIndex() const { return rootNodeIndex_; }
  Component* GetBoundAnimator() const { return animator_; }
  bool UsesSkeletonBinding() const;
  void BindSkeleton();
  void UnbindSkeleton();

  // Blend shapes.
  float GetBlendShapeWeight(uint32_t index) const;
  bool SetBlendShapeWeight(uint32_t index, float weight);
  uint32_t GetActiveBlendShapeCount() const;
  uint32_t GetBlendShapeCount() const { return blendShapeCount_; }
  const DynamicArray<float>& GetBlendShapeWeights() const { return blendShapeWeights_; }

  // Bounds.
  void SetLocalBounds(const AABB& bounds);
  AABB GetLocalBounds();
  void SetBoundsFromBones(bool value);
  void UpdateLocalBounds() override;

  // The previous frame's skinned vertices.
  void SetTrackPreviousSkin(bool value);
  SkinBufferHolder* GetSkinnedBuffer() const { return skinnedBuffer_; }
  SkinBufferHolder* GetPreviousSkinnedBuffer() const { return previousSkinnedBuffer_; }
  void SetSkinnedBuffers(SkinBufferHolder* current, SkinBufferHolder* previous);
  void ReleaseSkinnedBuffers();

  GlobalObjectId mesh;
  GlobalObjectId rootBone;
  AABB localBounds;
  int32_t bonesPerVertex;
  uint8_t boundsFromBones;
  uint8_t trackPreviousSkin;
  uint8_t recomputeBounds;
  static TypeInfo typeInfo;

 private:
  void ReleasePreviousSkinnedBuffer();

  Mesh* mesh_;
  DynamicArray<GlobalObjectId> bones_;
  DynamicArray<uint16_t> boneIndexMap_;
  uint16_t rootNodeIndex_;
  Component* animator_;
  uint32_t blendShapeCount_;
  DynamicArray<float> blendShapeWeights_;
  SkinBufferHolder* skinnedBuffer_;
  SkinBufferHolder* previousSkinnedBuffer_;
  MeshListNode meshNode_;
};

bool DefineSkinnedRendererClass();
void UndefineSkinnedRendererClass();
