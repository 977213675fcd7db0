/*
 * Holds a UI root's properties, its place among nested roots and its reactions to activation,
 * transform changes and lost graphics resources. Many properties are read through GetTopRoot or
 * GetSortingRoot, so a nested root answers with an ancestor's value. A root is meant to be listed
 * either by the UiManager or in its parent's childRoots_; FindParentRoot, ApplyOverrideSorting and
 * Validate move it between the two. Changes mostly end in flags on renderData_, which request a
 * new collection or batch build, or in messages to the subtree that let elements and nested roots
 * look up their root again.
 */
#include "ui/tree/ui_root.h"

#include <cmath>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/device_resource_events.h"
#include "objects/core/object_table.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/queries/entity_queries.h"
#include "objects/tags/tag_and_layer_registry.h"
#include "objects/transforms/transform.h"
#include "render/geometry/bounds/bounds_types.h"
#include "render/textures/ui/layout_rect_component.h"
#include "ui/tree/ui_geometry_renderer.h"
#include "ui/tree/ui_manager.h"

TypeInfo UiRoot::typeInfo;

namespace {

void HandleTransformChanged(Object* receiver, int32_t, const MessagePayload& payload) {
  static_cast<UiRoot*>(receiver)->OnTransformChanged(static_cast<TransformChangeFlags>(payload.value));
}

void HandleRootChanged(Object* receiver, int32_t, const MessagePayload&) {
  static_cast<UiRoot*>(receiver)->OnRootChanged();
}

// Adapts the static method to the callback list, which expects a function returning an int.
int32_t ReleaseAllGpuData() {
  UiRoot::OnGraphicsResourcesLost();
  return 0;
}

float ClampUnit(float value) { return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value; }

bool IsCameraObject(GlobalObjectId id) {
  if (id == 0) return false;
  const TypeInfo* camera = FindTypeById(kClassIdCamera);
  Object* object = ResolveObjectReference(&id);
  return camera != nullptr && object != nullptr && IsA(object, camera);
}

// Calls visit for every geometry renderer of the subtree below transform; the walk does not enter
// objects that carry a root other than skipRoot.
template <class Visit>
void VisitRenderers(TransformComponent* transform, const UiRoot* skipRoot, Visit&& visit) {
  if (transform == nullptr) return;
  Entity* owner = transform->GetOwner();
  if (owner != nullptr) {
    Component* root = FindComponentOfType(owner, &UiRoot::typeInfo);
    // Tested before the renderer on the same object, so a renderer that shares its object with
    // another root is left to that root.
    if (root != nullptr && root != skipRoot) return;
    if (Component* renderer = FindComponentOfType(owner, &UiGeometryRenderer::typeInfo)) {
      visit(static_cast<UiGeometryRenderer*>(renderer));
    }
  }
  for (size_t i = 0; i < transform->GetChildCount(); ++i) VisitRenderers(transform->GetChild(i), skipRoot, visit);
}

}  // namespace

UiRoot* FindRootInParents(Entity* entity) {
  return static_cast<UiRoot*>(FindComponentInAncestors(entity, kClassIdUiRoot));
}

// The applied copies start equal to the stored values, so the first Activate sees no difference in
// an untouched root.
UiRoot::UiRoot(MemoryTag memoryTag, int32_t creationMode)
    : EnableableComponent(memoryTag, creationMode),
      renderMode_(kUiRenderModeWorld),
      camera_(0),
      parent_(nullptr),
      placeholderOrder_(0),
      scaleFactor_(1),
      referenceScale_(kUiDefaultPlaneDistance),
      pixelPerfect_(0),
      overridePixelPerfect_(0),
      storedOptionFlag_(1),
      planeDistance_(kUiDefaultPlaneDistance),
      sortingLayerId_(0),
      sortingOrder_(0),
      targetDisplay_(0),
      overrideSorting_(0),
      boundsDirty_(1),
      depthGridFraction_(0),
      sortingLayerValue_(0) {
  overlayMatrix_.SetIdentity();
  renderData_.Construct();
  batchOutput_.Construct();
  // Set after Construct, which nulls the job pointer. Without it UnregisterSlot would not wait for
  // this root's batch job before releasing an item.
  renderData_.job = &batchOutput_.batchJob;
  bounds_ = EmptyMinMaxBox();
  appliedPlaneDistance_ = planeDistance_;
  appliedPixelPerfect_ = pixelPerfect_;
  appliedOverrideSorting_ = overrideSorting_;
  appliedDepthGridFraction_ = depthGridFraction_;
  ZeroFourWords(&childRoots_);
  childRoots_.tag = kMemoryTagUiArrays;
  // The list head points at itself while there are no listeners, so linking and unlinking need no
  // special case for the ends.
  listeners_ = {&listeners_, &listeners_, nullptr};
}

UiRoot::~UiRoot() = default;

Object* UiRoot::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(UiRoot), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) UiRoot(memoryTag, creationMode) : nullptr;
}

// The manager lives as long as the class: it is made here and deleted in StaticCleanup, after the
// resource callback has been taken out. From then on GetUiManager returns null, which the methods
// here test for.
void UiRoot::StaticInit() {
  GetMessageRegistry().RegisterHandler(&typeInfo, TransformChangedMessage, &HandleTransformChanged, nullptr);
  GetMessageRegistry().RegisterHandler(&typeInfo, kUiRootChangedMessage, &HandleRootChanged, nullptr);
  CreateUiManager();
  GetDeviceResourcesLostCallbacks().Add(&ReleaseAllGpuData);
}

void UiRoot::StaticCleanup() {
  GetDeviceResourcesLostCallbacks().Remove(&ReleaseAllGpuData);
  ReleaseDefaultMaterials();
  DestroyUiManager();
}

void RegisterUiRootClass() {
  TypeRegistration registration =
      MakeTypeRegistration<UiRoot>(kClassIdUiRoot, "UiRoot", &EnableableComponent::typeInfo, &UiRoot::typeInfo);
  registration.info.createFunction = &UiRoot::Create;
  registration.initializeClass = &UiRoot::StaticInit;
  registration.cleanupClass = &UiRoot::StaticCleanup;
  RegisterType(registration);
}

// The order matters. The root first leaves the lists that point to it, then lets go of its nested
// roots and elements, and frees its render data last, since detaching elements may still touch
// their slots.
void UiRoot::CleanupBeforeDestroy() {
  while (listeners_.next != &listeners_) RemoveListener(*listeners_.next);
  UiManager* manager = GetUiManager();
  if (manager != nullptr) manager->RemoveRoot(this);
  if (parent_ != nullptr) parent_->RemoveChildRoot(this);
  parent_ = nullptr;
  // Nothing may keep pointing here: nested roots become top roots, elements lose their root.
  for (UiRoot* child : childRoots_) {
    if (child->parent_ != this) continue;
    // Cleared before AddRoot, which reads the child's render mode and sorting order through the
    // parent chain; the child must answer with its own values by then.
    child->parent_ = nullptr;
    if (manager != nullptr && child->IsActiveAndEnabled()) manager->AddRoot(child);
    child->renderData_.flags |= kUiRootCollectAndRebuild;
  }
  VisitRenderers(GetTransform(), this, [this](UiGeometryRenderer* renderer) {
    // The walk can meet renderers that have not been attached to this root, and those keep what
    // they have.
    if (renderer->GetRoot() == this) renderer->DetachFromRoot();
  });
  childRoots_.FreeStorage();
  ZeroFourWords(&childRoots_);
  batchOutput_.ClearRenderThreadData();
  renderData_.Destroy(&batchOutput_.batchJob);
  EnableableComponent::CleanupBeforeDestroy();
}

void UiRoot::ResetToDefaults() {
  EnableableComponent::ResetToDefaults();
  // The applied copies are left alone, so a later Activate that applies stored values notices what
  // the reset changed.
  renderMode_ = kUiRenderModeWorld;
  camera_ = 0;
  scaleFactor_ = 1;
  referenceScale_ = kUiDefaultPlaneDistance;
  pixelPerfect_ = 0;
  overridePixelPerfect_ = 0;
  storedOptionFlag_ = 1;
  planeDistance_ = kUiDefaultPlaneDistance;
  sortingLayerId_ = 0;
  sortingOrder_ = 0;
  targetDisplay_ = 0;
  overrideSorting_ = 0;
  depthGridFraction_ = 0;
}

TransformComponent* UiRoot::GetTransform() const {
  Entity* owner = GetOwner();
  return owner != nullptr ? static_cast<TransformComponent*>(GetEntityTransform(owner)) : nullptr;
}

LayoutRectComponent* UiRoot::GetRectTransform() const {
  TransformComponent* transform = GetTransform();
  const TypeInfo* rect = FindTypeById(kClassIdUiRectTransform);
  // The type test matters because an object may carry a plain transform; callers then get null and
  // must cope without a rectangle.
  return transform != nullptr && rect != nullptr && IsA(transform, rect) ? static_cast<LayoutRectComponent*>(transform)
                                                                          : nullptr;
}

UiRoot* UiRoot::GetTopRoot() {
  UiRoot* root = this;
  while (root->parent_ != nullptr) root = root->parent_;
  return root;
}
const UiRoot* UiRoot::GetTopRoot() const { return const_cast<UiRoot*>(this)->GetTopRoot(); }

// The nearest root, going up from this one, that overrides sorting, or else the top root. With a
// top root of order 3, a plain child and below it an overriding root of order 7, the child sorts
// by 3 and the lowest root by 7.
UiRoot* UiRoot::GetSortingRoot() {
  UiRoot* root = this;
  while (root->parent_ != nullptr && root->overrideSorting_ == 0) root = root->parent_;
  return root;
}
const UiRoot* UiRoot::GetSortingRoot() const { return const_cast<UiRoot*>(this)->GetSortingRoot(); }

void UiRoot::NotifyPropertiesChanged() {
  if (TransformComponent* transform = GetTransform()) transform->SendMessageToSubtree(kUiRootPropertiesChangedMessage);
}

// A nested root takes the top root's transform, not its own, so that the items of the whole tree
// share one space. The parent link must be current before this runs.
void UiRoot::RecomputeMatrix() {
  TransformComponent* transform = GetTopRoot()->GetTransform();
  if (transform != nullptr) {
    renderData_.matrix = transform->GetWorldToLocalMatrix();
  } else {
    renderData_.matrix.SetIdentity();
  }
}

void UiRoot::RecomputeSortingLayerValue() {
  const TagAndLayerRegistry* registry = GetTagAndLayerRegistry();
  sortingLayerValue_ = registry != nullptr ? static_cast<int16_t>(registry->SortLayerValueFromId(sortingLayerId_)) : 0;
}

// ---- Properties -----------------------------------------------------------------------------------

int32_t UiRoot::GetRenderMode() const {
  const UiRoot* top = GetTopRoot();
  // The stored mode stays as it is; only the answer changes. A camera root falls back to overlay
  // while its camera is missing and returns to camera mode once the id resolves again.
  if (top->renderMode_ == kUiRenderModeCamera && !IsCameraObject(top->camera_)) return kUiRenderModeScreenOverlay;
  return top->renderMode_;
}

void UiRoot::SetRenderMode(int32_t mode) {
  UiRoot* top = GetTopRoot();
  // Compares the stored mode, not the effective one, so choosing overlay is still recorded for a
  // camera root that merely behaves as an overlay.
  if (top->renderMode_ == mode) return;
  top->renderMode_ = mode;
  top->DriveRectTransform(true);
}

GlobalObjectId UiRoot::GetCamera() const { return GetTopRoot()->camera_; }

void UiRoot::SetCamera(GlobalObjectId camera) {
  UiRoot* top = GetTopRoot();
  if (top->camera_ == camera) return;
  top->camera_ = camera;
  // In the other modes the camera is just stored, and takes effect if the root is later switched
  // to camera mode.
  if (top->renderMode_ == kUiRenderModeCamera) {
    top->DriveRectTransform(true);
    top->NotifyPropertiesChanged();
  }
}

float UiRoot::GetScaleFactor() const { return GetTopRoot()->scaleFactor_; }

void UiRoot::SetScaleFactor(float value) {
  // A NaN would pass the clamp below and never equal the stored value, so it is turned away here.
  if (std::isnan(value)) return;
  UiRoot* top = GetTopRoot();
  // Clamping before the comparison means that repeated values below the minimum count as no change
  // after the first.
  if (value < kUiMinScaleFactor) value = kUiMinScaleFactor;
  if (value == top->scaleFactor_) return;
  top->scaleFactor_ = value;
  top->DriveRectTransform(true);
  top->NotifyPropertiesChanged();
}

float UiRoot::GetReferenceScale() const { return GetTopRoot()->referenceScale_; }

void UiRoot::SetReferenceScale(float value) {
  UiRoot* top = GetTopRoot();
  if (value < kUiMinScaleFactor) value = kUiMinScaleFactor;
  if (value == top->referenceScale_) return;
  top->referenceScale_ = value;
  top->NotifyPropertiesChanged();
}

void UiRoot::SetPlaneDistance(float value) {
  if (value == planeDistance_) return;
  planeDistance_ = value;
  // Kept in step with the stored value so that Activate does not treat this change as still to be
  // applied.
  appliedPlaneDistance_ = value;
  if (parent_ == nullptr) {
    // Plane distance decides the order of camera roots, so the list is sorted again at once. A
    // nested root only stores its value.
    if (UiManager* manager = GetUiManager()) manager->SortRoots();
    renderData_.flags |= kUiRootCollectAndRebuild;
  }
}

bool UiRoot::IsPixelPerfect() const {
  const UiRoot* root = this;
  while (root->parent_ != nullptr && root->overridePixelPerfect_ == 0) root = root->parent_;
  return root->pixelPerfect_ != 0;
}

void UiRoot::SetPixelPerfect(bool value) {
  const uint8_t byte = value ? 1 : 0;
  if (byte == pixelPerfect_) return;
  pixelPerfect_ = byte;
  appliedPixelPerfect_ = byte;
  NotifyPropertiesChanged();
}

int32_t UiRoot::GetSortingLayerId() const { return GetSortingRoot()->sortingLayerId_; }
int32_t UiRoot::GetSortingOrder() const { return GetSortingRoot()->sortingOrder_; }

void UiRoot::SetSortingLayerId(int32_t id) {
  // Overlay roots are ordered by sorting order alone in the manager, and a nested root without
  // override takes its layer from an ancestor; in both cases the call changes nothing.
  if (GetRenderMode() == kUiRenderModeScreenOverlay) return;
  if (parent_ != nullptr && overrideSorting_ == 0) return;
  const TagAndLayerRegistry* registry = GetTagAndLayerRegistry();
  // An unknown layer id falls back to 0 instead of being refused, and so does every id while there
  // is no registry.
  if (registry == nullptr || !registry->IsValidSortLayerId(id)) id = 0;
  if (id == sortingLayerId_) return;
  sortingLayerId_ = id;
  RecomputeSortingLayerValue();
}

void UiRoot::SetSortingLayerName(const char* name) {
  const TagAndLayerRegistry* registry = GetTagAndLayerRegistry();
  SetSortingLayerId(registry != nullptr && name != nullptr ? registry->SortLayerIdFromName(name) : 0);
}

FlexString UiRoot::GetSortingLayerName() const {
  const TagAndLayerRegistry* registry = GetTagAndLayerRegistry();
  return registry != nullptr ? registry->SortLayerNameFromId(sortingLayerId_) : FlexString();
}

void UiRoot::SetSortingOrder(int16_t order) {
  // Without the override the order would have no effect, because GetSortingOrder answers from an
  // ancestor.
  if (parent_ != nullptr && overrideSorting_ == 0) return;
  sortingOrder_ = order;
  // CompareRoots looks at the sorting order for overlay roots only, so other modes need no new
  // sort.
  if (GetRenderMode() == kUiRenderModeScreenOverlay) {
    if (UiManager* manager = GetUiManager()) manager->SortRoots();
  }
}

void UiRoot::SetOverrideSorting(bool value) {
  const uint8_t byte = value ? 1 : 0;
  // A top root has nothing to override, so the request is ignored there.
  if (parent_ == nullptr || byte == overrideSorting_) return;
  overrideSorting_ = byte;
  ApplyOverrideSorting();
}

int32_t UiRoot::GetTargetDisplay() const { return GetTopRoot()->targetDisplay_; }

void UiRoot::SetTargetDisplay(int32_t display) {
  if (parent_ != nullptr || GetRenderMode() != kUiRenderModeScreenOverlay) return;
  targetDisplay_ = static_cast<int8_t>(display);
}

float UiRoot::GetDepthGridFraction() const {
  const float fraction = GetTopRoot()->depthGridFraction_;
  // A stored 0 stands for "not set" and reads as the default, while the field itself keeps the 0.
  return fraction != 0.0f ? fraction : kUiDefaultDepthGridFraction;
}

void UiRoot::SetDepthGridFraction(float value) {
  if (parent_ != nullptr) return;
  // Clamped before the comparison: with 1 stored, a request for 1.5 becomes 1 and causes no
  // rebuild.
  value = ClampUnit(value);
  if (value == depthGridFraction_) return;
  depthGridFraction_ = value;
  appliedDepthGridFraction_ = value;
  renderData_.flags |= kUiRootCollectAndRebuild;
}

// ---- Nesting --------------------------------------------------------------------------------------

bool UiRoot::IsUsableAsParent() const {
  Entity* owner = GetOwner();
  // An active object is enough, so a root can serve as parent while its own component is disabled.
  return (owner != nullptr && owner->IsEffectivelyActive()) || IsActiveAndEnabled();
}

void UiRoot::FindParentRoot() {
  UiRoot* candidate = nullptr;
  TransformComponent* transform = GetTransform();
  TransformComponent* from = transform != nullptr ? transform->GetParent() : nullptr;
  // Starts above this object so that the root cannot find itself. An ancestor root that is not
  // usable is passed over, and the search goes on from the parent of its object.
  while (from != nullptr) {
    UiRoot* found = FindRootInParents(from->GetOwner());
    if (found == nullptr) break;
    if (found->IsUsableAsParent()) {
      candidate = found;
      break;
    }
    TransformComponent* above = found->GetTransform();
    from = above != nullptr ? above->GetParent() : nullptr;
  }
  // Leaves before any list is touched. A root that had no parent and finds none is therefore not
  // listed here; BecameActive has to have done that.
  if (candidate == parent_) return;
  // Both the tree that loses this root and the one that gains it have to measure their bounds
  // again.
  if (parent_ != nullptr) parent_->MarkBoundsDirty();
  if (candidate != nullptr) candidate->MarkBoundsDirty();
  UiManager* manager = GetUiManager();
  // Decided while parent_ still holds the old parent, because the root must leave the list it is
  // in now. Both ways out also drop its set of changed elements.
  if (IsListedByManager()) {
    if (manager != nullptr) manager->RemoveRoot(this);
  } else {
    parent_->RemoveChildRoot(this);
  }
  // A root that overrides sorting draws on its own, so it goes to the manager even when it has a
  // parent; parent_ still records the nesting.
  if (candidate == nullptr || overrideSorting_ != 0) {
    if (manager != nullptr) manager->AddRoot(this);
  } else {
    candidate->AddChildRoot(this);
  }
  parent_ = candidate;
  // Needs the new parent_, since the top root, and with it the space of the items, may have
  // changed.
  RecomputeMatrix();
  renderData_.flags |= kUiRootCollectAndRebuild;
}

void UiRoot::AddChildRoot(UiRoot* child) {
  // Adding a listed child again does nothing, which lets callers add without checking first.
  for (UiRoot* listed : childRoots_) {
    if (listed == child) return;
  }
  if (childRoots_.PushBack(child) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No room to list a nested UI root (%zu listed)", childRoots_.size);
    return;
  }
  renderData_.flags |= kUiRootCollectHierarchy;
}

// Keeps the order of the remaining children. The collection flag is raised and the child's changed
// elements are forgotten even when the child was not listed.
void UiRoot::RemoveChildRoot(UiRoot* child) {
  for (size_t i = 0; i < childRoots_.size; ++i) {
    if (childRoots_[i] != child) continue;
    for (size_t k = i + 1; k < childRoots_.size; ++k) childRoots_[k - 1] = childRoots_[k];
    --childRoots_.size;
    break;
  }
  renderData_.flags |= kUiRootCollectHierarchy;
  if (UiManager* manager = GetUiManager()) manager->ForgetRoot(child);
}

void UiRoot::MarkBoundsDirty() {
  // Goes all the way up, because an ancestor's bounds may include those of the roots nested in it.
  for (UiRoot* root = this; root != nullptr; root = root->parent_) root->boundsDirty_ = 1;
}

void UiRoot::ApplyOverrideSorting() {
  // Expects overrideSorting_ to hold the new value already. GetSortingRoot then stops at this
  // root, so AddRoot places it by its own order rather than the parent's.
  appliedOverrideSorting_ = overrideSorting_;
  if (parent_ != nullptr) {
    UiManager* manager = GetUiManager();
    if (overrideSorting_ != 0) {
      parent_->RemoveChildRoot(this);
      if (manager != nullptr) manager->AddRoot(this);
    } else {
      parent_->AddChildRoot(this);
      if (manager != nullptr) manager->RemoveRoot(this);
    }
  }
  // Sent once the lists are settled, so roots below that search for their parent in response find
  // the new arrangement.
  if (TransformComponent* transform = GetTransform()) transform->SendMessageToSubtree(kUiRootChangedMessage);
  RecomputeMatrix();
  renderData_.flags |= kUiRootCollectAndRebuild;
}

void UiRoot::MarkElementsForRecheck() {
  // Elements below a nested root are not visited; they belong to that root.
  VisitRenderers(GetTransform(), this, [](UiGeometryRenderer* renderer) { renderer->RequestRootRecheck(); });
}

// ---- Activation -----------------------------------------------------------------------------------

void UiRoot::Activate(int32_t mode) {
  // Comes first because the test below depends on the new active state.
  UpdateActiveState(mode);
  renderData_.flags |= kUiRootCollectAndRebuild;
  if (IsActiveAndEnabled() && (mode & kUiActivateDriveMask) != 0) {
    DriveRectTransform(true);
    NotifyPropertiesChanged();
  }
  if ((mode & kUiActivateLayerMask) != 0) RecomputeSortingLayerValue();
  if ((mode & kUiActivateApplyStored) == 0) return;
  // From here on, stored fields are compared with the values last applied. This catches fields
  // that were written without their setters and gives them the same effects the setters would have
  // had.
  if (planeDistance_ != appliedPlaneDistance_) {
    appliedPlaneDistance_ = planeDistance_;
    if (parent_ == nullptr) {
      if (UiManager* manager = GetUiManager()) manager->SortRoots();
      renderData_.flags |= kUiRootCollectAndRebuild;
    }
  }
  if (pixelPerfect_ != appliedPixelPerfect_) {
    appliedPixelPerfect_ = pixelPerfect_;
    NotifyPropertiesChanged();
  }
  if (overrideSorting_ != appliedOverrideSorting_) ApplyOverrideSorting();
  if (depthGridFraction_ != appliedDepthGridFraction_) {
    // The stored value may lie outside 0 to 1. A stored 1.5 with 1 applied is clamped to 1,
    // matches the applied value after all, and asks for no rebuild.
    depthGridFraction_ = ClampUnit(depthGridFraction_);
    if (depthGridFraction_ != appliedDepthGridFraction_) {
      appliedDepthGridFraction_ = depthGridFraction_;
      renderData_.flags |= kUiRootCollectAndRebuild;
    }
  }
}

void UiRoot::Validate() {
  EnableableComponent::CheckConsistency();
  // Written as a negated comparison so that NaN, which fails every comparison, is also replaced by
  // the minimum.
  if (!(scaleFactor_ >= kUiMinScaleFactor)) scaleFactor_ = kUiMinScaleFactor;
  UiManager* manager = GetUiManager();
  if (parent_ != nullptr && manager != nullptr) {
    bool inParent = false;
    // Looks at the real membership rather than trusting the flag, and then moves the root to the
    // list its override setting calls for.
    for (UiRoot* listed : parent_->childRoots_) inParent = inParent || listed == this;
    if (overrideSorting_ == 0 && !inParent) {
      parent_->AddChildRoot(this);
      manager->RemoveRoot(this);
    } else if (overrideSorting_ != 0 && inParent) {
      parent_->RemoveChildRoot(this);
      manager->AddRoot(this);
    }
  }
  if (manager != nullptr && GetRenderMode() == kUiRenderModeScreenOverlay) manager->SortRoots();
  Entity* owner = GetOwner();
  // A root needs a rectangle to be sized and placed, so an object without a rectangle transform is
  // given one. The transform check on the owner follows only when the new component could be
  // added.
  if (owner != nullptr && GetRectTransform() == nullptr) {
    if (AddNewComponentOfClass(owner, kClassIdUiRectTransform) != nullptr) owner->EnsureSingleTransform(false, true);
  }
  renderData_.flags |= kUiRootCollectAndRebuild;
}

void UiRoot::BecameActive() {
  // Listed first as if it had no parent. When the message below reaches this root, FindParentRoot
  // moves it if it finds one; a root that finds none stays listed thanks to this call.
  if (UiManager* manager = GetUiManager()) manager->AddRoot(this);
  if (TransformComponent* transform = GetTransform()) transform->SendMessageToSubtree(kUiRootChangedMessage);
  RecomputeMatrix();
  renderData_.flags |= kUiRootCollectAndRebuild;
  if (parent_ != nullptr) parent_->renderData_.flags |= kUiRootCollectAndRebuild;
}

void UiRoot::BecameInactive() {
  // Taken out of its list while parent_ is still set, since the other branch needs the parent to
  // remove it from.
  if (IsListedByManager()) {
    if (UiManager* manager = GetUiManager()) manager->RemoveRoot(this);
  } else {
    parent_->RemoveChildRoot(this);
  }
  if (TransformComponent* transform = GetTransform()) transform->SendMessageToSubtree(kUiRootChangedMessage);
  parent_ = nullptr;
  // Waits for the batch job, cuts the elements' slots loose and frees the arrays. Activation
  // raises the flags that have them collected again.
  renderData_.Destroy(&batchOutput_.batchJob);
}

// ---- Messages -------------------------------------------------------------------------------------

void UiRoot::OnTransformChanged(TransformChangeFlags flags) {
  if (!IsActiveAndEnabled()) return;
  // Done before the steps below, so that they work with the new parent and top root.
  if ((flags & kTransformChangedParent) != 0) FindParentRoot();
  // 0x100: the children changed.
  if ((flags & kTransformChangedSiblingOrder) != 0 && parent_ != nullptr) {
    // The parent's items follow hierarchy order, so a nested root that moves among its siblings
    // changes the order the parent has to collect.
    parent_->renderData_.flags |= kUiRootCollectHierarchy;
  }
  MarkElementsForRecheck();
  RecomputeMatrix();
  renderData_.flags |= kUiRootCollectAndRebuild;
}

void UiRoot::OnRootChanged() {
  // Happens even when this root is inactive, because its change of state can alter what the listed
  // roots have to collect.
  if (UiManager* manager = GetUiManager()) manager->MarkAllHierarchiesDirty();
  if (IsActiveAndEnabled()) FindParentRoot();
}

void UiRoot::OnGraphicsResourcesLost() {
  DynamicArray<Object*> roots;
  roots.tag = kMemoryTagThreadTemp;
  // Asks the object system for the roots instead of walking the manager's list, because nested
  // roots may hold render-thread data too and are not all listed there.
  CollectObjectsOfClass(&typeInfo, roots, 0);
  for (Object* root : roots) static_cast<UiRoot*>(root)->ReleaseGpuData();
  roots.FreeStorage();
}

// Drops what was built for the render thread but keeps the items and registrations, so the next
// update can rebuild from them. DiscardRenderData gives up both.
void UiRoot::ReleaseGpuData() {
  batchOutput_.ClearRenderThreadData();
  renderData_.flags |= kUiRootCollectAndRebuild;
}

void UiRoot::DiscardRenderData() {
  // Runs before the listeners are told, so they find the items and registrations already gone.
  renderData_.Clear(&batchOutput_.batchJob);
  batchOutput_.ClearRenderThreadData();
  while (listeners_.next != &listeners_) {
    UiRootListenerNode* node = listeners_.next;
    // Unlinked before its object is called, and not touched afterwards, so the object may destroy
    // the node in its callback. A node without an object is just removed.
    RemoveListener(*node);
    if (node->object != nullptr) node->object->OnRenderDataDiscarded(*this);
  }
}

void UiRoot::AddListener(UiRootListenerNode& node) {
  // A non-null next means the node is linked, perhaps to another root, and it leaves that list
  // first. New nodes must therefore start with null links. Insertion is at the tail, so listeners
  // are told in the order they were added.
  if (node.next != nullptr) RemoveListener(node);
  node.previous = listeners_.previous;
  node.next = &listeners_;
  listeners_.previous->next = &node;
  listeners_.previous = &node;
}

void UiRoot::RemoveListener(UiRootListenerNode& node) {
  if (node.next == nullptr) return;
  node.previous->next = node.next;
  node.next->previous = node.previous;
  // Nulled links mark the node as free, which makes a second removal do nothing and lets
  // AddListener link it again.
  node.previous = nullptr;
  node.next = nullptr;
}
