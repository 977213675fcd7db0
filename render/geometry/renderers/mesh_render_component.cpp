/*
 * Turns a mesh reference and an optional second one into cached Mesh pointers, and those into
 * render nodes that hold counted references to the mesh data. RefreshMeshes moves each pointer
 * together with its user link; through these links the meshes report changes, which arrive as
 * component messages and dirty the renderer or drop the cached pointers. Extraction runs over runs
 * of entries of this renderer kind. On a job thread it takes just the renderers that are uploaded,
 * refreshed and drawable and defers the others, while on the main thread it uploads and refreshes
 * first.
 */
#include "render/geometry/renderers/mesh_render_component.h"

#include <new>

#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/component_messages.h"
#include "render/geometry/bounds/bounds_types.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/renderers/mesh_draw_references.h"
#include "render/pipeline/nodes/render_node_extraction.h"
#include "render/pipeline/nodes/render_node_fill.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo MeshRenderComponent::typeInfo;

namespace {
constexpr char kSecondaryStreamMeshField[] = "secondaryStreamMesh";
constexpr char kMeshReferenceTypeName[] = "Ref<Mesh>";

MeshRenderComponent* AsMeshRenderer(Object* receiver) {
  return static_cast<MeshRenderComponent*>(static_cast<Component*>(receiver));
}
void HandleMeshGeometryChanged(Object* receiver, int32_t, const MessagePayload&) {
  AsMeshRenderer(receiver)->OnMeshGeometryChanged();
}
void HandleMeshUnloading(Object* receiver, int32_t, const MessagePayload&) { AsMeshRenderer(receiver)->OnMeshUnloading(); }

// A mesh tells its users through their list nodes; the renderer hears it as a component message,
// so subclasses take the handlers with the class tree.
void DeliverMeshMessage(Object* object, MeshMessage message, Mesh*) {
  // Sending a message instead of calling the renderer directly keeps the list node callback the
  // same for both meshes; the Mesh argument is dropped, so a handler can't tell which of the two
  // spoke.
  switch (message) {
    case kMeshMessageChanged:
      SendMessageToObject(object, MeshDataChangedMessage, kEmptyMessagePayload);
      break;
    case kMeshMessageBoundsChanged:
      SendMessageToObject(object, MeshBoundsChangedMessage, kEmptyMessagePayload);
      break;
    case kMeshMessageReleased:
      SendMessageToObject(object, MeshUnloadingMessage, kEmptyMessagePayload);
      break;
  }
}

}  // namespace

Mesh* ResolveMeshReference(GlobalObjectId reference) {
  if (reference == 0) return nullptr;
  Object* object = ResolveObjectReference(&reference);
  return object != nullptr && IsA(object, &Mesh::typeInfo) ? static_cast<Mesh*>(object) : nullptr;
}

MeshRenderComponent::MeshRenderComponent(MemoryTag memoryTag, int32_t creationMode)
    : Renderer(kMeshRendererKind, memoryTag, creationMode),
      hasExternalPropertyBlock(0),
      secondaryStreamMesh(0),
      mesh_(nullptr),
      secondaryMesh_(nullptr),
      primaryNode_{nullptr, nullptr, this, &DeliverMeshMessage},
      secondaryNode_{nullptr, nullptr, this, &DeliverMeshMessage},
      meshReference_(0) {}

// The list nodes are members of this object. A mesh that still listed them after destruction would
// follow pointers into freed memory.
MeshRenderComponent::~MeshRenderComponent() { RemoveMeshLinks(); }

Object* MeshRenderComponent::Create(MemoryTag memoryTag, int32_t creationMode) {
  return CreateObjectInstance<MeshRenderComponent>(memoryTag, creationMode);
}

void MeshRenderComponent::RegisterClassCallbacks() {
  MessageRegistry& registry = GetMessageRegistry();
  // New bounds and new data need the same answer, a dirty transform and dirty bounds, so both
  // messages share one handler.
  registry.RegisterHandler(&typeInfo, MeshBoundsChangedMessage, &HandleMeshGeometryChanged, nullptr);
  registry.RegisterHandler(&typeInfo, MeshDataChangedMessage, &HandleMeshGeometryChanged, nullptr);
  registry.RegisterHandler(&typeInfo, MeshUnloadingMessage, &HandleMeshUnloading, nullptr);
  RegisterRenderNodeExtractor(static_cast<int32_t>(kMeshRendererKind), &ExtractBatchOnMainThread, &ExtractBatchOnJob,
                              nullptr, nullptr);
}

void MeshRenderComponent::CleanupClass() {
  // Registering null functions under the same kind clears the entry that RegisterClassCallbacks
  // made.
  RegisterRenderNodeExtractor(static_cast<int32_t>(kMeshRendererKind), nullptr, nullptr, nullptr, nullptr);
}

void MeshRenderComponent::CompleteSetup(int32_t mode) {
  UpdateSortKey(mode);
  RefreshMeshes();
}

void MeshRenderComponent::CleanupBeforeDestroy() {
  RemoveMeshLinks();
  Renderer::CleanupBeforeDestroy();
}

void MeshRenderComponent::RemoveMeshLinks() {
  Mesh::Unlink(primaryNode_);
  Mesh::Unlink(secondaryNode_);
}

void MeshRenderComponent::SetMeshReference(GlobalObjectId meshId) {
  // No comparison of ids here: after an unload the same id must still be resolved again, and
  // RefreshMeshes compares the resulting pointers itself.
  meshReference_ = meshId;
  RefreshMeshes();
}

void MeshRenderComponent::SetSecondaryStreamMesh(Mesh* mesh) {
  secondaryStreamMesh = mesh != nullptr ? mesh->GetObjectId() : 0;
  RefreshMeshes();
}

Mesh* MeshRenderComponent::GetSecondaryStreamMesh() const { return ResolveMeshReference(secondaryStreamMesh); }

void MeshRenderComponent::RefreshMeshes() {
  Mesh* primary = ResolveMeshReference(meshReference_);
  // Pointers are compared, not ids, because one id can resolve to nothing now and to a mesh later.
  // After OnMeshUnloading mesh_ is null, so a mesh that comes back is linked and dirtied like a
  // new one, but the static batch is left as it was.
  if (primary != mesh_) {
    // A static batch names submeshes of the old mesh.
    if (mesh_ != nullptr) ClearStaticBatchInfo();
    mesh_ = primary;
    MarkTransformDirty();
    MarkBoundsDirty();
    // One list node can sit in one mesh's list at a time, so it leaves the old list before it
    // joins the new one.
    Mesh::Unlink(primaryNode_);
    if (primary != nullptr) primary->AddUser(primaryNode_);
  }
  Mesh* secondary = ResolveMeshReference(secondaryStreamMesh);
  // A change of the second mesh dirties nothing, since the local bounds are computed from the
  // first mesh alone.
  if (secondary != secondaryMesh_) {
    secondaryMesh_ = secondary;
    Mesh::Unlink(secondaryNode_);
    if (secondary != nullptr) secondary->AddUser(secondaryNode_);
  }
}

void MeshRenderComponent::OnMeshGeometryChanged() {
  MarkTransformDirty();
  MarkBoundsDirty();
}

// The references stay: the next refresh resolves them again.
void MeshRenderComponent::OnMeshUnloading() {
  // The message does not say which mesh is leaving, so both pointers are dropped. The next
  // RefreshMeshes finds the one that stayed, unlinks its node and links it again.
  mesh_ = nullptr;
  secondaryMesh_ = nullptr;
}

// Needs a non-null mesh_, which UpdateLocalBounds checks. A renderer outside a static batch (count
// 0) takes the bounds of the whole mesh; one inside takes the union of its own submeshes.
AABB MeshRenderComponent::ComputeLocalBounds() const {
  const uint32_t count = block.staticBatch.submeshCount;
  if (count == 0 || mesh_->GetSharedData() == nullptr) return mesh_->GetLocalBounds();
  const uint32_t first = block.staticBatch.firstSubmesh;
  const uint32_t available = mesh_->GetSubMeshCount();
  if (first >= available) return mesh_->GetLocalBounds();
  if (count == 1) return mesh_->GetSubMesh(first).bounds;
  MinMaxBox box = EmptyMinMaxBox();
  // The range is cut at the mesh's last submesh: with first 2, count 3 and 4 submeshes available,
  // the box covers submeshes 2 and 3.
  for (uint32_t index = first; index < first + count && index < available; ++index) {
    box.EncapsulateCenterExtents(mesh_->GetSubMesh(index).bounds);
  }
  return ToAABB(box);
}

void MeshRenderComponent::UpdateLocalBounds() { block.localBounds = mesh_ != nullptr ? ComputeLocalBounds() : AABB{}; }

GlobalObjectId MeshRenderComponent::GetStaticBatchMeshId() const {
  return block.staticBatch.submeshCount != 0 && mesh_ != nullptr ? mesh_->GetObjectId() : 0;
}

bool MeshRenderComponent::HasDrawableMeshes() const {
  // The second mesh is optional, but once set it must have both its shared data and its device
  // buffers. Otherwise the renderer draws nothing, rather than drawing without the extra streams.
  return mesh_ != nullptr && mesh_->GetSharedData() != nullptr && mesh_->GetGpuBuffers() != nullptr &&
         (secondaryMesh_ == nullptr || (secondaryMesh_->GetSharedData() != nullptr &&
                                        secondaryMesh_->GetGpuBuffers() != nullptr));
}

// The room must hold a MeshDrawReferences and live as long as the node. Init takes the references
// before the callbacks are set, so the cleanup callback finds a filled record to release.
bool MeshRenderComponent::FinishMeshNode(RenderNode& node, void* room) {
  auto* references = new (room) MeshDrawReferences;
  references->Init(*mesh_, secondaryMesh_, GetObjectId(), nullptr, nullptr);
  // Nodes that draw the same first mesh get the same key.
  node.batchKey = static_cast<int32_t>(mesh_->renderId);
  SetMeshNodeCallbacks(node, references);
  return true;
}

int32_t MeshRenderComponent::ExtractRenderNode(RenderNodeQueue& queue, LinearBlockWriter& writer) {
  if (mesh_ == nullptr) return -1;
  // Uploading comes before the drawable check, because that check asks for device buffers that a
  // pending upload may not have made yet.
  if ((mesh_->meshFlags & kMeshUploadPendingBits) != 0) mesh_->UploadToDevice();
  if (!HasDrawableMeshes()) return -1;
  const size_t index = queue.Count();
  if (!queue.Resize(index + 1)) return -1;
  RenderNodeFillArguments arguments{this, 1.0f, static_cast<int32_t>(index), &writer};
  FillRenderNode(queue.Nodes(), arguments);
  RenderNode& node = queue[index];
  void* room = TakeScratchRoom(writer, sizeof(MeshDrawReferences));
  if (room == nullptr) {
    // FillRenderNode has already run, so the node is given up explicitly before the failure is
    // returned.
    AbandonRenderNode(node);
    return -1;
  }
  FinishMeshNode(node, room);
  return static_cast<int32_t>(index);
}

bool MeshRenderComponent::ExtractIntoJobNode(RenderNodeJob& job, const SceneRendererEntry& entry, bool mainThread) {
  if (mesh_ == nullptr) return false;
  const bool uploadPending = (mesh_->meshFlags & kMeshUploadPendingBits) != 0 ||
                             (secondaryMesh_ != nullptr && (secondaryMesh_->meshFlags & kMeshUploadPendingBits) != 0);
  // A job thread may not upload or refresh, so it passes on a renderer with any such work left.
  // One that is not drawable is deferred too; on the main thread the same finding is final and
  // yields no node.
  if (!mainThread && (uploadPending || IsDirty(0) || IsDirty(1) || !HasDrawableMeshes())) {
    // Uploads and refreshes belong to the main thread.
    RenderNodeJob::DeferCurrentItem(&job);
    return false;
  }
  if (mainThread) {
    if ((mesh_->meshFlags & kMeshUploadPendingBits) != 0) mesh_->UploadToDevice();
    if (secondaryMesh_ != nullptr && (secondaryMesh_->meshFlags & kMeshUploadPendingBits) != 0) {
      secondaryMesh_->UploadToDevice();
    }
    RefreshRenderableIfDirty(*this);
    if (!HasDrawableMeshes()) return false;
  }
  // The room is taken before the node is touched, so running out of scratch memory leaves nothing
  // to undo.
  void* room = TakeScratchRoom(job.writer, sizeof(MeshDrawReferences));
  if (room == nullptr) return false;
  const RenderNodeExtraction& extraction = *job.extraction;
  RenderNode& node = job.nodes[job.outputIndex];
  CopyToRenderNode(*this, ComputeEntryDetailFade(extraction.detailFadeData, entry), node);
  FillProbeData(*this, extraction.environment, node);
  // The job thread's variant can also fail because a material is not ready; that entry is then
  // deferred, while a failure on the main thread just skips it.
  const bool materials = mainThread ? FillMaterialList(*this, job.writer, node)
                                    : FillMaterialListIfReady(*this, job.writer, node);
  if (!materials) {
    // The node took a reference on the sheet; a slot without a node gives it back here.
    ReleasePropertySheetReference(node.block.propertySheet);
    node.block.propertySheet = nullptr;
    if (!mainThread) RenderNodeJob::DeferCurrentItem(&job);
    return false;
  }
  // A plain renderer gets 0x3 (batchable and dynamically batchable), one in a static batch gets
  // 0x1, and one with an external property block gets 0 and joins no batch.
  node.batchingFlags =
      hasExternalPropertyBlock == 0
          ? kMeshNodeBatchable | (block.staticBatch.submeshCount == 0 ? kMeshNodeDynamicBatchable : 0u)
          : 0u;
  return FinishMeshNode(node, room);
}

namespace {
// Expects job->position to stand on an entry of this kind, since the loop body runs before the
// first test. It leaves position on the first entry that is of another kind, or at the end of the
// job's range.
void ExtractMeshRendererRun(RenderNodeJob* job, bool mainThread) {
  const bool castersOnly = (job->extraction->flags & kExtractShadowCastersOnly) != 0;
  do {
    const SceneRendererEntry& entry = job->EntryAt(job->position);
    auto* renderer = static_cast<MeshRenderComponent*>(entry.drawable);
    if (!castersOnly || GetFlagField(entry.drawable->block.flags, kRenderableShadowCastingShift, 3) != 0) {
      // The output index moves only when a node was made, so the nodes stay without gaps and a
      // failed slot is used again. Five entries of which two yield nothing move position by 5 and
      // outputIndex by 3.
      if (renderer->ExtractIntoJobNode(*job, entry, mainThread)) ++job->outputIndex;
    }
    ++job->position;
  } while (job->position < job->end && job->KindAt(job->position) == static_cast<int32_t>(kMeshRendererKind));
}
}  // namespace

void MeshRenderComponent::ExtractBatchOnMainThread(RenderNodeJob* job) { ExtractMeshRendererRun(job, true); }
void MeshRenderComponent::ExtractBatchOnJob(RenderNodeJob* job) { ExtractMeshRendererRun(job, false); }

template <class Archive>
void MeshRenderComponent::Transfer(Archive& archive) {
  Renderer::Transfer(archive);
  archive.TransferReference(secondaryStreamMesh, kSecondaryStreamMeshField, 1, kMeshReferenceTypeName);
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(MeshRenderComponent)
ENGINE_INSTANTIATE_TRANSFERS(MeshRenderComponent);

bool DefineMeshRenderComponentClass() {
  return DefineCoreClass(kClassIdMeshRenderComponent,
                         {&MeshRenderComponent::typeInfo, &MeshRenderComponent::Create,
                          static_cast<int32_t>(sizeof(MeshRenderComponent)), &MeshRenderComponent::RegisterClassCallbacks,
                          nullptr, &MeshRenderComponent::CleanupClass});
}
void UndefineMeshRenderComponentClass() { UndefineCoreClass(kClassIdMeshRenderComponent); }
