/*
 * Gives a drawable its life as a component: when it is in the scene, where it stands, and which
 * materials, shader values and sort key it draws with. Turning a renderer on takes two steps:
 * SetActiveState puts it in a list, and ApplyEnabledState registers it and fills its scene entry.
 * sceneIndex is -1 while there is no entry, and the methods that update the entry test it first.
 * Changes to transform, bounds or material count only mark cached data dirty and queue a bounds
 * update; UpdateTransformAndBounds does the recomputing.
 */
#include "render/pipeline/nodes/renderer.h"

#include "objects/entities/builtin_message_entry.h"

#include "render/geometry/renderers/renderer_animation_bindings.h"

#include <atomic>
#include <cmath>

#include "foundation/memory/ref_counted.h"
#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/creation/primitive_entities.h"
#include "objects/core/object_table.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/tags/tag_and_layer_registry.h"
#include "objects/transforms/transform.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/geometry/renderers/renderer_bounds.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/nodes/render_node_services.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/textures/materials/material.h"

TypeInfo Renderer::typeInfo;

namespace {

constexpr char kFallbackEntityName[] = "Static batch fallback";
// Shared by all renderers as the last resort of GetTransform. StaticCleanup forgets both pointers
// without destroying the objects.
TransformComponent* gFallbackTransform = nullptr;
Entity* gFallbackEntity = nullptr;

// Read from the owner's combined component flags; the scene entry keeps the answer as its bit 0.
constexpr uint32_t kTransformChangedFlagBit = 1u << 4;

void HandleTransformChanged(Object* receiver, int32_t, const MessagePayload&) {
  static_cast<Renderer*>(static_cast<Component*>(receiver))->OnTransformChanged();
}
void HandleLayerChanged(Object* receiver, int32_t, const MessagePayload&) {
  static_cast<Renderer*>(static_cast<Component*>(receiver))->OnLayerChanged();
}

void RefreshFallbackEntityFlags() {
  if (gFallbackEntity != nullptr) gFallbackEntity->SetPerObjectBits(kPerObjectBitsEngineOwned);
  if (gFallbackTransform != nullptr) gFallbackTransform->SetPerObjectBits(kPerObjectBitsEngineOwned);
}

bool IsOwnerActive(Entity* owner) { return owner != nullptr && owner->IsEffectivelyActive(); }

TagAndLayerRegistry* SortLayers() { return GetTagAndLayerRegistry(); }

}  // namespace

Renderer::Renderer(uint32_t kind, MemoryTag memoryLabel, int32_t creationMode)
    : Component(memoryLabel, creationMode),
      Renderable(kind),
      staticBatchRoot(0),
      detailLevelGroup_(nullptr),
      pendingLink_{nullptr, nullptr, this},
      enabled_(1),
      activeEnabled_(1),
      sortingLayerId_(0),
      sortingOrder_(0),
      sortingLayerValue_(0) {
  materials_.tag = memoryLabel;
  // Leaves each of the bit pairs 10 and 11, 14 and 15, 16 and 17 at the value 1, whatever the
  // Renderable constructor put there; the other bits stay.
  block.flags = (block.flags & ~((1u << 11) | (1u << 15) | (1u << 17))) | (1u << 10) | (1u << 14) | (1u << 16);
}

Renderer::~Renderer() {
  // A renderer freed without its pre-destruction step must not stay in a process-wide list.
  SetInSceneList(false);
  // An entry whose removal waits for the end of rendering must not keep pointing at a freed renderer.
  GetSceneRendererSet().ForgetDrawable(*this);
  // Drops this renderer's own reference only; a render node that still holds the sheet keeps it
  // alive.
  ReleasePropertyBlock();
  materials_.FreeStorage();
}

void Renderer::CheckConsistency() {
  Component::CheckConsistency();
  const size_t count = materials_.size;
  // A static batch may not cover more submeshes than there are materials: 4 submeshes with 2
  // materials become 2. The cast cannot truncate, since count is below a 16-bit value here. A
  // result of 0 also makes GetTransform use the owner's transform again.
  if (block.staticBatch.submeshCount > count) block.staticBatch.submeshCount = static_cast<uint16_t>(count);
}

// Leaving the set can still send the became-invisible message to the owner's components, so it is
// done before the base class cleans up.
void Renderer::CleanupBeforeDestroy() {
  RemoveFromScene();
  UnregisterFromSceneSet();
  Component::CleanupBeforeDestroy();
}

void Renderer::Deactivate(int32_t mode) {
  (void)mode;
  DeactivateScene();
}

void Renderer::OnComponentFlagsChanged(uint32_t combinedFlags) {
  if (sceneIndex != -1) GetSceneRendererSet().SetEntryFlagBit0(sceneIndex, (combinedFlags & kTransformChangedFlagBit) != 0);
}

// Class callbacks.

namespace {
Renderer* FindEntityRenderer(Entity* entity) {
  return static_cast<Renderer*>(FindComponentOfType(entity, &Renderer::typeInfo));
}
// The two answers of the entity's renderer that colliders and other components size themselves by.
bool AnswerRendererLocalBounds(Entity* entity, AABB* localBounds) {
  Renderer* renderer = FindEntityRenderer(entity);
  if (renderer == nullptr) return false;
  GetCachedLocalBounds(*renderer, *localBounds);
  return true;
}
bool AnswerRendererWorldBox(Entity* entity, AABB* box, Matrix44* boxToWorld) {
  Renderer* renderer = FindEntityRenderer(entity);
  if (renderer == nullptr) return false;
  // The box and matrix are copied straight from the block below, so pending changes must be
  // applied first.
  RefreshRenderableIfDirty(*renderer);
  *box = renderer->block.localBounds;
  *boxToWorld = renderer->block.worldMatrix;
  return true;
}
}  // namespace

void Renderer::RegisterClassCallbacks() {
  GetMessageRegistry().RegisterHandler(&typeInfo, TransformChangedMessage, &HandleTransformChanged, nullptr);
  GetMessageRegistry().RegisterHandler(&typeInfo, LayerOrTagChangedMessage, &HandleLayerChanged, nullptr);
  // The animatable-property bindings, registered only when the animation module takes them.
  CreateRendererAnimationBindings();
  AddCallbackOnce(GetEngineEventList(kEventListBeforeDestroyAllObjects), &RefreshFallbackEntityFlags);
  SetRendererBoundsHooks(&AnswerRendererLocalBounds, &AnswerRendererWorldBox);
}

void Renderer::CreateStaticBatchFallback() {
  if (gFallbackTransform != nullptr) return;
  gFallbackEntity = CreateEntityWithFlags(CoreString(kFallbackEntityName), false, kRendererFallbackObjectBits,
                                          "TransformComponent", nullptr);
  // Without the entity the fallback stays null, GetTransform may then return null, and the matrix
  // getters answer with the identity.
  if (gFallbackEntity == nullptr) return;
  gFallbackTransform =
      static_cast<TransformComponent*>(FindComponentOfType(gFallbackEntity, &TransformComponent::typeInfo));
  if (gFallbackTransform != nullptr) gFallbackTransform->SetPerObjectBits(kRendererFallbackObjectBits);
}

void Renderer::StaticCleanup() {
  DestroyRendererAnimationBindings();
  gFallbackTransform = nullptr;
  gFallbackEntity = nullptr;
  CallbackList& list = GetEngineEventList(kEventListBeforeDestroyAllObjects);
  list.Remove(&RefreshFallbackEntityFlags);
  SetRendererBoundsHooks(nullptr, nullptr);
}

TransformComponent* Renderer::GetFallbackTransform() { return gFallbackTransform; }

// Enable state and scene registration.

bool Renderer::IsWanted() const { return enabled_ != 0 && activeEnabled_ != 0 && IsOwnerActive(GetOwner()); }

void Renderer::SetEnabled(bool enabled) {
  // The active flag is passed on unchanged; the call is made so that IsWanted is evaluated again
  // with the new enabled flag.
  enabled_ = enabled ? 1 : 0;
  SetActiveState(activeEnabled_ != 0);
}

// Compares the wanted state with the registered one. Turning off takes effect at once, while
// turning on only lists the renderer and leaves sceneIndex at -1. A renderer turned on and off
// again before it is registered returns early and stays listed; ApplyEnabledState tests IsWanted
// afresh and so does not register it.
void Renderer::SetActiveState(bool activeEnabled) {
  activeEnabled_ = activeEnabled ? 1 : 0;
  const bool wanted = IsWanted();
  const bool registered = sceneIndex != -1;
  if (wanted == registered) return;
  if (wanted) {
    // A renderer that is already waiting in the list is not added again.
    if (!pendingLink_.IsLinked()) SetInSceneList(true);
    return;
  }
  UnregisterFromSceneSet();
  SetInSceneList(false);
  InvokeEventCallbacks(kRendererEventBecameInvisible);
}

void Renderer::ApplyEnabledState() {
  if (IsWanted()) {
    RegisterInSceneSet();
    // Registration hands over only the renderer; bounds, flags, layer and detail level are written
    // here. If the set refused it, sceneIndex is still -1 and the refresh does nothing.
    RefreshSceneEntry();
  } else {
    UnregisterFromSceneSet();
  }
}

void Renderer::RegisterInSceneSet() {
  // The test keeps a renderer from getting a second entry when it is applied twice.
  if (sceneIndex == -1) sceneIndex = GetSceneRendererSet().AddRenderer(*this);
}

void Renderer::UnregisterFromSceneSet() {
  if (sceneIndex == -1) return;
  GetSceneRendererSet().RemoveRenderer(sceneIndex);
  // Cleared before the notification, so a callback that changes this renderer finds it
  // unregistered and does not write to the removed entry.
  sceneIndex = -1;
  if (IsVisible()) NotifyBecameInvisible();
}

void Renderer::DeactivateScene() {
  UnregisterFromSceneSet();
  SetInSceneList(false);
}

// Leaves the list and the detail-level group but not the renderer set; CleanupBeforeDestroy calls
// UnregisterFromSceneSet for that.
void Renderer::RemoveFromScene() {
  SetInSceneList(false);
  if (detailLevelGroup_ != nullptr) GetRenderNodeServices().RemoveFromDetailLevelGroup(*this);
}

void Renderer::RefreshSceneEntry() {
  if (sceneIndex == -1) return;
  SceneRendererSetInterface& set = GetSceneRendererSet();
  AABB bounds;
  set.SetEntryBounds(sceneIndex, GetCachedBounds(*this, bounds));
  Entity* owner = GetOwner();
  // This also clears the entry's queued-for-bounds flag, so it must follow the bounds written
  // above.
  set.SetEntryFlags(sceneIndex, owner != nullptr && (owner->GetCombinedComponentFlags() & kTransformChangedFlagBit) != 0);
  set.SetEntryLayer(sceneIndex, GetLayer());
  RefreshSceneEntryLod();
}

void Renderer::RefreshSceneEntryLod() {
  if (sceneIndex == -1) return;
  uint16_t first = 0;
  uint16_t second = 0;
  uint32_t mask = 0;
  if (detailLevelGroup_ != nullptr) GetRenderNodeServices().GetDetailLevelFields(*this, &first, &second, &mask);
  // Written even without a group: the zeros replace what a former group left in the entry.
  GetSceneRendererSet().SetEntryDetailLevel(sceneIndex, first, second, mask);
}

void Renderer::OnLayerChanged() {
  if (sceneIndex != -1) GetSceneRendererSet().SetEntryLayer(sceneIndex, GetLayer());
}

Object* Renderer::GetProbeOwnerEntity() const { return GetOwner(); }

int32_t Renderer::GetLayer() const {
  const Entity* owner = GetOwner();
  return owner != nullptr ? owner->GetLayer() : 0;
}

// Visibility: the event callbacks hear of each change, then the owner entity's components (scripts
// among them) by message.
void Renderer::NotifyBecameVisible() {
  // Changed before anyone is told, so callbacks and components that read the flag see the new
  // state.
  block.flags |= kRenderableVisible;
  InvokeEventCallbacks(kRendererEventBecameVisible);
  SendMessageToEntity(RendererBecameVisibleMessage, kEmptyMessagePayload);
}

void Renderer::NotifyBecameInvisible() {
  block.flags &= ~kRenderableVisible;
  InvokeEventCallbacks(kRendererEventBecameInvisible);
  SendMessageToEntity(RendererBecameInvisibleMessage, kEmptyMessagePayload);
}

void Renderer::NotifyKindCallbacks() {
  RenderNodeServices& services = GetRenderNodeServices();
  Object* camera = services.GetCurrentCamera();
  // With the default services the callbacks get a null camera and the identity matrix.
  InvokeKindCallbacks(camera, services.GetCameraWorldToCameraMatrix(camera));
}

// Transform and bounds.

TransformComponent* Renderer::GetTransform() const {
  // Outside a static batch the owner's transform places the renderer; inside one, the batch root
  // does. If the root reference is 0, does not resolve or is not a transform, the shared fallback
  // is used, which is null when it was not created.
  if (block.staticBatch.submeshCount == 0) {
    Entity* owner = GetOwner();
    return owner != nullptr ? static_cast<TransformComponent*>(FindComponentOfType(owner, &TransformComponent::typeInfo))
                            : nullptr;
  }
  Object* root = staticBatchRoot != 0 ? ResolveObjectReference(&staticBatchRoot) : nullptr;
  if (root != nullptr && IsA(root, &TransformComponent::typeInfo)) return static_cast<TransformComponent*>(root);
  return gFallbackTransform;
}

Matrix44 Renderer::GetWorldToLocalMatrix() const {
  TransformComponent* transform = GetTransform();
  if (transform != nullptr) return transform->GetWorldToLocalMatrix();
  Matrix44 identity;
  identity.SetIdentity();
  return identity;
}

Matrix44 Renderer::GetLocalToWorldMatrix() const {
  TransformComponent* transform = GetTransform();
  if (transform != nullptr) return transform->GetLocalToWorldMatrix();
  Matrix44 identity;
  identity.SetIdentity();
  return identity;
}

void Renderer::UpdateTransformAndBounds() {
  if (IsDirty(0)) {
    TransformComponent* transform = GetTransform();
    // Without a transform the block keeps its last matrix and type.
    if (transform != nullptr) {
      block.transformType = transform->GetWorldTransformType();
      block.worldMatrix = transform->GetLocalToWorldMatrix();
    }
  }
  if (IsDirty(1)) UpdateLocalBounds();
  // Recomputed on each call and last, because it depends on both the local bounds and the matrix
  // settled above.
  block.worldBounds = TransformAABB(block.localBounds, block.worldMatrix);
}

void Renderer::MarkBoundsDirty() {
  // The mark makes the renderer recompute its own bounds; the queued update makes the scene set
  // renew the copy in its entry.
  MarkDirty(1);
  if (sceneIndex != -1) GetSceneRendererSet().QueueBoundsUpdate(sceneIndex);
}

void Renderer::MarkTransformDirty() {
  MarkDirty();
  if (sceneIndex != -1) GetSceneRendererSet().QueueBoundsUpdate(sceneIndex);
}

void Renderer::ClearStaticBatchInfo() {
  // With the submesh count at 0, GetTransform no longer consults staticBatchRoot and goes to the
  // owner.
  block.staticBatch = {0, 0};
  MarkBoundsDirty();
}

// Materials and shader values.

void Renderer::SetMaterialCount(int32_t count) {
  // A negative count is taken as 0 and empties the list.
  const size_t wanted = count > 0 ? static_cast<size_t>(count) : 0;
  if (wanted == materials_.size) return;
  if (!ResizeArrayElements(materials_, wanted, GetMemoryTag())) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for %zu materials", wanted);
    return;
  }
  // Keeps the rule of CheckConsistency when the list shrinks: a batch of 5 submeshes cut to 3
  // materials covers 3.
  if (block.staticBatch.submeshCount > wanted) block.staticBatch.submeshCount = static_cast<uint16_t>(wanted);
  MarkBoundsDirty();
}

void Renderer::SetMaterialAt(GlobalObjectId reference, int32_t index) {
  // Storing does not grow the list; SetMaterialCount has to make the room first. The reference is
  // stored without being resolved, so the material need not be loaded.
  if (index < 0 || static_cast<size_t>(index) >= materials_.size) {
    ENGINE_ERROR("Material index %d is not below the renderer's %zu materials", index, materials_.size);
    return;
  }
  materials_[static_cast<size_t>(index)] = reference;
}

void Renderer::GetMaterialAt(int32_t index, GlobalObjectId* out) const {
  *out = index >= 0 && static_cast<size_t>(index) < materials_.size ? materials_[static_cast<size_t>(index)] : 0;
}

Material* Renderer::GetMaterialInstance(int32_t index) {
  // An index outside the list reads slot 0 but is still stored under its own number: with 2
  // materials, index 5 makes an instance from the first one, grows the list to 6 and puts the
  // instance in slot 5.
  const size_t at = index >= 0 && static_cast<size_t>(index) < materials_.size ? static_cast<size_t>(index) : 0;
  Material* material = nullptr;
  if (at < materials_.size) {
    Object* object = ResolveObjectReference(&materials_[at]);
    if (object != nullptr && IsA(object, &Material::typeInfo)) material = static_cast<Material*>(object);
  }
  Material* instance = Material::GetInstance(material, this, true);
  // Getting the same material back means there is no new instance to store, and a negative index
  // names no slot to store one in.
  if (instance == nullptr || instance == material || index < 0) return instance;
  const size_t needed = static_cast<size_t>(index) + 1;
  if (materials_.size < needed && !ResizeArrayElements(materials_, needed, GetMemoryTag())) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for %zu materials", needed);
    return instance;
  }
  materials_[static_cast<size_t>(index)] = instance->GetObjectId();
  return instance;
}

// Copy on write: the sheet may be shared with render nodes, so a writer needs one of its own. At a
// count of 1 the sheet is returned as it is; at 3 a copy replaces it here and the shared sheet
// drops to 2. Without a sheet an empty one is created, and null comes back only when that
// allocation fails.
ShaderValueSheet* Renderer::MakePropertySheetUnique() {
  ShaderValueSheet* sheet = block.propertySheet;
  if (sheet != nullptr) {
    // The acquire load pairs with the release in ReleasePropertySheetReference: a node that has
    // just let go has finished reading before the caller writes.
    if (std::atomic_ref<int32_t>(sheet->referenceCount).load(std::memory_order_acquire) == 1) return sheet;
    ShaderValueSheet* copy = ShaderValueSheet::ConstructCopy(kMemoryTagCommandStreamPropertySheet, *sheet);
    if (copy == nullptr) return sheet;  // reported; the shared sheet stays
    // Only after the copy is made, because the other holders may have let go meanwhile and this
    // release would then destroy the sheet.
    ReleasePropertySheetReference(sheet);
    block.propertySheet = copy;
    return copy;
  }
  void* memory = AllocateTagged(sizeof(ShaderValueSheet), alignof(ShaderValueSheet), kMemoryTagCommandStreamPropertySheet,
                                0, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  auto* created = new (memory) ShaderValueSheet;
  created->Construct(kMemoryTagCommandStreamPropertySheet);
  block.propertySheet = created;
  return created;
}

void Renderer::ReleasePropertyBlock() {
  ReleasePropertySheetReference(block.propertySheet);
  block.propertySheet = nullptr;
}

void Renderer::SetPropertySheet(const ShaderValueSheet& sheet) {
  ShaderValueSheet* own = block.propertySheet;
  // Equal value and layout hashes are taken as equal content, which avoids both the copy and a
  // needless split from a shared sheet.
  if (own != nullptr && own->fullHash == sheet.fullHash && own->layoutHash == sheet.layoutHash) return;
  ShaderValueSheet* target = MakePropertySheetUnique();
  if (target != nullptr && target != &sheet) target->CopyFrom(sheet);
}

// Lighting inputs.

bool SetLightmapIndexChecked(uint16_t* pair, int32_t index, int32_t value) {
  // Negative values and values above the maximum both end as kNoLightmap, but only the latter are
  // reported; -1 is thus a quiet way to clear the index. The result tells whether the stored value
  // changed.
  uint16_t stored = kNoLightmap;
  if (value > kMaximumLightmapIndex) {
    ENGINE_ERROR("Lightmap index %d is above the maximum %d", value, kMaximumLightmapIndex);
  } else if (value >= 0) {
    stored = static_cast<uint16_t>(value);
  }
  const bool changed = pair[index] != stored;
  pair[index] = stored;
  return changed;
}

void Renderer::SetLightmapIndex(int32_t value, int32_t index) {
  SetLightmapIndexChecked(block.lightmapIndices, index, value);
}

void Renderer::SetLightmapScaleOffset(const Float4& vector, int32_t index) {
  const Float4& current = block.lightmapScaleOffsets[index];
  // Compared as "not equal" so that a NaN counts as a change.
  const bool same = current.x == vector.x && current.y == vector.y && current.z == vector.z && current.w == vector.w;
  if (!same) StoreLightmapScaleOffset(vector, index);
}

// Sorting.

void Renderer::SetSortingLayerId(int32_t id) {
  if (id == sortingLayerId_) return;
  TagAndLayerRegistry* registry = SortLayers();
  // Id 0 is accepted even without a registry; other ids need a registry that knows them.
  const bool valid = id == 0 || (registry != nullptr && registry->IsValidSortLayerId(id));
  if (!valid) {
    ENGINE_ERROR("Sorting layer id %d names no sorting layer", id);
    return;
  }
  sortingLayerId_ = id;
  // The value, not the id, goes into the sort key, so it is kept beside the id and has to be
  // looked up again if the registry's layers change.
  sortingLayerValue_ = static_cast<int16_t>(registry != nullptr ? registry->SortLayerValueFromId(id) : 0);
  RecomputeSortKey();
}

void Renderer::SetSortingOrder(int16_t order) {
  if (order == sortingOrder_) return;
  sortingOrder_ = order;
  RecomputeSortKey();
}

void Renderer::SetSortingLayerName(const char* name) {
  TagAndLayerRegistry* registry = SortLayers();
  // Without a registry each name selects layer 0.
  SetSortingLayerId(registry != nullptr ? registry->SortLayerIdFromName(name) : 0);
}

FlexString Renderer::GetSortingLayerName() const {
  TagAndLayerRegistry* registry = SortLayers();
  return registry != nullptr ? registry->SortLayerNameFromId(sortingLayerId_) : FlexString();
}

void Renderer::RecomputeSortKey() { block.sortKey = ComputeSortKey(sortingLayerValue_, sortingOrder_); }

void Renderer::UpdateSortKey(int32_t modeFlags) {
  Component::CompleteSetup(modeFlags);
  // Bit 0 of the mode flags holds back the enable step; the list membership below is still
  // settled.
  if ((modeFlags & 1) == 0) SetActiveState(activeEnabled_ != 0);
  // 0xD is bits 0, 2 and 3. With one of them set, the layer value is looked up again from the id;
  // with mode flags of 2 the key is rebuilt from the value already held.
  if ((modeFlags & 0xD) != 0) {
    TagAndLayerRegistry* registry = SortLayers();
    sortingLayerValue_ = static_cast<int16_t>(registry != nullptr ? registry->SortLayerValueFromId(sortingLayerId_) : 0);
  }
  // Goes by the owner alone, so a disabled renderer may be listed too; ApplyEnabledState applies
  // the enabled flags.
  SetInSceneList(IsOwnerActive(GetOwner()));
  RecomputeSortKey();
}

// The class.

MessageDescriptor RendererBecameVisibleMessage{"RendererBecameVisible", 0, kMessageIdNone, nullptr,
                                               kMessageDefaultHandled};
MessageDescriptor RendererBecameInvisibleMessage{"RendererBecameInvisible", 0, kMessageIdNone, nullptr,
                                                 kMessageDefaultHandled};

bool DefineRendererClass() {
  // Numbered with the built-in messages when the object system starts.
  EnterBuiltinMessages({&RendererBecameVisibleMessage, &RendererBecameInvisibleMessage});
  // StaticCleanup is the counterpart of the two callbacks before it: it takes back the animation
  // bindings, event callback and bounds hooks of the first and forgets the fallback objects of the
  // second.
  return DefineCoreClass(kClassIdRenderer, {&Renderer::typeInfo, nullptr, static_cast<int32_t>(sizeof(Renderer)),
                                            &Renderer::RegisterClassCallbacks, &Renderer::CreateStaticBatchFallback,
                                            &Renderer::StaticCleanup});
}

void UndefineRendererClass() { UndefineCoreClass(kClassIdRenderer); }
