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

class RenderDevice;
struct SkinBuffer;
class SkinBufferHolder;
struct SkinJob;
struct SkinWriteRecord;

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

  // Skinning. Visible, enabled and active renderers are in the skinning list.
  void NotifyBecameVisible() override;
  void NotifyBecameInvisible() override;
  void ApplyEnabledState() override;
  void UpdateSkinListMembership();
  bool IsSkinPending() const { return skinPending_ != 0; }
  bool CanSkinOnGpu() const;
  // Skinning matrices of the bone references relative to rootWorldToLocal; false when a bone is
  // missing from the list or none resolves.
  bool ComputeSkinMatrices(const Matrix44& rootWorldToLocal, Matrix44* out, int32_t count) const;
  // The frame's job (flags from skin_dispatch.h); null, with a report for bone indices beyond the
  // bind poses, when there is nothing to skin.
  SkinJob* PrepareSkinJob(uint32_t flags);
  // A device job is run by the device at once; a CPU job takes the next record.
  void SubmitSkinJob(SkinJob* job, bool isLast, RenderDevice* device, SkinWriteRecord* records, int32_t* count);
  // Prepares, submits and runs this renderer's job alone; false without one.
  bool SkinNow();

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
  void ReleaseSkinResource();
  void SubmitDeviceSkinJob(SkinJob* job, bool isLast, RenderDevice* device);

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
  uint32_t skinnedChannelMask_;
  uint32_t writeHandle_;
  uint8_t visible_;
  uint8_t skinPending_;
  SkinBuffer* skinResource_;  // the device's bone-matrix store, made on the first device job
};

bool DefineSkinnedRendererClass();
void UndefineSkinnedRendererClass();
