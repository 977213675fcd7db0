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
      meshNode_{nullptr, nullptr, this, &DeliverMeshMessage} {
  bones_.tag = kMemoryTagSkinnedBones;
  boneIndexMap_.tag = kMemoryTagSkinnedBones;
  blendShapeWeights_.tag = memoryTag;
}

SkinnedRenderer::~SkinnedRenderer() {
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

void SkinnedRenderer::CleanupBeforeDestroy() {
  Mesh::Unlink(meshNode_);
  ReleaseSkinnedBuffers();
  Renderer::CleanupBeforeDestroy();
}

void SkinnedRenderer::Deactivate(int32_t mode) {
  Renderer::Deactivate(mode);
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
