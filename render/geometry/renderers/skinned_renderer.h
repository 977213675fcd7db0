// SkinnedRenderer (class 137, renderer kind 2): the renderer that draws a mesh deformed by bones and
// blend shapes. Its bones are its list of transform references, or, when the list is empty and the
// mesh has bind poses, the nodes of the skeleton of the animator above it (bound lazily through the
// skeleton binding services). It keeps the blend-shape weights, its local bounds and the device
// buffers that receive its skinned vertices. Main thread only.
#pragma once

#include "foundation/containers/dynamic_array.h"
#include "foundation/jobs/job_scheduler.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/blend_shapes.h"  // kBlendShapeWeightThreshold
#include "render/pipeline/nodes/renderer.h"

class JobBatchDispatcher;
class RenderDevice;
class RenderNodeQueue;
class TransformComponent;
struct LinearBlockWriter;
struct MinMaxBox;
struct SkeletonPoseRequest;
struct SkinBuffer;
class SkinBufferHolder;
struct SkinJob;
struct SkinWriteRecord;

constexpr ClassId kClassIdSkinnedRenderer = 137;
constexpr uint32_t kSkinnedRendererKind = 2;
constexpr MemoryTag kMemoryTagSkinnedBones = 68;
constexpr MemoryTag kMemoryTagClassSingleton = 25;
// The event of a bound animator after which its skeleton nodes no longer hold.
constexpr int32_t kAnimatorEventSkeletonChanged = 3;
// The animation module's binding kind of the blend-shape weights.
constexpr int32_t kBlendShapeWeightBindingKind = 20;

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
  // Takes the extraction entry and the property binding back.
  static void CleanupClass();
  // Hands the blend-shape weights to the animation module as an animatable property; nothing
  // without a module or when it takes none.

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
  // Entry point for callers outside the engine: nothing in game calls it.
  bool SetBonesPerVertex(int32_t count);
  int32_t GetBonesPerVertex() const { return bonesPerVertex; }
  // The skeleton node of each mesh bone, bound first when empty.
  const DynamicArray<uint16_t>& GetBoneIndexMap();
  uint16_t GetRootNodeIndex() const { return rootNodeIndex_; }
  Component* GetBoundAnimator() const { return animator_; }
  bool UsesSkeletonBinding() const;
  void BindSkeleton();
  void UnbindSkeleton();
  static void OnAnimatorEvent(void* userData, Object* object, int32_t eventCode);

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
  // The refresh of the drawing transform and bounds: the root's rotation and translation (its full
  // matrix for a mesh without bone weights), bounds from the bones when asked, else the stored
  // local bounds (recomputed when marked).
  void UpdateTransformAndBounds() override;
  // The previous world matrix, and last frame's skinned vertices become the previous ones.
  void StorePreviousWorldMatrix() override;
  // The live object of rootBone (nothing is loaded), else the renderer's transform.
  TransformComponent* GetRootTransform() const;

  // Bone matrices. World matrices come from the animated skeleton (through the pose hook) when the
  // renderer follows one, else from the bone references (identity for one that does not resolve);
  // false when none can be had.
  bool ComputeBoneWorldMatrices(Matrix44* out, int32_t count);
  // Skinning matrices of the bone references relative to rootWorldToLocal; false when a bone is
  // missing from the list or none resolves.
  bool ComputeSkinMatrices(const Matrix44& rootWorldToLocal, Matrix44* out, int32_t count);
  // The bone world matrices, each then multiplied by matrix from the left.
  bool ComputeBoneMatricesRelative(const Matrix44& matrix, Matrix44* out, int32_t count);
  // The mesh's per-bone boxes under the matrices, joined; false without a mesh, with bone indices
  // at or beyond count, or with fewer boxes than count.
  bool ComputeBoundsFromBones(const Matrix44* matrices, int32_t count, MinMaxBox& out);
  // The bounds from the bones relative to the root transform's world-to-local matrix, or to matrix.
  bool ComputeLocalBoundsFromBones(MinMaxBox& out);
  bool ComputeBoundsFromBonesRelative(const Matrix44& matrix, MinMaxBox& out);
  // A pose request of the bound skeleton for count bones into output (with one reference on the
  // mesh's shared data when withSharedData); null without a binding, a bone map or the pose hook.
  SkeletonPoseRequest* MakePoseRequest(Matrix44* output, int32_t count, bool withSharedData, bool worldOnly);

  // Skinning. Visible, enabled and active renderers are in the skinning list.
  void NotifyBecameVisible() override;
  void NotifyBecameInvisible() override;
  void ApplyEnabledState() override;
  void UpdateSkinListMembership();
  bool IsSkinPending() const { return skinPending_ != 0; }
  bool CanSkinOnGpu() const;
  // The frame's job (flags from skin_dispatch.h); null, with a report for bone indices beyond the
  // bind poses, when there is nothing to skin. The matrix job of a renderer that follows a skeleton
  // goes through the dispatcher when one is given.
  SkinJob* PrepareSkinJob(uint32_t flags, JobBatchDispatcher* dispatcher = nullptr);
  // The job that deforms sampled vertices (particle emission): bones, weights and blend shapes, but
  // neither source nor destination; null when the matrices cannot be had.
  SkinJob* PrepareSamplingJob(const Matrix44& rootWorldToLocal);
  // A device job is run by the device at once; a CPU job takes the next record.
  void SubmitSkinJob(SkinJob* job, bool isLast, RenderDevice* device, SkinWriteRecord* records, int32_t* count);
  // Prepares, submits and runs this renderer's job alone; false without one.
  bool SkinNow();

  // Cloth. A renderer whose mesh a cloth simulates is skinned on the cloth path (into its CPU copy,
  // which the cloth reads and overwrites), never by SkinAllVisible. Both false without a job.
  bool SkinIntoClothVertices();
  // The CPU copy into the skinned device buffer; false without a device, a buffer or vertices.
  bool UploadClothVertices();
  uint32_t GetClothVertexStride() const { return clothStride_; }
  uint32_t GetClothNormalOffset() const { return clothNormalOffset_; }
  bool ClothVerticesHaveNormals() const { return clothHasNormals_ != 0; }

  // Drawing: the renderer alone into the node at arguments.nodeIndex (skinned first when it was not
  // this frame); -1 without a mesh or a skinned buffer.
  int32_t FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) override;
  int32_t ExtractRenderNode(RenderNodeQueue& queue, LinearBlockWriter& writer);
  // The mesh's geometry with the skinned vertices in place of its bind pose into target (not the
  // renderer's own mesh); false when nothing was baked.
  bool BakeMesh(Mesh* target);

  // The previous frame's skinned vertices.
  void SetTrackPreviousSkin(bool value);
  SkinBufferHolder* GetSkinnedBuffer() const { return skinnedBuffer_; }
  SkinBufferHolder* GetPreviousSkinnedBuffer() const { return previousSkinnedBuffer_; }
  void SetSkinnedBuffers(SkinBufferHolder* current, SkinBufferHolder* previous);
  void ReleaseSkinnedBuffers();

  GlobalObjectId mesh;
  GlobalObjectId rootBone;
  AABB localBounds;
  // The cloth component that simulates the mesh (set and cleared by the cloth), or null.
  Component* cloth = nullptr;
  DynamicArray<uint8_t> clothVertices;
  int32_t bonesPerVertex;
  uint8_t boundsFromBones;
  uint8_t trackPreviousSkin;
  uint8_t recomputeBounds;
  static TypeInfo typeInfo;

 private:
  void ReleasePreviousSkinnedBuffer();
  void ReleaseSkinResource();
  bool HasBoneWeights() const;
  bool BakeJobInto(Mesh& target, SkinJob& job);
  bool EnsureSkinnedBuffer(RenderDevice* device, bool gpu, uint32_t stride, uint32_t vertexCount);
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
  JobHandle matrixJob_;       // the pose job that writes the last job's matrices
  uint32_t clothStride_ = 0;
  uint32_t clothNormalOffset_ = 0;
  uint8_t clothHasNormals_ = 0;
};

// The draw callbacks of skinned nodes: one submesh with the node's transform, with the skinned
// vertices, or with last frame's as an extra stream.
void DrawSkinnedNode(RenderNode* nodes, int32_t nodeIndex, const uint32_t* appliedPass, int32_t submeshIndex);
void DrawSkinnedNodeWithPrevious(RenderNode* nodes, int32_t nodeIndex, const uint32_t* appliedPass,
                                 int32_t submeshIndex);


bool DefineSkinnedRendererClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineSkinnedRendererClass();
