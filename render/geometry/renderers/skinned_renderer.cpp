#include "render/geometry/renderers/skinned_renderer.h"

#include <string>

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/geometry/geometry_types.h"
#include "objects/transforms/transform.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/meshes/transfers/mesh_element_transfers.h"
#include "render/geometry/renderers/skeleton_binding.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/geometry/renderers/skin_buffer_holder.h"
#include "render/geometry/renderers/skin_dispatch.h"
#include "render/geometry/renderers/skin_job.h"
#include "render/geometry/meshes/drawing/mesh_draw_buffers.h"
#include "graphics/device/device_buffer.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/layouts/named_field_reader.h"

TypeInfo SkinnedRenderer::typeInfo;

namespace {
constexpr char kMeshReferenceTypeName[] = "Ref<Mesh>";
SkeletonBindingServices* gSkeletonBindingServices = nullptr;

SkinnedRenderer* AsSkinnedRenderer(Object* receiver) {
  return static_cast<SkinnedRenderer*>(static_cast<Component*>(receiver));
}
void HandleMeshUnloading(Object* receiver, int32_t, const MessagePayload&) {
  AsSkinnedRenderer(receiver)->OnMeshUnloading();
}
void IgnoreMessage(Object*, int32_t, const MessagePayload&) {}

void DeliverMeshMessage(Object* object, MeshMessage message, Mesh*) {
  if (message == kMeshMessageReleased) SendMessageToObject(object, MeshUnloadingMessage, kEmptyMessagePayload);
  if (message == kMeshMessageChanged) SendMessageToObject(object, MeshDataChangedMessage, kEmptyMessagePayload);
}

// The names of the transforms from below the ancestor down to the entity, joined by '/'; empty when
// the ancestor is not above it.
std::string BuildTransformPath(Entity* ancestor, Entity* entity) {
  std::string path;
  auto* transform = static_cast<TransformComponent*>(GetEntityTransform(entity));
  while (transform != nullptr && transform->GetOwner() != ancestor) {
    const char* name = transform->GetOwner() != nullptr ? transform->GetOwner()->GetName() : "";
    path = path.empty() ? std::string(name) : std::string(name) + "/" + path;
    transform = transform->GetParent();
  }
  return transform != nullptr ? path : std::string();
}
}  // namespace

SkeletonBindingServices* GetSkeletonBindingServices() { return gSkeletonBindingServices; }
void SetSkeletonBindingServices(SkeletonBindingServices* services) { gSkeletonBindingServices = services; }

SkinnedRenderer::SkinnedRenderer(MemoryTag memoryTag, int32_t creationMode)
    : Renderer(kSkinnedRendererKind, memoryTag, creationMode),
      mesh(0),
      rootBone(0),
      localBounds{},
      bonesPerVertex(0),
      boundsFromBones(0),
      trackPreviousSkin(1),
      recomputeBounds(1),
      mesh_(nullptr),
      rootNodeIndex_(0),
      animator_(nullptr),
      blendShapeCount_(0),
      skinnedBuffer_(nullptr),
      previousSkinnedBuffer_(nullptr),
      meshNode_{nullptr, nullptr, this, &DeliverMeshMessage},
      skinnedChannelMask_(0),
      writeHandle_(0),
      visible_(0),
      skinPending_(0),
      skinResource_(nullptr) {
  bones_.tag = kMemoryTagSkinnedBones;
  boneIndexMap_.tag = kMemoryTagSkinnedBones;
  blendShapeWeights_.tag = memoryTag;
}

SkinnedRenderer::~SkinnedRenderer() {
  ReleaseSkinResource();
  UnlinkSkinnedRenderer(this);
  Mesh::Unlink(meshNode_);
  ReleaseSkinnedBuffers();
  bones_.FreeStorage();
  boneIndexMap_.FreeStorage();
  blendShapeWeights_.FreeStorage();
}

Object* SkinnedRenderer::Create(MemoryTag memoryTag, int32_t creationMode) {
  return CreateObjectInstance<SkinnedRenderer>(memoryTag, creationMode);
}

void SkinnedRenderer::RegisterClassCallbacks() {
  MessageRegistry& registry = GetMessageRegistry();
  registry.RegisterHandler(&typeInfo, MeshUnloadingMessage, &HandleMeshUnloading, nullptr);
  registry.RegisterHandler(&typeInfo, MeshDataChangedMessage, &IgnoreMessage, nullptr);
}

void SkinnedRenderer::ResetToDefaults() {
  Renderer::ResetToDefaults();
  bonesPerVertex = 0;
  boundsFromBones = 0;
  trackPreviousSkin = 1;
  localBounds = AABB{};
}

void SkinnedRenderer::CompleteSetup(int32_t mode) {
  UpdateSortKey(mode);
  RefreshMesh();
  ReleasePreviousSkinnedBuffer();
  MarkTransformDirty();
}

void SkinnedRenderer::ReleaseSkinResource() {
  RenderDevice* device = GetCurrentRenderDevice();
  if (skinResource_ != nullptr && device != nullptr) device->DeleteSkinBuffer(skinResource_);
  skinResource_ = nullptr;
}

void SkinnedRenderer::CleanupBeforeDestroy() {
  ReleaseSkinResource();
  UnlinkSkinnedRenderer(this);
  Mesh::Unlink(meshNode_);
  ReleaseSkinnedBuffers();
  Renderer::CleanupBeforeDestroy();
}

void SkinnedRenderer::Deactivate(int32_t mode) {
  Renderer::Deactivate(mode);
  UnlinkSkinnedRenderer(this);
  UnbindSkeleton();
}

// Mesh.

Mesh* SkinnedRenderer::GetMesh() const { return ResolveMeshReference(mesh); }

void SkinnedRenderer::SetMeshObject(Mesh* newMesh) {
  mesh = newMesh != nullptr ? newMesh->GetObjectId() : 0;
  RefreshMesh();
}

void SkinnedRenderer::RefreshMesh() {
  Mesh* resolved = ResolveMeshReference(mesh);
  if (resolved != mesh_) {
    mesh_ = resolved;
    MarkBoundsDirty();
    MarkTransformDirty();
    Mesh::Unlink(meshNode_);
    if (resolved != nullptr) resolved->AddUser(meshNode_);
  }
  blendShapeCount_ = mesh_ != nullptr ? static_cast<uint32_t>(mesh_->blendShapes.channels.size) : 0;
  UnbindSkeleton();
}

void SkinnedRenderer::OnMeshUnloading() {
  mesh_ = nullptr;
  blendShapeCount_ = 0;
}

// Bones.

void SkinnedRenderer::SetBones(const GlobalObjectId* bones, size_t count) {
  if (!ResizeArrayElements(bones_, count, kMemoryTagSkinnedBones)) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for %zu bones", count);
    return;
  }
  for (size_t i = 0; i < count; ++i) bones_[i] = bones[i];
  if (count != 0) UnbindSkeleton();
}

bool SkinnedRenderer::SetBonesPerVertex(int32_t count) {
  if (count != 0 && count != 1 && count != 2 && count != 4) {
    ENGINE_ERROR("Bones per vertex must be 0, 1, 2 or 4, not %d", count);
    return false;
  }
  bonesPerVertex = count;
  return true;
}

bool SkinnedRenderer::UsesSkeletonBinding() const {
  return bones_.size == 0 && mesh_ != nullptr && mesh_->GetSharedData() != nullptr &&
         mesh_->GetSharedData()->bindPoses.size != 0;
}

const DynamicArray<uint16_t>& SkinnedRenderer::GetBoneIndexMap() {
  if (boneIndexMap_.size == 0) BindSkeleton();
  return boneIndexMap_;
}

void SkinnedRenderer::BindSkeleton() {
  UnbindSkeleton();
  if (mesh_ == nullptr || mesh_->GetSharedData() == nullptr) return;
  const size_t hashCount = mesh_->boneNameHashes.size;
  if (hashCount != mesh_->GetSharedData()->bindPoses.size) {
    ENGINE_ERROR("Mesh %d names %zu bones but has %zu bind poses; it is drawn without its skeleton",
                 static_cast<int32_t>(mesh_->GetObjectId()), hashCount,
                 static_cast<size_t>(mesh_->GetSharedData()->bindPoses.size));
    return;
  }
  SkeletonBindingServices* services = GetSkeletonBindingServices();
  Entity* owner = GetOwner();
  if (services == nullptr || owner == nullptr) return;
  Component* animator = services->FindAnimator(owner);
  if (animator == nullptr) return;
  animator_ = animator;
  uint16_t rootIndex = 0;
  if (animator->GetOwner() != owner) {
    uint32_t rootHash = mesh_->rootBoneNameHash;
    if (rootHash == 0) {
      const std::string path = BuildTransformPath(animator->GetOwner(), owner);
      rootHash = path.empty() ? 0 : ComputeCrc32String(path.c_str());
    }
    if (rootHash == 0 || !services->FindSkeletonNodes(animator, &rootHash, 1, &rootIndex)) return;
  }
  rootNodeIndex_ = rootIndex;
  if (!ResizeArrayElements(boneIndexMap_, hashCount, kMemoryTagSkinnedBones)) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for %zu bone nodes", hashCount);
    return;
  }
  if (!services->FindSkeletonNodes(animator, mesh_->boneNameHashes.data, static_cast<int32_t>(hashCount),
                                   boneIndexMap_.data)) {
    EmptyDynamicArray(boneIndexMap_);
  }
}

void SkinnedRenderer::UnbindSkeleton() {
  if (animator_ == nullptr) return;
  EmptyDynamicArray(boneIndexMap_);
  rootNodeIndex_ = 0;
  animator_ = nullptr;
}

// Blend shapes.

float SkinnedRenderer::GetBlendShapeWeight(uint32_t index) const {
  const size_t count = blendShapeWeights_.size < blendShapeCount_ ? blendShapeWeights_.size : blendShapeCount_;
  return index < count ? blendShapeWeights_[index] : 0.0f;
}

bool SkinnedRenderer::SetBlendShapeWeight(uint32_t index, float weight) {
  if (index >= blendShapeCount_) {
    ENGINE_ERROR("Blend shape index %u is out of range: the mesh has %u blend shapes", index, blendShapeCount_);
    return false;
  }
  if (index >= blendShapeWeights_.size) {
    const size_t old = blendShapeWeights_.size;
    if (!ResizeArrayElements(blendShapeWeights_, blendShapeCount_, GetMemoryTag())) {
      ENGINE_REPORT(kReportMemoryError, "Could not make room for %u blend-shape weights", blendShapeCount_);
      return false;
    }
    for (size_t i = old; i < blendShapeWeights_.size; ++i) blendShapeWeights_[i] = 0.0f;
  }
  blendShapeWeights_[index] = weight;
  return true;
}

uint32_t SkinnedRenderer::GetActiveBlendShapeCount() const {
  const size_t count = blendShapeWeights_.size < blendShapeCount_ ? blendShapeWeights_.size : blendShapeCount_;
  for (size_t i = count; i > 0; --i) {
    if (blendShapeWeights_[i - 1] > kBlendShapeWeightThreshold) return static_cast<uint32_t>(i);
  }
  return 0;
}

// Bounds.

void SkinnedRenderer::SetLocalBounds(const AABB& bounds) {
  localBounds = bounds;
  recomputeBounds = 0;
}

AABB SkinnedRenderer::GetLocalBounds() {
  RefreshRenderableIfDirty(*this);
  return boundsFromBones != 0 ? block.localBounds : localBounds;
}

void SkinnedRenderer::SetBoundsFromBones(bool value) {
  boundsFromBones = value ? 1 : 0;
  SetInSceneList(IsWanted());
  MarkBoundsDirty();
}

// Without bone weights the mesh's own box; with them the stored box until the skin path computes one
// from the bones.
void SkinnedRenderer::UpdateLocalBounds() {
  const bool hasWeights = mesh_ != nullptr && mesh_->GetSharedData() != nullptr &&
                          mesh_->GetSharedData()->boneWeights.size != 0;
  if (recomputeBounds != 0 && mesh_ != nullptr && !hasWeights) {
    localBounds = mesh_->GetLocalBounds();
    recomputeBounds = 0;
  }
  block.localBounds = localBounds;
}

// Skinned buffers.

void SkinnedRenderer::SetTrackPreviousSkin(bool value) {
  if ((trackPreviousSkin != 0) == value) return;
  trackPreviousSkin = value ? 1 : 0;
  if (!value) ReleasePreviousSkinnedBuffer();
}

void SkinnedRenderer::SetSkinnedBuffers(SkinBufferHolder* current, SkinBufferHolder* previous) {
  ReleaseSkinnedBuffers();
  skinnedBuffer_ = current;
  previousSkinnedBuffer_ = previous;
}

void SkinnedRenderer::ReleasePreviousSkinnedBuffer() {
  if (previousSkinnedBuffer_ != nullptr) previousSkinnedBuffer_->ReleaseReference();
  previousSkinnedBuffer_ = nullptr;
}

void SkinnedRenderer::ReleaseSkinnedBuffers() {
  if (skinnedBuffer_ != nullptr) skinnedBuffer_->ReleaseReference();
  skinnedBuffer_ = nullptr;
  ReleasePreviousSkinnedBuffer();
}

// Skinning.

void SkinnedRenderer::NotifyBecameVisible() {
  Renderer::NotifyBecameVisible();
  visible_ = 1;
  if (boundsFromBones != 0 || rootBone != 0) MarkDirty(0);
  UpdateSkinListMembership();
  skinPending_ = 1;
}

void SkinnedRenderer::NotifyBecameInvisible() {
  Renderer::NotifyBecameInvisible();
  visible_ = 0;
  UpdateSkinListMembership();
}

void SkinnedRenderer::ApplyEnabledState() {
  UpdateSkinListMembership();
  Renderer::ApplyEnabledState();
}

void SkinnedRenderer::UpdateSkinListMembership() {
  const bool wanted = visible_ != 0 && GetEnabled() && GetOwner() != nullptr && GetOwner()->IsEffectivelyActive();
  if (wanted) {
    LinkSkinnedRenderer(this);
  } else {
    UnlinkSkinnedRenderer(this);
  }
}

bool SkinnedRenderer::CanSkinOnGpu() const { return GetSkinJobRunner().SupportsGpuSkinning(GetCurrentRenderDevice()); }

bool SkinnedRenderer::ComputeSkinMatrices(const Matrix44& rootWorldToLocal, Matrix44* out, int32_t count) const {
  if (static_cast<size_t>(count) > bones_.size || mesh_ == nullptr || mesh_->GetSharedData() == nullptr) return false;
  const auto& bindPoses = mesh_->GetSharedData()->bindPoses;
  bool anyResolved = false;
  for (int32_t i = 0; i < count; ++i) {
    GlobalObjectId bone = bones_[static_cast<size_t>(i)];
    Object* object = bone != 0 ? ResolveObjectReference(&bone) : nullptr;
    Matrix44 world;
    if (object != nullptr && IsA(object, &TransformComponent::typeInfo)) {
      world = static_cast<TransformComponent*>(static_cast<Component*>(object))->GetLocalToWorldMatrix();
      anyResolved = true;
    } else {
      world.SetIdentity();
    }
    Matrix44 relative;
    MultiplyMatrices44(rootWorldToLocal, world, relative);
    if (static_cast<size_t>(i) < bindPoses.size) {
      MultiplyMatrices44(relative, bindPoses[static_cast<size_t>(i)], out[i]);
    } else {
      out[i] = relative;
    }
  }
  return anyResolved;
}

SkinJob* SkinnedRenderer::PrepareSkinJob(uint32_t flags) {
  skinPending_ = 0;
  if (mesh_ == nullptr || mesh_->GetSharedData() == nullptr || mesh_->GetSubMeshCount() == 0) return nullptr;
  const MeshSharedData& shared = *mesh_->GetSharedData();
  int32_t boneCount = static_cast<int32_t>(shared.bindPoses.size);
  const int32_t blendCount = static_cast<int32_t>(GetActiveBlendShapeCount());
  bool withBones = false;
  if (boneCount > 0) {
    if (shared.boneWeights.size != 0 && !mesh_->CheckBoneIndices(boneCount)) {
      ENGINE_ERROR("A bone index of mesh %d is beyond its %d bind poses; renderer %d is not skinned",
                   static_cast<int32_t>(mesh_->GetObjectId()), boneCount, static_cast<int32_t>(GetObjectId()));
      return nullptr;
    }
    withBones = shared.boneWeights.size != 0 && (!UsesSkeletonBinding() || GetBoneIndexMap().size != 0);
  }
  if (!withBones) boneCount = 0;
  const bool gpu = withBones && blendCount == 0 && (flags & kSkinJobMayUseGpu) != 0 && CanSkinOnGpu();
  skinnedChannelMask_ = shared.vertexData.channelMask;
  const bool needsMatrix = blendCount == 0;
  SkinJob* job = AllocateSkinJob(boneCount, blendCount, needsMatrix);
  if (job == nullptr) return nullptr;
  job->boneCount = boneCount;
  job->blendCount = blendCount;
  job->vertexCount = shared.vertexData.vertexCount;
  job->gpu = gpu ? 1 : 0;
  if (withBones) {
    job->bonesPerVertex = bonesPerVertex != 0 ? bonesPerVertex : 4;
    job->boneWeights = mesh_->GetBoneInfluences(job->bonesPerVertex);
    Matrix44 rootWorldToLocal;
    if (UsesSkeletonBinding()) {
      // The pose comes from the animation module's hook; without it the renderer is not skinned.
      FreeSkinJob(job);
      return nullptr;
    }
    TransformComponent* root = GetTransform();
    if (root == nullptr || !InvertAffineMatrix(root->GetLocalToWorldMatrixNoScale(), rootWorldToLocal)) {
      rootWorldToLocal.SetIdentity();
    }
    if (!ComputeSkinMatrices(rootWorldToLocal, job->matrices, boneCount)) {
      FreeSkinJob(job);
      return nullptr;
    }
  } else {
    job->matrices = nullptr;
    job->boneWeights = nullptr;
  }
  if (blendCount > 0) {
    for (int32_t i = 0; i < blendCount; ++i) job->blendWeights[i] = blendShapeWeights_[static_cast<size_t>(i)];
    job->blendData = &mesh_->blendShapes;
  }
  const VertexStreamInfo& stream = shared.vertexData.streams[0];
  job->source = shared.vertexData.data != nullptr ? shared.vertexData.data + stream.offset : nullptr;
  job->sourceStride = job->destinationStride = stream.stride;
  if ((flags & kSkinJobNoDeviceBuffer) == 0) {
    RenderDevice* device = GetCurrentRenderDevice();
    if (device != nullptr) {
      if (skinnedBuffer_ != nullptr) {
        SkinBufferHolder* unshared = SkinBufferHolder::Unshare(skinnedBuffer_);
        if (unshared != nullptr) skinnedBuffer_ = unshared;
      } else {
        DeviceBuffer* buffer = device->CreateVertexBuffer();
        if (buffer != nullptr) {
          skinnedBuffer_ = SkinBufferHolder::Create(device, buffer);
          if (skinnedBuffer_ == nullptr) device->DeleteBuffer(buffer);
        }
      }
      if (skinnedBuffer_ != nullptr && skinnedBuffer_->buffer != nullptr) {
        DeviceBuffer* buffer = skinnedBuffer_->buffer;
        const int32_t usage = gpu ? 3 : 1;
        const int32_t size = static_cast<int32_t>(stream.stride * job->vertexCount);
        if (buffer->usage != usage || buffer->IsContentLost() || buffer->size != size) {
          device->UpdateBuffer(buffer, usage, 0, size, nullptr, 0);
        }
      }
    }
  }
  if (gpu) return job;
  const VertexChannelInfo& normal = shared.vertexData.channels[kChannelNormal];
  const VertexChannelInfo& tangent = shared.vertexData.channels[kChannelTangent];
  job->hasNormals = normal.dimension != 0 ? 1 : 0;
  job->normalOffset = normal.offset;
  job->hasTangents = tangent.dimension != 0 ? 1 : 0;
  job->tangentOffset = tangent.offset;
  return job;
}

void SkinnedRenderer::SubmitSkinJob(SkinJob* job, bool isLast, RenderDevice* device, SkinWriteRecord* records,
                                    int32_t* count) {
  writeHandle_ = 0;
  if (job->gpu != 0) {
    SubmitDeviceSkinJob(job, isLast, device);
    return;
  }
  job->sharedData = mesh_ != nullptr ? mesh_->AcquireSharedData() : nullptr;
  DeviceBuffer* buffer = skinnedBuffer_ != nullptr ? skinnedBuffer_->buffer : nullptr;
  writeHandle_ = static_cast<uint32_t>(*count) + 1;
  records[*count] = SkinWriteRecord{writeHandle_, job, buffer, 0,
                                    buffer != nullptr ? static_cast<uint32_t>(buffer->size) : 0, {0, 0, 0}};
  ++*count;
  (void)device;
}

// The bone matrices to the device's skin resource, then the device skins stream 0 into the skinned
// buffer.
void SkinnedRenderer::SubmitDeviceSkinJob(SkinJob* job, bool isLast, RenderDevice* device) {
  if (device != nullptr && skinResource_ == nullptr) skinResource_ = device->CreateSkinBuffer();
  WaitForJob(&job->matrixJob);
  MeshDrawBuffers buffers{};
  DeviceBuffer* weights = mesh_ != nullptr ? mesh_->GetSkinBuffer(job->bonesPerVertex) : nullptr;
  if (device != nullptr && skinResource_ != nullptr && skinnedBuffer_ != nullptr && weights != nullptr &&
      mesh_->GetDrawBuffers(buffers, skinnedChannelMask_, nullptr, false) && buffers.streamCount > 0) {
    device->UpdateSkinBones(skinResource_, job->matrices, job->boneCount);
    device->SkinMesh(buffers.streams[0].buffer, skinnedBuffer_->buffer, skinResource_, weights,
                     static_cast<int32_t>(job->vertexCount), job->bonesPerVertex,
                     static_cast<int32_t>(buffers.streams[0].stride), isLast);
  }
  FreeSkinJob(job);
}

bool SkinnedRenderer::SkinNow() {
  SkinJob* job = PrepareSkinJob(kSkinJobMayUseGpu);
  if (job == nullptr) return false;
  job->freeAfterRun = 1;
  SkinWriteRecord record{};
  int32_t count = 0;
  RenderDevice* device = GetCurrentRenderDevice();
  SubmitSkinJob(job, true, device, &record, &count);
  if (count == 1) GetSkinJobRunner().RunSkinJobs(device, &RunSkinJob, &record, 1);
  return true;
}

// The stored form.

template <class Archive>
void SkinnedRenderer::Transfer(Archive& archive) {
  Renderer::Transfer(archive);
  archive.Transfer(bonesPerVertex, "bonesPerVertex");
  bool fromBones = boundsFromBones != 0;
  archive.Transfer(fromBones, "boundsFromBones", kFieldBool);
  boundsFromBones = fromBones ? 1 : 0;
  bool track = trackPreviousSkin != 0;
  archive.Transfer(track, "trackPreviousSkin", kFieldBool);
  trackPreviousSkin = track ? 1 : 0;
  archive.Align();
  archive.TransferReference(mesh, "mesh", 0, kMeshReferenceTypeName);
  TransferReferenceArrayField(bones_, "bones", archive, 1);
  archive.Align();
  TransferArrayField(blendShapeWeights_, "blendShapeWeights", archive);
  archive.TransferReference(rootBone, "rootBone", 0, kTransformReferenceTypeName);
  TransferBoundsField(localBounds, "localBounds", archive);
  bool recompute = recomputeBounds != 0;
  archive.Transfer(recompute, "recomputeBounds", kFieldBool | 1);
  recomputeBounds = recompute ? 1 : 0;
  archive.Align();
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(SkinnedRenderer)
ENGINE_INSTANTIATE_TRANSFERS(SkinnedRenderer);

bool DefineSkinnedRendererClass() {
  return DefineCoreClass(kClassIdSkinnedRenderer,
                         {&SkinnedRenderer::typeInfo, &SkinnedRenderer::Create,
                          static_cast<int32_t>(sizeof(SkinnedRenderer)), &SkinnedRenderer::RegisterClassCallbacks,
                          nullptr, nullptr});
}
void UndefineSkinnedRendererClass() { UndefineCoreClass(kClassIdSkinnedRenderer); }
