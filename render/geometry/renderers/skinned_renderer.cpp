/*
 * Turns a mesh, its bones and its blend-shape weights into skinned vertices, bounds and render
 * nodes. The mesh reference is resolved into a cached pointer, and bones come either from explicit
 * transform references or, when there are none, from an animator's skeleton bound lazily through a
 * bone-index map. PrepareSkinJob gathers matrices, weights and layout into a job. SubmitSkinJob,
 * or SkinNow for a single renderer, sends it to the device or the CPU runner, and FillRenderNode
 * then draws the buffer it wrote. A pending pose job reads the index map, so code that changes the
 * map or the binding waits for matrixJob_ first.
 */
#include "render/geometry/renderers/skinned_renderer.h"

#include "render/geometry/renderers/blend_shape_weight_binding.h"

#include <cstring>
#include <new>
#include <string>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/reporting/report.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/geometry/geometry_types.h"
#include "objects/transforms/transform.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/meshes/transfers/mesh_element_transfers.h"
#include "render/geometry/renderers/blend_shape_weight_binding.h"
#include "render/geometry/renderers/skeleton_binding.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/geometry/renderers/skin_buffer_holder.h"
#include "render/geometry/renderers/skin_dispatch.h"
#include "render/geometry/renderers/skin_job.h"
#include "render/geometry/renderers/stack_or_heap_array.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/geometry/bounds/bounds_types.h"
#include "render/geometry/meshes/drawing/mesh_draw_buffers.h"
#include "render/geometry/renderers/mesh_draw_references.h"
#include "render/pipeline/nodes/render_node_extraction.h"
#include "render/pipeline/nodes/render_node_fill.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "graphics/device/device_buffer.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/layouts/named_field_reader.h"

TypeInfo SkinnedRenderer::typeInfo;

namespace {
constexpr char kMeshReferenceTypeName[] = "Ref<Mesh>";
// Null until services are set; BindSkeleton then leaves the renderer unbound.
SkeletonBindingServices* gSkeletonBindingServices = nullptr;

// The cast goes through Component in two static steps and checks nothing, so the receiver must
// already be a skinned renderer; the handlers are registered for that type.
SkinnedRenderer* AsSkinnedRenderer(Object* receiver) {
  return static_cast<SkinnedRenderer*>(static_cast<Component*>(receiver));
}
void HandleMeshUnloading(Object* receiver, int32_t, const MessagePayload&) {
  AsSkinnedRenderer(receiver)->OnMeshUnloading();
}
// Registered for changed mesh data: the message arrives but alters nothing in the renderer.
void IgnoreMessage(Object*, int32_t, const MessagePayload&) {}

// The callback stored in meshNode_. It turns the mesh's notice to its users into an object
// message, so a released mesh reaches OnMeshUnloading through the message registry.
void DeliverMeshMessage(Object* object, MeshMessage message, Mesh*) {
  if (message == kMeshMessageReleased) SendMessageToObject(object, MeshUnloadingMessage, kEmptyMessagePayload);
  if (message == kMeshMessageChanged) SendMessageToObject(object, MeshDataChangedMessage, kEmptyMessagePayload);
}

// The names of the transforms from below the ancestor down to the entity, joined by '/'; empty when
// the ancestor is not above it.
std::string BuildTransformPath(Entity* ancestor, Entity* entity) {
  // Built from the bottom up, each parent's name going in front. For an entity Hand under Arm
  // under the ancestor, path is "Hand" and then "Arm/Hand"; the ancestor's own name is left out.
  std::string path;
  auto* transform = static_cast<TransformComponent*>(GetEntityTransform(entity));
  while (transform != nullptr && transform->GetOwner() != ancestor) {
    const char* name = transform->GetOwner() != nullptr ? transform->GetOwner()->GetName() : "";
    path = path.empty() ? std::string(name) : std::string(name) + "/" + path;
    transform = transform->GetParent();
  }
  // Running past the topmost transform means the ancestor was not met, so the partial path is
  // dropped.
  return transform != nullptr ? path : std::string();
}
}  // namespace

// Without a fence PrepareSkinJob schedules the pose job on an empty dependency.
JobHandle* SkeletonBindingServices::GetEvaluationFence(Component*) { return nullptr; }

// The request is value-initialized, so sharedData is null unless MakePoseRequest sets it;
// FreeSkeletonPoseRequest relies on that. Returns null when memory runs out.
SkeletonPoseRequest* AllocateSkeletonPoseRequest() {
  void* memory = ENGINE_ALLOCATE(sizeof(SkeletonPoseRequest), kMemoryTagFrame);
  return memory != nullptr ? new (memory) SkeletonPoseRequest{} : nullptr;
}

// Gives back the mesh data reference that MakePoseRequest may have taken, then the memory, under
// the tag it was allocated with. Null is accepted.
void FreeSkeletonPoseRequest(SkeletonPoseRequest* request) {
  if (request == nullptr) return;
  if (request->sharedData != nullptr) request->sharedData->ReleaseReference();
  ENGINE_FREE(request, kMemoryTagFrame);
}

// Takes ownership of the request: it is freed here even when no hook is set. Runs as a scheduled
// job for skinning, or directly on the calling thread from ComputeBoneWorldMatrices.
void RunSkeletonPoseRequest(void* data) {
  auto* request = static_cast<SkeletonPoseRequest*>(data);
  // Read once: the module's stop may clear the hook.
  if (SkinningPoseFunction hook = GetSkinningPoseHook()) hook(request);
  FreeSkeletonPoseRequest(request);
}

SkeletonBindingServices* GetSkeletonBindingServices() { return gSkeletonBindingServices; }
void SetSkeletonBindingServices(SkeletonBindingServices* services) { gSkeletonBindingServices = services; }

// Both recomputeBounds and trackPreviousSkin start at 1. meshNode_ stores this renderer's address,
// which is how a message from the mesh finds its way back.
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
      skinResource_(nullptr),
      matrixJob_{} {
  bones_.tag = kMemoryTagSkinnedBones;
  boneIndexMap_.tag = kMemoryTagSkinnedBones;
  blendShapeWeights_.tag = memoryTag;
}

SkinnedRenderer::~SkinnedRenderer() {
  UnbindSkeleton();
  // UnbindSkeleton waits only while an animator is bound; this wait also covers a handle left
  // without one. The job reads boneIndexMap_, whose storage is freed below.
  WaitForJob(&matrixJob_);
  ReleaseSkinResource();
  UnlinkSkinnedRenderer(this);
  Mesh::Unlink(meshNode_);
  ReleaseSkinnedBuffers();
  bones_.FreeStorage();
  boneIndexMap_.FreeStorage();
  clothVertices.FreeStorage();
  blendShapeWeights_.FreeStorage();
}

Object* SkinnedRenderer::Create(MemoryTag memoryTag, int32_t creationMode) {
  return CreateObjectInstance<SkinnedRenderer>(memoryTag, creationMode);
}


void SkinnedRenderer::RegisterClassCallbacks() {
  MessageRegistry& registry = GetMessageRegistry();
  registry.RegisterHandler(&typeInfo, MeshUnloadingMessage, &HandleMeshUnloading, nullptr);
  registry.RegisterHandler(&typeInfo, MeshDataChangedMessage, &IgnoreMessage, nullptr);
  // Skinning needs the main thread: runs of skinned renderers are filled there.
  RegisterRenderNodeExtractor(static_cast<int32_t>(kSkinnedRendererKind), &FillRenderNodeRunOnMainThread,
                              &DeferRenderNodeRun, nullptr, nullptr);
  CreateBlendShapeWeightBinding();
}

void SkinnedRenderer::CleanupClass() {
  RegisterRenderNodeExtractor(static_cast<int32_t>(kSkinnedRendererKind), nullptr, nullptr, nullptr, nullptr);
  DestroyBlendShapeWeightBinding();
}

void SkinnedRenderer::ResetToDefaults() {
  Renderer::ResetToDefaults();
  bonesPerVertex = 0;
  boundsFromBones = 0;
  trackPreviousSkin = 1;
  localBounds = AABB{};
}

// The mesh is stored as an id, so it has to be resolved here before anything can use mesh_. The
// previous skinned buffer is dropped because it holds vertices from before this setup.
void SkinnedRenderer::CompleteSetup(int32_t mode) {
  UpdateSortKey(mode);
  RefreshMesh();
  ReleasePreviousSkinnedBuffer();
  UpdateSkinListMembership();
  MarkTransformDirty();
}

void SkinnedRenderer::ReleaseSkinResource() {
  RenderDevice* device = GetCurrentRenderDevice();
  if (skinResource_ != nullptr && device != nullptr) device->DeleteSkinBuffer(skinResource_);
  skinResource_ = nullptr;
}

// The renderer's own links and buffers go first and the base class last. UnbindSkeleton leads
// because it waits for the pose job, which still reads this renderer's index map.
void SkinnedRenderer::CleanupBeforeDestroy() {
  UnbindSkeleton();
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

// Stores the object id, 0 for no mesh, and lets RefreshMesh derive the pointer and everything that
// depends on it.
void SkinnedRenderer::SetMeshObject(Mesh* newMesh) {
  mesh = newMesh != nullptr ? newMesh->GetObjectId() : 0;
  RefreshMesh();
}

// Brings mesh_ in line with the stored reference. The user node, the bounds and the transform
// change only when the pointer does, but the blend-shape count and the skeleton binding are
// renewed on every call.
void SkinnedRenderer::RefreshMesh() {
  Mesh* resolved = ResolveMeshReference(mesh);
  if (resolved != mesh_) {
    mesh_ = resolved;
    MarkBoundsDirty();
    MarkTransformDirty();
    // One node serves for one mesh at a time, so it leaves the old mesh's user list before it
    // joins the new one's.
    Mesh::Unlink(meshNode_);
    if (resolved != nullptr) resolved->AddUser(meshNode_);
  }
  blendShapeCount_ = mesh_ != nullptr ? static_cast<uint32_t>(mesh_->blendShapes.channels.size) : 0;
  // The index map was looked up from the mesh's bone hashes. It is emptied here and built again
  // when GetBoneIndexMap next needs it.
  UnbindSkeleton();
}

// Forgets the pointer but keeps the id in mesh, so a later RefreshMesh can resolve the reference
// again.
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
  // Explicit bones take precedence over the animator's skeleton, so a binding made earlier is
  // given up. An empty list leaves it in place, since that is when it is used.
  if (count != 0) UnbindSkeleton();
}

// 0 leaves the choice to the job builders, which then use 4. The other values are the bone counts
// the skinning kernels exist for; a refused count leaves the setting unchanged.
bool SkinnedRenderer::SetBonesPerVertex(int32_t count) {
  if (count != 0 && count != 1 && count != 2 && count != 4) {
    ENGINE_ERROR("Bones per vertex must be 0, 1, 2 or 4, not %d", count);
    return false;
  }
  bonesPerVertex = count;
  return true;
}

// True when there are no explicit bones and the mesh has bind poses. It says that the animator's
// skeleton is wanted, not that it was found: for that, check the size of GetBoneIndexMap.
bool SkinnedRenderer::UsesSkeletonBinding() const {
  return bones_.size == 0 && mesh_ != nullptr && mesh_->GetSharedData() != nullptr &&
         mesh_->GetSharedData()->bindPoses.size != 0;
}

// Binds on first use. While binding fails the map stays empty and each call tries again, so
// callers must check its size. The call can also change animator_ and rootNodeIndex_.
const DynamicArray<uint16_t>& SkinnedRenderer::GetBoneIndexMap() {
  if (boneIndexMap_.size == 0) BindSkeleton();
  return boneIndexMap_;
}

// Finds the animator, its node for the root and one node index per mesh bone. Success shows as a
// filled boneIndexMap_; each early return leaves it empty, which callers read as not bound.
void SkinnedRenderer::BindSkeleton() {
  UnbindSkeleton();
  if (mesh_ == nullptr || mesh_->GetSharedData() == nullptr) return;
  // Hashes and bind poses are matched by index, bone i to pose i, so different counts cannot be
  // paired.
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
  Component* animator = services->FindAnimationController(owner);
  if (animator == nullptr) return;
  // Set before the lookups that can still fail: UnbindSkeleton needs this pointer to remove the
  // callback added next.
  animator_ = animator;
  // The animator tells when its skeleton goes away; the binding then goes too.
  animator->AddEventCallback(&OnAnimatorEvent, this);
  // An earlier pose job may still hold the map's data pointer, and the resize below can move that
  // storage.
  WaitForJob(&matrixJob_);
  uint16_t rootIndex = 0;
  // With the animator on the renderer's own entity the root is node 0. Otherwise the mesh's root
  // hash is used, or, when that is 0, the CRC-32 of the path between them: for an animator on Body
  // and a renderer at Body/Parts/Coat, the string hashed is "Parts/Coat".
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
  // A failed lookup empties the map, so that a partly filled one does not pass for a binding.
  if (!services->FindSkeletonNodes(animator, mesh_->boneNameHashes.data, static_cast<int32_t>(hashCount),
                                   boneIndexMap_.data)) {
    EmptyDynamicArray(boneIndexMap_);
  }
}

// Receives the renderer through userData; event codes other than a skeleton change are ignored.
void SkinnedRenderer::OnAnimatorEvent(void* userData, Object*, int32_t eventCode) {
  if (eventCode == kAnimatorEventSkeletonChanged) static_cast<SkinnedRenderer*>(userData)->UnbindSkeleton();
}

// Does nothing without an animator, since the map is filled only once animator_ is set. The order
// matters: first no more callbacks, then the wait for the job, and only then is the map emptied.
void SkinnedRenderer::UnbindSkeleton() {
  if (animator_ == nullptr) return;
  animator_->RemoveEventCallback(&OnAnimatorEvent, this);
  // The pending pose job reads the map.
  WaitForJob(&matrixJob_);
  EmptyDynamicArray(boneIndexMap_);
  rootNodeIndex_ = 0;
  animator_ = nullptr;
}

// Blend shapes.

float SkinnedRenderer::GetBlendShapeWeight(uint32_t index) const {
  // The two sizes can differ: the array grows only when a weight is set, and it may be longer than
  // needed after a change of mesh. An index beyond either one reads as 0.
  const size_t count = blendShapeWeights_.size < blendShapeCount_ ? blendShapeWeights_.size : blendShapeCount_;
  return index < count ? blendShapeWeights_[index] : 0.0f;
}

// The index is checked against the mesh and not against the array, which grows on demand to the
// mesh's full count.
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
    // Setting index 3 of 10 shapes on an empty array makes 10 slots; all ten are zeroed here
    // before slot 3 gets its weight.
    for (size_t i = old; i < blendShapeWeights_.size; ++i) blendShapeWeights_[i] = 0.0f;
  }
  blendShapeWeights_[index] = weight;
  return true;
}

// Returns one more than the highest index whose weight passes the threshold, not how many pass it.
// With four shapes and only index 1 above the threshold the result is 2, and shape 0 is still
// handed to the job, because jobs take the first blendCount weights.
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

// Refreshes first, so pending changes are included. With bounds from bones the current box lives
// in block and localBounds is only the fallback.
AABB SkinnedRenderer::GetLocalBounds() {
  RefreshRenderableIfDirty(*this);
  return boundsFromBones != 0 ? block.localBounds : localBounds;
}

void SkinnedRenderer::SetBoundsFromBones(bool value) {
  boundsFromBones = value ? 1 : 0;
  // Boxes that follow the bones change without the renderer itself moving, so its place in the
  // scene list is settled again along with the flag.
  SetInSceneList(IsWanted());
  MarkBoundsDirty();
}

bool SkinnedRenderer::HasBoneWeights() const {
  return mesh_ != nullptr && mesh_->GetSharedData() != nullptr && mesh_->GetSharedData()->boneWeights.size != 0;
}

// Without bone weights the mesh's own box; with them the stored box until the refresh computes one
// from the bones.
void SkinnedRenderer::UpdateLocalBounds() {
  if (recomputeBounds != 0 && mesh_ != nullptr && !HasBoneWeights()) {
    localBounds = mesh_->GetLocalBounds();
    recomputeBounds = 0;
  }
  block.localBounds = localBounds;
}

// Falls back to the renderer's own transform when the root bone is 0, is not found, or names an
// object that is not a transform.
TransformComponent* SkinnedRenderer::GetRootTransform() const {
  if (rootBone != 0) {
    Object* object = FindRegisteredObjectById(rootBone);
    if (object != nullptr && IsA(object, &TransformComponent::typeInfo)) {
      return static_cast<TransformComponent*>(static_cast<Component*>(object));
    }
  }
  return GetTransform();
}

namespace {
constexpr uint32_t kMirroredTransformBit = 0x4;

using TemporaryMatrices = StackOrHeapArray<Matrix44>;

// Exact comparison is intended: an unused bone's box holds the very values of EmptyMinMaxBox.
bool SameCorner(const Float3& a, const Float3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The transform's world-to-local matrix, with or without its scale; the identity without one.
Matrix44 WorldToLocalOf(const TransformComponent* transform, bool withScale) {
  Matrix44 matrix;
  if (transform == nullptr) return matrix.SetIdentity();
  return withScale ? transform->GetWorldToLocalMatrix() : transform->GetWorldToLocalMatrixNoScale();
}
}  // namespace

// Fills out with bone-to-world matrices from one of two sources: the animator's pose, evaluated at
// once on this thread, or the referenced transforms. A false result means that out must not be
// used.
bool SkinnedRenderer::ComputeBoneWorldMatrices(Matrix44* out, int32_t count) {
  if (bones_.size == 0 && UsesSkeletonBinding()) {
    // RunSkeletonPoseRequest frees the request, so nothing is released here.
    SkeletonPoseRequest* request = MakePoseRequest(out, count, false, true);
    if (request == nullptr) return false;
    RunSkeletonPoseRequest(request);
    return true;
  }
  if (count <= 0 || static_cast<size_t>(count) > bones_.size) return false;
  bool anyResolved = false;
  for (int32_t i = 0; i < count; ++i) {
    GlobalObjectId bone = bones_[static_cast<size_t>(i)];
    Object* object = bone != 0 ? ResolveObjectReference(&bone) : nullptr;
    if (object != nullptr && IsA(object, &TransformComponent::typeInfo)) {
      out[i] = static_cast<TransformComponent*>(static_cast<Component*>(object))->GetLocalToWorldMatrix();
      anyResolved = true;
    } else {
      // An unresolved bone gets the identity, so each of the count entries is written. The call
      // fails only when not a single bone resolves.
      out[i].SetIdentity();
    }
  }
  return anyResolved;
}

// Works in place: out first receives the bone world matrices, then entry i becomes root inverse
// times bone world times bind pose. With the root at x = 5, the bone at x = 7 and a bind pose
// shifting by -1, the result shifts by 1, so a vertex at x = 1 lands at x = 2 in root space.
bool SkinnedRenderer::ComputeSkinMatrices(const Matrix44& rootWorldToLocal, Matrix44* out, int32_t count) {
  if (mesh_ == nullptr || mesh_->GetSharedData() == nullptr || !ComputeBoneWorldMatrices(out, count)) return false;
  const auto& bindPoses = mesh_->GetSharedData()->bindPoses;
  for (int32_t i = 0; i < count; ++i) {
    Matrix44 relative;
    MultiplyMatrices44(rootWorldToLocal, out[i], relative);
    // A bone beyond the bind poses is used without one.
    if (static_cast<size_t>(i) < bindPoses.size) {
      MultiplyMatrices44(relative, bindPoses[static_cast<size_t>(i)], out[i]);
    } else {
      out[i] = relative;
    }
  }
  return true;
}

// Like ComputeSkinMatrices but without bind poses, for boxes that are already stored in each
// bone's own space.
bool SkinnedRenderer::ComputeBoneMatricesRelative(const Matrix44& matrix, Matrix44* out, int32_t count) {
  if (!ComputeBoneWorldMatrices(out, count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    // Copied out because out[i] is both an input and the result of the product.
    const Matrix44 world = out[i];
    MultiplyMatrices44(matrix, world, out[i]);
  }
  return true;
}

// Moves each bone's box by that bone's matrix and joins the results, so the box follows the pose
// without skinning a vertex. The space of out is the space the matrices lead to: world for bone
// world matrices, root space for relative ones.
bool SkinnedRenderer::ComputeBoundsFromBones(const Matrix44* matrices, int32_t count, MinMaxBox& out) {
  if (mesh_ == nullptr || mesh_->GetSharedData() == nullptr || count <= 0 || !mesh_->CheckBoneIndices(count)) {
    return false;
  }
  const DynamicArray<MinMaxBox>& boxes = mesh_->GetBoneBounds();
  // The loop reads one box per matrix, so a shorter list is refused.
  if (boxes.size < static_cast<size_t>(count)) return false;
  const MinMaxBox empty = EmptyMinMaxBox();
  out = empty;
  for (int32_t i = 0; i < count; ++i) {
    const MinMaxBox& box = boxes[static_cast<size_t>(i)];
    // A bone that no vertex follows has the empty box.
    if (SameCorner(box.minimum, empty.minimum) || SameCorner(box.maximum, empty.maximum)) continue;
    const AABB moved = TransformAABB(ToAABB(box), matrices[i]);
    // Two opposite corners are enough for an axis-aligned box: center 2 and extent 1 add 1 and 3.
    out.Encapsulate(moved.center - moved.extent);
    out.Encapsulate(moved.center + moved.extent);
  }
  return true;
}

bool SkinnedRenderer::ComputeBoundsFromBonesRelative(const Matrix44& matrix, MinMaxBox& out) {
  if (mesh_ == nullptr || mesh_->GetSharedData() == nullptr) return false;
  const auto count = static_cast<int32_t>(mesh_->GetSharedData()->bindPoses.size);
  if (count == 0) return false;
  TemporaryMatrices matrices(static_cast<size_t>(count));
  // Get is null when the temporary matrices could not be allocated, so it is tested before they
  // are written.
  return matrices.Get() != nullptr && ComputeBoneMatricesRelative(matrix, matrices.Get(), count) &&
         ComputeBoundsFromBones(matrices.Get(), count, out);
}

bool SkinnedRenderer::ComputeLocalBoundsFromBones(MinMaxBox& out) {
  // The root's scale is taken out here because UpdateTransformAndBounds applies the full matrix,
  // scale included, to localBounds.
  return ComputeBoundsFromBonesRelative(WorldToLocalOf(GetRootTransform(), true), out);
}

// Sets the node's matrix and both of its boxes. Bounds from bones come first when they are asked
// for and available; otherwise localBounds is brought up to date and moved to world space.
void SkinnedRenderer::UpdateTransformAndBounds() {
  TransformComponent* root = GetRootTransform();
  Float3 position{0, 0, 0};
  Quat rotation{0, 0, 0, 1};
  uint32_t typeBits = 0;
  Matrix44 full;
  full.SetIdentity();
  if (root != nullptr) {
    root->GetWorldPositionAndRotation(&position, &rotation);
    typeBits = root->GetWorldTransformType();
    full = root->GetLocalToWorldMatrix();
  }
  // Without a mesh the renderer is treated as skinned, so it takes the branch without scale below.
  const bool skinWithBones = mesh_ == nullptr || HasBoneWeights();
  bool scaleFolded = false;
  if (mesh_ != nullptr && !skinWithBones && typeBits != 0) {
    // Nothing deforms the vertices: the full matrix draws them, scale included.
    block.worldMatrix = full;
    block.transformType = typeBits;
  } else {
    // Skinned vertices already carry the root's scale: the node draws with rotation and translation.
    block.worldMatrix.SetTR(position, rotation);
    // Only the mirrored bit is kept: type 0x5 is stored as 0x4, and type 0x1 as 0.
    block.transformType = typeBits & kMirroredTransformBit;
    scaleFolded = typeBits != 0;
  }
  // If any step of this fails, control falls through to the stored box below.
  if (boundsFromBones != 0 && skinWithBones && mesh_ != nullptr && mesh_->GetSharedData() != nullptr) {
    const auto count = static_cast<int32_t>(mesh_->GetSharedData()->bindPoses.size);
    TemporaryMatrices matrices(static_cast<size_t>(count));
    MinMaxBox box;
    if (count > 0 && matrices.Get() != nullptr && ComputeBoneWorldMatrices(matrices.Get(), count) &&
        ComputeBoundsFromBones(matrices.Get(), count, box)) {
      block.worldBounds = ToAABB(box);
      // The bone matrices lead to world space, so the world box comes first and the local one is
      // derived from it, using the same position and rotation that the node draws with.
      block.localBounds = InverseTransformAABBByPositionRotation(block.worldBounds, position, rotation);
      return;
    }
  }
  if (recomputeBounds != 0) {
    MinMaxBox box;
    if (mesh_ != nullptr && !skinWithBones) {
      localBounds = mesh_->GetLocalBounds();
      // A mesh without weights has a fixed box, so it is taken once and the flag is cleared.
      recomputeBounds = 0;
    } else if (ComputeLocalBoundsFromBones(box)) {
      localBounds = ToAABB(box);
      recomputeBounds = 0;
    } else {
      // The next refresh tries again.
      localBounds = AABB{};
    }
  }
  block.localBounds = localBounds;
  // Type 0 adds nothing to position and rotation, so localBounds already fits worldMatrix and
  // needs no folding.
  if (typeBits == 0) {
    block.worldBounds = TransformAABBByPositionRotation(localBounds, position, rotation);
    return;
  }
  block.worldBounds = TransformAABB(localBounds, full);
  // worldMatrix has no scale in this case, so the scale moves into the node's local box. With a
  // uniform scale of 2, inverseTR times full is a scaling by 2 and an extent of 1 becomes 2. The
  // localBounds field keeps its unscaled value.
  if (scaleFolded) {
    Matrix44 inverseTR;
    inverseTR.SetInverseTR(position, rotation);
    Matrix44 folded;
    MultiplyMatrices44(inverseTR, full, folded);
    block.localBounds = TransformAABB(localBounds, folded);
  }
}

// Swaps the two buffers: what was skinned last becomes the previous positions, and the older
// buffer is written next. The first swap leaves skinnedBuffer_ null, and EnsureSkinnedBuffer then
// creates the second buffer. Without tracking one buffer is reused.
void SkinnedRenderer::StorePreviousWorldMatrix() {
  Renderer::StorePreviousWorldMatrix();
  if (trackPreviousSkin == 0) return;
  SkinBufferHolder* previous = previousSkinnedBuffer_;
  previousSkinnedBuffer_ = skinnedBuffer_;
  skinnedBuffer_ = previous;
}

// The caller must run or schedule the request that is returned, as running it is what frees it.
// The index map is borrowed and output belongs to the caller, so both must stay valid until the
// request has run.
SkeletonPoseRequest* SkinnedRenderer::MakePoseRequest(Matrix44* output, int32_t count, bool withSharedData,
                                                      bool worldOnly) {
  if (mesh_ == nullptr || GetSkinningPoseHook() == nullptr) return nullptr;
  // Must come before the test of animator_, because this call may bind the skeleton and set it.
  const DynamicArray<uint16_t>& map = GetBoneIndexMap();
  if (animator_ == nullptr || map.size == 0 || count <= 0 || static_cast<size_t>(count) > map.size) return nullptr;
  SkeletonPoseRequest* request = AllocateSkeletonPoseRequest();
  if (request == nullptr) return nullptr;
  request->animator = animator_;
  request->boneIndexMap = map.data;
  request->rootNodeIndex = rootNodeIndex_;
  request->boneCount = count;
  // A scheduled job can outlast the mesh's hold on its data, so it takes a reference of its own.
  // ComputeBoneWorldMatrices runs the request at once and asks for none.
  request->sharedData = withSharedData ? mesh_->AcquireSharedData() : nullptr;
  request->worldOnly = worldOnly ? 1 : 0;
  request->output = output;
  return request;
}

// Skinned buffers.

void SkinnedRenderer::SetTrackPreviousSkin(bool value) {
  if ((trackPreviousSkin != 0) == value) return;
  trackPreviousSkin = value ? 1 : 0;
  if (!value) ReleasePreviousSkinnedBuffer();
}

// Takes over the caller's references: none is added here, yet ReleaseSkinnedBuffers gives them
// back later. The pair held before is released first.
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
  // Such a renderer is placed by transforms other than its own, so its state may be out of date
  // when it comes into view.
  if (boundsFromBones != 0 || rootBone != 0) MarkDirty(0);
  UpdateSkinListMembership();
  // Marks the skinned buffer as outdated; FillRenderNode then skins again unless PrepareSkinJob
  // has cleared the flag in the meantime.
  skinPending_ = 1;
}

void SkinnedRenderer::NotifyBecameInvisible() {
  Renderer::NotifyBecameInvisible();
  visible_ = 0;
  UpdateSkinListMembership();
}

void SkinnedRenderer::ApplyEnabledState() {
  // A renderer placed by its bones or another root follows them every frame.
  if (IsWanted() && (boundsFromBones != 0 || rootBone != 0)) {
    SetInSceneList(true);
    MarkTransformDirty();
  }
  UpdateSkinListMembership();
  Renderer::ApplyEnabledState();
}

// Membership is worked out anew from visibility, the enabled flag and the owner's active state, so
// call this after any of them changes.
void SkinnedRenderer::UpdateSkinListMembership() {
  const bool wanted = visible_ != 0 && GetEnabled() && GetOwner() != nullptr && GetOwner()->IsEffectivelyActive();
  if (wanted) {
    LinkSkinnedRenderer(this);
  } else {
    UnlinkSkinnedRenderer(this);
  }
}

bool SkinnedRenderer::CanSkinOnGpu() const { return GetSkinJobRunner().SupportsGpuSkinning(GetCurrentRenderDevice()); }

namespace {
// Output vertices keep the layout of stream 0, so one stride and one set of attribute offsets
// serve both source and destination. Missing vertex data gives a null source.
void FillSourceLayout(SkinJob& job, const MeshSharedData& shared) {
  const VertexStreamInfo& stream = shared.vertexData.streams[0];
  job.source = shared.vertexData.data != nullptr ? shared.vertexData.data + stream.offset : nullptr;
  job.sourceStride = job.destinationStride = stream.stride;
  const VertexChannelInfo& normal = shared.vertexData.channels[kChannelNormal];
  const VertexChannelInfo& tangent = shared.vertexData.channels[kChannelTangent];
  job.hasNormals = normal.dimension != 0 ? 1 : 0;
  job.normalOffset = normal.offset;
  job.hasTangents = tangent.dimension != 0 ? 1 : 0;
  job.tangentOffset = tangent.offset;
}
}  // namespace

// Makes sure that skinnedBuffer_ exists, is not shared with an older draw record and has the right
// size and usage. It fills in no vertices; the skinning or an upload does that.
bool SkinnedRenderer::EnsureSkinnedBuffer(RenderDevice* device, bool gpu, uint32_t stride, uint32_t vertexCount) {
  if (device == nullptr) return false;
  if (skinnedBuffer_ != nullptr) {
    // A draw record of an earlier frame may still count it: write a buffer of our own.
    SkinBufferHolder* unshared = SkinBufferHolder::Unshare(skinnedBuffer_);
    if (unshared != nullptr) skinnedBuffer_ = unshared;
  } else {
    DeviceBuffer* buffer = device->CreateVertexBuffer();
    if (buffer != nullptr) {
      skinnedBuffer_ = SkinBufferHolder::Create(device, buffer);
      // Without a holder nothing owns the new device buffer, so it is deleted here.
      if (skinnedBuffer_ == nullptr) device->DeleteBuffer(buffer);
    }
  }
  if (skinnedBuffer_ == nullptr || skinnedBuffer_->buffer == nullptr) return false;
  DeviceBuffer* buffer = skinnedBuffer_->buffer;
  const int32_t usage = gpu ? 3 : 1;
  const auto size = static_cast<int32_t>(stride * vertexCount);
  // The storage is defined again only when usage, size or lost content requires it. A stride of 32
  // and 1000 vertices need 32000 bytes, and later frames with the same numbers reuse them.
  if (buffer->usage != usage || buffer->IsContentLost() || buffer->size != size) {
    device->UpdateBuffer(buffer, usage, 0, size, nullptr, 0);
  }
  return true;
}

// Skins on the calling thread into clothVertices and leaves the device buffer alone;
// UploadClothVertices copies the array there afterwards.
bool SkinnedRenderer::SkinIntoClothVertices() {
  SkinJob* job = PrepareSkinJob(kSkinJobNoDeviceBuffer);
  if (job == nullptr) return false;
  clothVertices.tag = GetMemoryTag();
  // Widened before the product, so large meshes do not overflow 32 bits.
  const size_t bytes = static_cast<size_t>(job->sourceStride) * job->vertexCount;
  if (!ResizeArrayElements(clothVertices, bytes, clothVertices.tag)) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the cloth vertices of renderer %d",
                  static_cast<int32_t>(GetObjectId()));
    FreeSkinJob(job);
    return false;
  }
  job->destination = clothVertices.data;
  job->destinationStride = job->sourceStride;
  job->Execute();
  // The job is freed below, so the layout is kept for those who read the array later.
  clothStride_ = job->sourceStride;
  clothNormalOffset_ = job->normalOffset;
  clothHasNormals_ = job->hasNormals;
  FreeSkinJob(job);
  return true;
}

bool SkinnedRenderer::UploadClothVertices() {
  RenderDevice* device = GetCurrentRenderDevice();
  if (clothVertices.size == 0 || clothStride_ == 0) return false;
  // Recovers the vertex count from the array: 48000 bytes at a stride of 48 are 1000 vertices.
  const uint32_t count = static_cast<uint32_t>(clothVertices.size / clothStride_);
  if (!EnsureSkinnedBuffer(device, false, clothStride_, count)) return false;
  DeviceBuffer* buffer = skinnedBuffer_->buffer;
  const auto size = static_cast<int32_t>(clothVertices.size);
  void* mapped = device->MapBuffer(buffer, 0, size);
  if (mapped == nullptr) return false;
  std::memcpy(mapped, clothVertices.data, clothVertices.size);
  device->UnmapBuffer(buffer, size);
  return true;
}

// Collects all that one skinning run needs and hands the job to the caller, who must submit or
// free it. Null means there is nothing to skin or a step failed. The matrices may still be on
// their way when it returns; job->matrixJob then tells when they are ready.
SkinJob* SkinnedRenderer::PrepareSkinJob(uint32_t flags, JobBatchDispatcher* dispatcher) {
  skinPending_ = 0;
  if (mesh_ == nullptr || mesh_->GetSharedData() == nullptr || mesh_->GetSubMeshCount() == 0) return nullptr;
  const MeshSharedData& shared = *mesh_->GetSharedData();
  int32_t boneCount = static_cast<int32_t>(shared.bindPoses.size);
  const int32_t blendCount = static_cast<int32_t>(GetActiveBlendShapeCount());
  bool withBones = false;
  if (boneCount > 0) {
    // The kernels index the matrices with the stored bone indices and check nothing, so an index
    // beyond the bind poses would read outside the array.
    if (shared.boneWeights.size != 0 && !mesh_->CheckBoneIndices(boneCount)) {
      ENGINE_ERROR("A bone index of mesh %d is beyond its %d bind poses; renderer %d is not skinned",
                   static_cast<int32_t>(mesh_->GetObjectId()), boneCount, static_cast<int32_t>(GetObjectId()));
      return nullptr;
    }
    // When the skeleton cannot be bound, the job goes on without bones instead of failing.
    withBones = shared.boneWeights.size != 0 && (!UsesSkeletonBinding() || GetBoneIndexMap().size != 0);
  }
  if (!withBones) boneCount = 0;
  // The device path passes on only bones and weights, so a mesh with active blend shapes is
  // skinned on the CPU.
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
    TransformComponent* root = GetRootTransform();
    Matrix44 rootWorldToLocal;
    // The root's matrix is inverted without its scale, which therefore stays in the skinned
    // vertices. This matches UpdateTransformAndBounds, which draws them with rotation and
    // translation only. No root, or one that cannot be inverted, gives the identity.
    if (root == nullptr || !InvertAffineMatrix(root->GetLocalToWorldMatrixNoScale(), rootWorldToLocal)) {
      rootWorldToLocal.SetIdentity();
    }
    if (UsesSkeletonBinding()) {
      // The pose hook writes the skinning matrices after the animator's evaluation; whoever waits
      // for the animator then waits for this skinning too.
      SkeletonPoseRequest* request = MakePoseRequest(job->matrices, boneCount, true, false);
      if (request == nullptr) {
        FreeSkinJob(job);
        return nullptr;
      }
      SkeletonBindingServices* services = GetSkeletonBindingServices();
      JobHandle* fence = services != nullptr ? services->GetEvaluationFence(animator_) : nullptr;
      // The fence is copied before it is replaced below; the pose job has to depend on the
      // animator's evaluation and not on itself.
      const JobHandle dependency = fence != nullptr ? *fence : JobHandle{};
      // UnbindSkeleton and the destructor can wait only for the handle in matrixJob_, so the
      // earlier job must finish before its handle is overwritten.
      WaitForJob(&matrixJob_);
      if (dispatcher != nullptr) {
        dispatcher->AddJob(&matrixJob_, &RunSkeletonPoseRequest, request, dependency);
      } else {
        ScheduleJob(&matrixJob_, &RunSkeletonPoseRequest, request, dependency, 0);
      }
      if (fence != nullptr) *fence = matrixJob_;
      // The job keeps its own copy of the handle, since matrixJob_ may be replaced before the job
      // runs.
      job->matrixJob = matrixJob_;
    } else if (!ComputeSkinMatrices(rootWorldToLocal, job->matrices, boneCount)) {
      FreeSkinJob(job);
      return nullptr;
    }
  } else {
    job->matrices = nullptr;
    job->boneWeights = nullptr;
  }
  if (blendCount > 0) {
    // The weights are copied, so later changes do not reach this job. The shapes themselves stay
    // in the mesh and are only pointed to.
    for (int32_t i = 0; i < blendCount; ++i) job->blendWeights[i] = blendShapeWeights_[static_cast<size_t>(i)];
    job->blendData = &mesh_->blendShapes;
  }
  FillSourceLayout(*job, shared);
  if ((flags & kSkinJobNoDeviceBuffer) == 0) {
    // A failure here does not stop the job; SubmitSkinJob copes with a missing buffer.
    EnsureSkinnedBuffer(GetCurrentRenderDevice(), gpu, job->sourceStride, job->vertexCount);
  }
  return job;
}

// A job for a caller that supplies its own root matrix. The matrices are computed before it
// returns, and neither skinPending_ nor the device buffer is touched. Bad bone indices drop the
// bones here, where PrepareSkinJob gives up.
SkinJob* SkinnedRenderer::PrepareSamplingJob(const Matrix44& rootWorldToLocal) {
  if (mesh_ == nullptr || mesh_->GetSharedData() == nullptr) return nullptr;
  const MeshSharedData& shared = *mesh_->GetSharedData();
  int32_t boneCount = static_cast<int32_t>(shared.bindPoses.size);
  const bool withBones = boneCount > 0 && shared.boneWeights.size != 0 && mesh_->CheckBoneIndices(boneCount) &&
                         (bones_.size != 0 || GetBoneIndexMap().size != 0);
  if (!withBones) boneCount = 0;
  const int32_t blendCount = static_cast<int32_t>(GetActiveBlendShapeCount());
  SkinJob* job = AllocateSkinJob(boneCount, blendCount, blendCount == 0);
  if (job == nullptr) return nullptr;
  job->boneCount = boneCount;
  job->blendCount = blendCount;
  job->vertexCount = shared.vertexData.vertexCount;
  if (withBones) {
    job->bonesPerVertex = bonesPerVertex != 0 ? bonesPerVertex : 4;
    job->boneWeights = mesh_->GetBoneInfluences(job->bonesPerVertex);
    if (!ComputeSkinMatrices(rootWorldToLocal, job->matrices, boneCount)) {
      FreeSkinJob(job);
      return nullptr;
    }
  } else {
    job->matrices = nullptr;
  }
  if (blendCount > 0) {
    for (int32_t i = 0; i < blendCount; ++i) job->blendWeights[i] = blendShapeWeights_[static_cast<size_t>(i)];
    job->blendData = &mesh_->blendShapes;
  }
  const VertexStreamInfo& stream = shared.vertexData.streams[0];
  // Only the strides are set; source, destination and attribute offsets are left to the caller.
  job->sourceStride = job->destinationStride = stream.stride;
  return job;
}

// Passes ownership of the job on: a device job is run and freed at once, while a CPU job goes into
// the next record. The caller's array must have room at index *count.
void SkinnedRenderer::SubmitSkinJob(SkinJob* job, bool isLast, RenderDevice* device, SkinWriteRecord* records,
                                    int32_t* count) {
  writeHandle_ = 0;
  if (job->gpu != 0) {
    SubmitDeviceSkinJob(job, isLast, device);
    return;
  }
  // Keeps the source vertices alive until the job has run, even if the mesh changes before that.
  job->sharedData = mesh_ != nullptr ? mesh_->AcquireSharedData() : nullptr;
  DeviceBuffer* buffer = skinnedBuffer_ != nullptr ? skinnedBuffer_->buffer : nullptr;
  // Handles count from 1 because 0 stands for no pending write: the first record gets handle 1.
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
  // The matrices are uploaded below, so the pose job that writes them must have finished.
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
  // Reached whether or not the device could skin, so the job is freed in either case.
  FreeSkinJob(job);
}

// Skins this renderer alone, for when no earlier batch has done it. True means that a job was
// built and submitted.
bool SkinnedRenderer::SkinNow() {
  SkinJob* job = PrepareSkinJob(kSkinJobMayUseGpu);
  if (job == nullptr) return false;
  job->freeAfterRun = 1;
  SkinWriteRecord record{};
  int32_t count = 0;
  RenderDevice* device = GetCurrentRenderDevice();
  SubmitSkinJob(job, true, device, &record, &count);
  // The count stays 0 when the job went to the device, and then there is no record to run.
  if (count == 1) GetSkinJobRunner().RunSkinJobs(device, &RunSkinJob, &record, 1);
  return true;
}

// Drawing.

int32_t SkinnedRenderer::FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) {
  if (mesh_ == nullptr) return -1;
  if ((mesh_->meshFlags & (kMeshFlagVerticesDirty | kMeshFlagIndicesDirty)) != 0) mesh_->UploadToDevice();
  if (mesh_->GetSharedData() == nullptr || mesh_->GetGpuBuffers() == nullptr) return -1;
  const bool skinned = skinPending_ == 0 && skinnedBuffer_ != nullptr && skinnedBuffer_->buffer != nullptr &&
                       !skinnedBuffer_->buffer->IsContentLost();
  // Skins on demand when the buffer is pending, missing or has lost its content.
  if (!skinned && !SkinNow()) return -1;
  // The device finished the writes of this renderer's CPU job before anything draws them.
  writeHandle_ = 0;
  void* room = TakeScratchRoom(*arguments.writer, sizeof(MeshDrawReferences));
  if (room == nullptr) return -1;
  Renderer::FillRenderNode(nodes, arguments);
  RenderNode& node = nodes[arguments.nodeIndex];
  // Built in the writer's scratch memory, which is not freed piece by piece; the node's cleanup
  // function gives back what the references hold.
  auto* references = new (room) MeshDrawReferences;
  references->Init(*mesh_, nullptr, GetObjectId(), skinnedBuffer_, previousSkinnedBuffer_);
  node.batchKey = static_cast<int32_t>(mesh_->renderId);
  // Skinned vertices are the renderer's own: its nodes draw one by one, never in a batch of meshes.
  node.customData = references;
  node.draw = &DrawSkinnedNode;
  SetPreviousPositionDraw(node, &DrawSkinnedNodeWithPrevious);
  node.batchDraw = nullptr;
  node.cleanup = &ReleaseMeshNodeReferences;
  node.batchingFlags = 0;
  node.block.flags = WithFlagField(node.block.flags, 9, 1, trackPreviousSkin != 0 ? 1u : 0u);
  return arguments.nodeIndex;
}

// Adds one node at the end of the queue: with 5 nodes it grows to 6 and fills index 5, and a
// failed fill shrinks it back to 5.
int32_t SkinnedRenderer::ExtractRenderNode(RenderNodeQueue& queue, LinearBlockWriter& writer) {
  if (mesh_ == nullptr) return -1;
  const size_t index = queue.Count();
  if (!queue.Resize(index + 1)) return -1;
  const RenderNodeFillArguments arguments{this, 1.0f, static_cast<int32_t>(index), &writer};
  const int32_t result = FillRenderNode(queue.Nodes(), arguments);
  // A slot that was never filled is taken back.
  if (result < 0) queue.Resize(index);
  return result;
}

// Without an applied pass nothing is drawn. The variant with previous positions below differs only
// in the flag it passes on.
void DrawSkinnedNode(RenderNode* nodes, int32_t nodeIndex, const uint32_t* appliedPass, int32_t submeshIndex) {
  if (appliedPass != nullptr) DrawMeshNodeReferences(nodes[nodeIndex], *appliedPass, submeshIndex, false, true);
}

void DrawSkinnedNodeWithPrevious(RenderNode* nodes, int32_t nodeIndex, const uint32_t* appliedPass,
                                 int32_t submeshIndex) {
  if (appliedPass != nullptr) DrawMeshNodeReferences(nodes[nodeIndex], *appliedPass, submeshIndex, true, true);
}

// Baking.

bool SkinnedRenderer::BakeMesh(Mesh* target) {
  if (mesh_ == nullptr || target == nullptr || target == mesh_ || mesh_->GetSharedData() == nullptr) return false;
  // The renderer's own transform is the root of the baked vertices.
  const GlobalObjectId savedRoot = rootBone;
  // PrepareSkinJob clears this flag, but a bake does not write the drawn buffer, so a pending
  // skinning has to stay pending.
  const uint8_t savedPending = skinPending_;
  // With 0 GetRootTransform falls back to the renderer's own transform. The saved id is put back
  // at the end, whether or not the bake worked.
  rootBone = 0;
  SkinJob* job = PrepareSkinJob(kSkinJobNoDeviceBuffer);
  skinPending_ = savedPending;
  bool baked = false;
  if (job != nullptr) {
    baked = BakeJobInto(*target, *job);
    FreeSkinJob(job);
  }
  if (baked) {
    // Set without telling the target's users: they heard of the change already.
    MinMaxBox box;
    // The world-to-local matrix goes without scale, as in the skinning matrices, so the box fits
    // the baked vertices.
    if (ComputeBoundsFromBonesRelative(WorldToLocalOf(GetTransform(), false), box)) target->localBounds = ToAABB(box);
  }
  rootBone = savedRoot;
  return baked;
}

bool SkinnedRenderer::BakeJobInto(Mesh& target, SkinJob& job) {
  const MeshSharedData& source = *mesh_->GetSharedData();
  // From here on a failure leaves the target without its old content.
  target.Clear(false);
  // The vertex data is replaced below, so the target needs data that no other holder sees.
  if (!target.UnshareData() || target.sharedData == nullptr) return false;
  MeshSharedData& destination = *target.sharedData;
  VertexData copy;
  if (!copy.CopyConstruct(source.vertexData, source.vertexData.channelMask)) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for the baked vertices of renderer %d",
                  static_cast<int32_t>(GetObjectId()));
    return false;
  }
  destination.vertexData.Swap(copy);
  EmptyDynamicArray(destination.indexData);
  EmptyDynamicArray(destination.subMeshes);
  if (!CopyDynamicArray(source.indexData, destination.indexData) ||
      !CopyDynamicArray(source.subMeshes, destination.subMeshes)) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for the baked indices of renderer %d",
                  static_cast<int32_t>(GetObjectId()));
    return false;
  }
  // The channels the job does not write came with the copy; the job writes stream 0 over it.
  VertexData& vertices = destination.vertexData;
  // With no data or a different vertex count the job is not run, and the target keeps the plain
  // copy.
  if (vertices.data != nullptr && job.vertexCount == vertices.vertexCount) {
    job.destination = vertices.data + vertices.streams[0].offset;
    job.destinationStride = vertices.streams[0].stride;
    job.Execute();
  }
  // The color bytes were copied as they are, so the flag that tells their order must come from the
  // source mesh.
  target.meshFlags = (target.meshFlags & ~kMeshFlagColorsInDeviceOrder) | (mesh_->meshFlags & kMeshFlagColorsInDeviceOrder);
  target.SetDirty(vertices.channelMask, true);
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
  // Alignment is restored after the single-byte flags, before the reference that follows.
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

// Hands the class's creation, size and callbacks to the core registry;
// UndefineSkinnedRendererClass takes the same class id out again.
bool DefineSkinnedRendererClass() {
  return DefineCoreClass(kClassIdSkinnedRenderer,
                         {&SkinnedRenderer::typeInfo, &SkinnedRenderer::Create,
                          static_cast<int32_t>(sizeof(SkinnedRenderer)), &SkinnedRenderer::RegisterClassCallbacks,
                          nullptr, &SkinnedRenderer::CleanupClass});
}
void UndefineSkinnedRendererClass() { UndefineCoreClass(kClassIdSkinnedRenderer); }
