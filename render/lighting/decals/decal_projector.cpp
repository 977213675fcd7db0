// The decal projector: its settings and their limits, its place in the camera registry's projector
// map, the matrices of its projection, the callback node it adds for a camera, the node's draw and
// release, and its stored form (version 2: four floats, the orthographic byte aligned to 4, the
// orthographic size, the material, the ignore mask; the reference remapper passes the base only).
#include "render/lighting/decals/decal_projector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/memory/block_layout.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/view/frustum_planes.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_constants.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/shaders/shader_data.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/materials/material.h"
#include "render/textures/materials/material_value_block.h"
#include "serialization/archives/archives.h"
#include "serialization/layouts/named_field_reader.h"
#include "serialization/shader/shader.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_transfers.h"

TypeInfo DecalProjector::typeInfo;

namespace {

constexpr const char* kOrthographicField = "orthographic";
constexpr const char* kOrthographicSizeField = "orthographicSize";
constexpr const char* kOrthographicFormerField = "isOrthographic";
constexpr const char* kOrthographicSizeFormerField = "orthoSize";
// The shader-side names of the three projector matrices: projection, depth and range.
constexpr const char* kProjectorMatrixNames[3] = {"_DecalProjection", "_DecalDepth", "_DecalRange"};

// The source object handed to the render node code. Its working state is the writer and arena
// below and the list in Snapshot, all shared by the whole file, so two extractions must not
// interleave.
DecalProjectorNodeSource gDecalNodes;
// The block storage of the extraction being filled: one writer over its queue's arena, so that its
// projectors share blocks.
LinearBlockWriter gStorage{};
// The arena gStorage was last constructed on. Null makes the next FillCustomNode construct the
// writer again.
BlockArena* gStorageArena = nullptr;

// Zero counts as positive, so a value of exactly 0 is pushed to the positive limit in
// CheckConsistency.
float Sign(float x) { return x < 0.0f ? -1.0f : 1.0f; }

// The right-hand factor acts on a point first, so the chains in ComputeMatrices read from right to
// left.
Matrix44 Product(const Matrix44& a, const Matrix44& b) {
  Matrix44 out;
  MultiplyMatrices44(a, b, out);
  return out;
}
Matrix44 Scale(float x, float y, float z) {
  Matrix44 m;
  m.SetScale({x, y, z});
  return m;
}
Matrix44 Translation(float x, float y, float z) {
  Matrix44 m;
  m.SetTranslate({x, y, z});
  return m;
}

// A zero id, an id that resolves to nothing and an object of another class all give null, so
// callers have one case to test.
Material* ResolveMaterial(GlobalObjectId id) {
  Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
  return object != nullptr && IsA(object, &Material::typeInfo) ? static_cast<Material*>(object) : nullptr;
}

const ShaderData* DataOf(const Shader* shader) {
  return shader != nullptr ? reinterpret_cast<const ShaderData*>(shader->compiledState) : nullptr;
}

// The projectors in ascending queue order (equal queues in the map's order), taken when a camera's
// extraction asks for the count.
struct QueuedProjector {
  int32_t queue;
  // A bare pointer: the projector must stay alive until the extraction has filled its nodes,
  // because RemoveFromRegistry does not touch this list.
  const DecalProjector* projector;
};
std::vector<QueuedProjector>& Snapshot() {
  static std::vector<QueuedProjector> list;
  return list;
}

}  // namespace

DecalProjector::DecalProjector(MemoryTag memoryTag, int32_t creationMode) : EnableableComponent(memoryTag, creationMode) {}

Object* DecalProjector::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(DecalProjector), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) DecalProjector(memoryTag, creationMode) : nullptr;
}

// Maps the two former field names to the present ones, so that data stored under isOrthographic or
// orthoSize still reaches its field. The literal class name stands in while the type info has
// none.
void DecalProjector::InitializeClass() {
  const char* name = typeInfo.className != nullptr ? typeInfo.className : "DecalProjector";
  RegisterFieldRename(name, kOrthographicFormerField, kOrthographicField);
  RegisterFieldRename(name, kOrthographicSizeFormerField, kOrthographicSizeField);
}

bool DefineDecalProjectorClass() {
  return DefineCoreClass(kClassIdDecalProjector, {&DecalProjector::typeInfo, &DecalProjector::Create,
                                                  static_cast<int32_t>(sizeof(DecalProjector)),
                                                  &DecalProjector::InitializeClass, nullptr, nullptr});
}

void UndefineDecalProjectorClass() { UndefineCoreClass(kClassIdDecalProjector); }

void DecalProjector::ResetToDefaults() {
  EnableableComponent::ResetToDefaults();
  nearClip = kDefaultDecalNear;
  farClip = kDefaultDecalFar;
  fieldOfView = kDefaultFieldOfView;
  aspect = 1.0f;
  orthographic = 0;
  orthographicSize = kDefaultDecalOrthographicSize;
  ignoreLayers = 0;
}

// Keeps the divisors and projection inputs of ComputeMatrices away from zero. The two projection
// kinds have different rules, so changing the orthographic flag can make clip distances that were
// accepted before need another pass through here.
void DecalProjector::CheckConsistency() {
  EnableableComponent::CheckConsistency();
  if (orthographic != 0) {
    // An orthographic projector may have a negative near distance, or a far one below the near
    // one; just the gap is enforced, on the side it already lies. With near and far both 5 the
    // difference is 0, its sign counts as positive, and far becomes 5 + kMinClipRange.
    if (std::fabs(farClip - nearClip) < kDecalMinRange) farClip = nearClip + Sign(farClip - nearClip) * kMinClipRange;
  } else {
    // In perspective the near plane is raised first, because the far limit is measured from the
    // corrected near value.
    if (nearClip < kDecalMinRange) nearClip = kDecalMinRange;
    if (nearClip + kMinClipRange > farClip) farClip = nearClip + kMinClipRange;
  }
  // Values too close to zero are replaced by kDecalMinValue with their sign kept, so a small
  // negative aspect remains negative and still mirrors the image.
  for (float* value : {&fieldOfView, &aspect, &orthographicSize}) {
    if (std::fabs(*value) < kDecalMinMagnitude) *value = Sign(*value) * kDecalMinValue;
  }
}

void DecalProjector::CleanupBeforeDestroy() {
  // Leaves the registry before the base class cleans up, so that no later extraction picks up a
  // pointer to a destroyed projector.
  RemoveFromRegistry();
  EnableableComponent::CleanupBeforeDestroy();
}

// A missing material and a material in kDecalGeometryQueue both end up in kDecalDefaultQueue;
// other queues are used as they are.
int32_t DecalProjector::GetQueue() const {
  const Material* projected = ResolveMaterial(material);
  const int32_t queue = projected != nullptr ? projected->GetRenderQueue() : kDecalDefaultQueue;
  return queue == kDecalGeometryQueue ? kDecalDefaultQueue : queue;
}

void DecalProjector::AddToRegistry() {
  CameraRegistry* registry = GetCameraRegistry();
  if (registry == nullptr) return;
  // Any earlier entry is dropped first, so calling this again replaces the queue. The number is
  // worked out now and stored, and the extraction sorts by the stored number without asking the
  // material again.
  registry->RemoveProjector(this);
  registry->SetProjectorQueue(this, GetQueue());
}

void DecalProjector::RemoveFromRegistry() {
  if (CameraRegistry* registry = GetCameraRegistry()) registry->RemoveProjector(this);
}

// Fills the record with matrices that all take world-space points; DrawDecalNode multiplies each
// node's world matrix in later. A null material is allowed and gives a pass count of 0. The
// division by the clip range relies on the limits kept by CheckConsistency.
void DecalProjector::ComputeMatrices(Material* projected, DecalDrawRecord& out) const {
  Matrix44 p;
  if (orthographic != 0) {
    p.SetOrtho(-aspect * orthographicSize, aspect * orthographicSize, -orthographicSize, orthographicSize, nearClip,
               farClip);
  } else {
    p.SetPerspective(fieldOfView, aspect, nearClip, farClip);
  }
  // Depth along the projector's axis is positive in its local space; the flip gives z the sign the
  // projection expects.
  const Matrix44 f = Scale(1.0f, 1.0f, -1.0f);
  TransformComponent* transform = GetTransformOfEntity(GetOwner());
  Matrix44 v;
  if (transform != nullptr) {
    v = transform->GetWorldToLocalMatrixNoScale();
  } else {
    // Without a transform the projector sits at the world origin, unrotated.
    v.SetIdentity();
  }
  const Matrix44 h = Scale(kDecalBias, kDecalBias, 1.0f);
  const Matrix44 b = Translation(kDecalBias, kDecalBias, 0.0f);
  // From the right: into projector space, x and y scaled by kDecalBias, z flipped, projected, then
  // shifted by kDecalBias. The shift acts before the divide by w and is therefore multiplied by w,
  // so after the divide it is the plain bias: a point on the axis lands at (kDecalBias,
  // kDecalBias).
  out.projectionMatrix = Product(b, Product(p, Product(f, Product(h, v))));
  // x' = z: the depth along the projector's axis in the first row.
  Matrix44 z;
  z.SetIdentity();
  z.m[0] = 0.0f;
  z.m[8] = 1.0f;
  // Depth is measured from the projector and range from the near plane. With near 2 and far 10, a
  // point at z = 6 gets depth 6 / 10 = 0.6 and range (6 - 2) / 8 = 0.5.
  const float inverseFar = 1.0f / farClip;
  out.depthMatrix = Product(z, Product(Scale(inverseFar, inverseFar, inverseFar), v));
  const float inverseRange = 1.0f / (farClip - nearClip);
  out.rangeMatrix = Product(z, Product(Scale(inverseRange, inverseRange, inverseRange),
                                       Product(Translation(-nearClip, -nearClip, -nearClip), v)));
  out.material = projected;
  // Just the first sub-shader is used, here and in DrawDecalNode. A shader without one leaves the
  // pass count at 0, and the node then draws nothing.
  out.subShaderIndex = 0;
  const ShaderData* data = projected != nullptr ? DataOf(projected->GetShaderOrDefault()) : nullptr;
  out.passCount = data != nullptr && !data->subShaders.empty() && data->subShaders[0] != nullptr
                      ? data->subShaders[0]->passCount
                      : 0;
  // The same projection without the bias steps, as needed for extracting the frustum planes in
  // AddRenderNode.
  out.clipMatrix = Product(p, Product(f, v));
}

// Picks the nodes this projector touches, stores their indices and a draw record in the queue's
// storage, and turns the slot at nodeIndex into a callback node. The slot is written last, so a
// false return leaves it as it was, though index data already appended stays in the storage.
bool DecalProjector::AddRenderNode(int32_t queue, int32_t nodeIndex, RenderNodeQueue& nodes,
                                   LinearBlockWriter& storage) const {
  Material* projected = ResolveMaterial(material);
  CameraRegistry* cameras = GetCameraRegistry();
  Camera* camera = cameras != nullptr ? cameras->GetCurrentCamera() : nullptr;
  const Entity* owner = GetOwner();
  const int32_t layer = owner != nullptr ? owner->GetLayer() : 0;
  // The layer range is checked before the shift below, which is undefined for counts outside 0 to
  // 31. A projector without an owner counts as layer 0.
  if (projected == nullptr || camera == nullptr || layer < 0 || layer > 31) return false;
  if ((camera->GetCullingMask() & (1u << layer)) == 0) return false;
  if (nodeIndex < 0 || static_cast<size_t>(nodeIndex) >= nodes.Count()) return false;

  DecalDrawRecord record{};
  ComputeMatrices(projected, record);
  FrustumPlanes frustum;
  ExtractFrustumPlanes(record.clipMatrix, frustum);
  // The ordinary nodes the frustum touches (callback nodes have no bounds of their own).
  DynamicArray<int32_t> selected;
  selected.tag = kMemoryTagFrame;
  // The scan stops at this projector's own slot even when filledCount is larger, so it cannot
  // select itself or a later node.
  const int32_t ordinary = std::min(nodes.filledCount, nodeIndex);
  for (int32_t i = 0; i < ordinary; ++i) {
    const RenderNode& node = nodes[static_cast<size_t>(i)];
    // A node whose layer lies outside 0 to 31 has no bit in the mask, so it cannot be ignored this
    // way and goes on to the bounds test.
    if (node.layer >= 0 && node.layer < 32 && (ignoreLayers & (1u << node.layer)) != 0) continue;
    if (!IntersectAABBFrustum(node.block.worldBounds, frustum.planes)) continue;
    // Grows by request in steps of 16, 48, 112 and so on when each reserve gives exactly what was
    // asked. The storage is freed by hand on each way out from here on.
    if (selected.size == selected.Capacity() && !selected.ReserveElements(selected.size * 2 + 16)) {
      ENGINE_REPORT(kReportMemoryError, "Out of frame memory for a projector's %zu objects", selected.size);
      selected.FreeStorage();
      return false;
    }
    selected.PushBack(i);
  }
  if (selected.size == 0) {
    selected.FreeStorage();
    return false;
  }
  // The indices are copied out of the temporary array because the draw callback reads them after
  // this method has returned. The size is taken before the array is freed.
  const auto* indices = static_cast<const int32_t*>(storage.Append(selected.data, sizeof(int32_t) * selected.size));
  record.nodeCount = static_cast<int32_t>(selected.size);
  selected.FreeStorage();
  if (indices == nullptr) return false;
  record.nodes = indices;
  record.callback = {kCallbackNodeKind, queue, &DrawDecalNode};
  // The record owns this reference until ReleaseDecalNode gives it back. A return added between
  // here and the end of the method must release it, as the failed append below does.
  record.properties = projected->AcquireProperties();
  if (record.properties == nullptr) return false;
  auto* stored = static_cast<DecalDrawRecord*>(storage.Append(&record, sizeof record));
  if (stored == nullptr) {
    record.properties->Release();
    return false;
  }
  RenderNode& node = nodes[static_cast<size_t>(nodeIndex)];
  // Clears whatever the slot held, so fields not set below read as zero or null. The node's layer
  // field carries the projector's queue.
  std::memset(&node, 0, sizeof node);
  node.layer = queue;
  node.customData = stored;
  node.cleanup = &ReleaseDecalNode;
  return true;
}

// Draws the selected nodes again with the projector's material, once per pass and material slot.
// The node index and the stored indices must still refer to the same queue order as at extraction,
// as neither is checked here. World and view matrices are put back at the end; the three global
// projector matrices keep the last node's values.
void DrawDecalNode(RenderNodeQueue* queue, int32_t nodeIndex, ShaderRenderState* state) {
  if (queue == nullptr || state == nullptr) return;
  const auto* record = static_cast<const DecalDrawRecord*>((*queue)[static_cast<size_t>(nodeIndex)].customData);
  RenderDevice* device = GetCurrentRenderDevice();
  if (record == nullptr || device == nullptr || record->material == nullptr) return;
  Shader* shader = record->material->GetShaderOrDefault();
  const ShaderData* data = DataOf(shader);
  // The shader is read again here instead of being kept in the record, so its sub-shader has to be
  // checked again too.
  if (data == nullptr || data->subShaders.empty() || data->subShaders[0] == nullptr) return;
  SubShader& subShader = *data->subShaders[0];
  const Matrix44 savedWorld = *device->GetWorldMatrix();
  const Matrix44 savedView = *device->GetViewMatrix();
  // Looked up again when the name registry starts anew: ids asked for before it runs are -1.
  static thread_local PropertyIdCache<3> matrixIds;
  const int32_t* ids = matrixIds.Get(kProjectorMatrixNames);
  const int32_t projectionId = ids[0], depthId = ids[1], rangeId = ids[2];
  for (int32_t k = 0; k < record->nodeCount; ++k) {
    const int32_t index = record->nodes[k];
    RenderNode& node = (*queue)[static_cast<size_t>(index)];
    const Matrix44& world = node.block.worldMatrix;
    // With the node's world matrix multiplied in, the shader can go straight from object-space
    // vertices to projector coordinates. These must be set before the passes are applied below.
    state->globalValues.SetMatrix(projectionId, Product(record->projectionMatrix, world).m);
    state->globalValues.SetMatrix(depthId, Product(record->depthMatrix, world).m);
    state->globalValues.SetMatrix(rangeId, Product(record->rangeMatrix, world).m);
    device->SetWorldMatrixAndType(world, static_cast<int32_t>(node.block.transformType));
    // The pass count was recorded at extraction; the second limit keeps the index inside the pass
    // list the shader has now.
    for (int32_t p = 0; p < record->passCount && p < static_cast<int32_t>(subShader.passes.size); ++p) {
      // Applied once per node and pass, with the result shared by all the material slots below.
      // Null means that the pass cannot be used, and it is skipped.
      const uint32_t* applied = Material::ApplyPassCachedWithKeywords(record->properties, state, shader,
                                                                      subShader.passes[p], p, true);
      if (applied == nullptr || node.draw == nullptr) continue;
      const StaticBatchInfo& batch = node.block.staticBatch;
      for (int32_t j = 0; j < node.materialCount; ++j) {
        // The node's own material is consulted just for its shader's opt-out from projectors; the
        // drawing uses the projector's pass. A slot without render data or shader data has no
        // opt-out and is drawn.
        const MaterialValueBlock* slot = node.materials != nullptr ? node.materials[j].renderData : nullptr;
        const ShaderData* slotData = slot != nullptr ? DataOf(slot->shaderObject) : nullptr;
        if (slotData != nullptr && slotData->excludeFromProjectors != 0) continue;
        // Slots beyond the last submesh draw that submesh again: with firstSubmesh 5 and
        // submeshCount 2, slots 0, 1 and 2 draw submeshes 5, 6 and 6. A count of 0 means no
        // clamping, so the slot number is added as it is.
        const int32_t sub = batch.submeshCount != 0 ? std::min(j, static_cast<int32_t>(batch.submeshCount) - 1) : j;
        node.draw(queue->Nodes(), index, applied, batch.firstSubmesh + sub);
      }
    }
  }
  device->SetViewMatrix(savedView);
  device->SetWorldMatrix(savedWorld);
}

// Gives back the reference taken in AddRenderNode. The record itself lies in the queue's storage
// and is not freed here; clearing the pointer makes a second call harmless.
void ReleaseDecalNode(RenderNodeQueue* queue, int32_t nodeIndex) {
  if (queue == nullptr) return;
  RenderNode& node = (*queue)[static_cast<size_t>(nodeIndex)];
  auto* record = static_cast<DecalDrawRecord*>(node.customData);
  if (record != nullptr && record->properties != nullptr) {
    record->properties->Release();
    record->properties = nullptr;
  }
}

// Must run before the FillCustomNode calls of an extraction: it takes the list their indices refer
// to. Projectors registered afterwards wait for the next count. Without a registry the list is
// left empty, so no index is valid.
int32_t DecalProjectorNodeSource::GetCustomNodeCount() {
  std::vector<QueuedProjector>& list = Snapshot();
  list.clear();
  // Forces a new writer for the coming extraction even if its queue has the same arena address as
  // the last one, since the old writer's block may no longer be valid.
  gStorageArena = nullptr;
  CameraRegistry* registry = GetCameraRegistry();
  if (registry == nullptr) return 0;
  for (const auto& [projector, queue] : registry->projectorQueues) {
    list.push_back({queue, static_cast<const DecalProjector*>(projector)});
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const QueuedProjector& a, const QueuedProjector& b) { return a.queue < b.queue; });
  return static_cast<int32_t>(list.size());
}

// Turns one entry of the list into a node. False means that the slot was not filled, either
// because the index or the memory failed or because the projector has nothing to draw for this
// camera.
bool DecalProjectorNodeSource::FillCustomNode(int32_t index, RenderNodeQueue& queue, int32_t nodeIndex) {
  std::vector<QueuedProjector>& list = Snapshot();
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return false;
  // The queue may have been grown to hold this node: make sure it counts it.
  if (static_cast<size_t>(nodeIndex) >= queue.Count() && !queue.Resize(static_cast<size_t>(nodeIndex) + 1)) return false;
  if (gStorageArena != &queue.arena) {
    gStorage.Construct(&queue.arena);
    // The arena pointer is set after this test, so a failed construction is tried again on the
    // next call.
    if (gStorage.block == nullptr) return false;
    gStorageArena = &queue.arena;
  }
  return list[static_cast<size_t>(index)].projector->AddRenderNode(list[static_cast<size_t>(index)].queue, nodeIndex,
                                                                   queue, gStorage);
}

void InstallDecalProjectorNodes(bool install) { SetCustomRenderNodeSource(install ? &gDecalNodes : nullptr); }

template <class Archive>
void DecalProjector::Transfer(Archive& archive) {
  EnableableComponent::Transfer(archive);
  if constexpr (Archive::kKind != ArchiveKind::kReferenceRemapper) {
    archive.Transfer(nearClip, "nearClip");
    archive.Transfer(farClip, "farClip");
    archive.Transfer(fieldOfView, "fieldOfView");
    archive.Transfer(aspect, "aspect");
    archive.Transfer(orthographic, kOrthographicField, kFieldBool);
    // The flag takes one byte; the padding brings the following float back to its boundary.
    // Reading and writing both need it.
    archive.Align();
    archive.Transfer(orthographicSize, kOrthographicSizeField);
    archive.TransferReference(material, "material", 0, "Ref<Material>");
    // The mask travels through a BitMask32 so that it is stored as that type. The copy back
    // matters when reading; when writing it returns the same bits.
    BitMask32 mask{ignoreLayers};
    TransferValueField(mask, "ignoreLayers", archive);
    ignoreLayers = mask.bits;
  }
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(DecalProjector)
ENGINE_INSTANTIATE_TRANSFERS(DecalProjector);
