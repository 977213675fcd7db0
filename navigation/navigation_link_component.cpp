/*
 * Turns the component's settings into a point link held by the navigation manager and keeps the
 * reference to it. Becoming active only registers the component and marks it dirty;
 * UpdatePointLinkIfChanged then replaces the link when it is dirty or, with auto update on, when
 * an end has moved. A new area also forces a replacement, whereas cost and activation are changed
 * on the existing link. Becoming inactive removes the link and then the registration.
 */
#include "navigation/navigation_link_component.h"

#include "foundation/reporting/report.h"
#include "navigation/core/navigation_constants.h"
#include "navigation/navigation_constants.h"
#include "navigation/navigation_manager.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "serialization/archives/archives.h"
#include "serialization/layouts/named_field_reader.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo NavigationLinkComponent::typeInfo;

const char* const kNavigationLinkAreaError = "A navigation link's area must lie between 0 and 31.";

namespace {

// The name the area had before the stored form's version 3.
const char* const kFormerAreaField = "navigationArea";
constexpr uint32_t kHighestArea = 31;
// No point link is made for this area.
constexpr uint32_t kAreaWithoutLinks = 1;

// Gives null for id 0, for an id that resolves to nothing and for an object that is not a
// transform, so callers need only one null test.
TransformComponent* ResolveTransform(const GlobalObjectId& id) {
  if (id == 0) return nullptr;
  Object* object = ResolveObjectReference(&id);
  return object != nullptr && IsA(object, &TransformComponent::typeInfo) ? static_cast<TransformComponent*>(object)
                                                                          : nullptr;
}

float DistanceSq(const Float3& a, const Float3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

NavigationLinkComponent::NavigationLinkComponent(MemoryTag memoryTag, int32_t creationMode)
    : EnableableComponent(memoryTag, creationMode) {
  RestoreMembers();
}

NavigationLinkComponent::~NavigationLinkComponent() {
  // A registry must never keep a destroyed link.
  if (pointLinkRef_ != 0 || registryIndex != -1) BecameInactive();
}

// Forgets the link reference without removing the link, so a component that may hold one must call
// ReleasePointLink first. registryIndex is left alone.
void NavigationLinkComponent::RestoreMembers() {
  pointLinkRef_ = 0;
  startTransform_ = 0;
  endTransform_ = 0;
  // These far-off positions make HaveEndsMoved true for any real end positions until
  // CreatePointLink stores others.
  cachedEnd_ = kNoHitPosition;
  cachedStart_ = kNoHitPosition;
  width_ = kDefaultAgentRadius;
  costOverride_ = UseAreaCost;
  area_ = 0;
  autoUpdate_ = 0;
  dirty_ = 0;
  bidirectional_ = 1;
  activated_ = 1;
}

void NavigationLinkComponent::ResetToDefaults() {
  EnableableComponent::ResetToDefaults();
  // Must come before RestoreMembers, which zeroes the reference; in the other order the manager
  // would keep a link that this component could no longer remove.
  ReleasePointLink();
  RestoreMembers();
}

void NavigationLinkComponent::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() ||
      registry->FindTypeById(kClassIdNavigationLinkComponent) != nullptr) {
    return;
  }
  TypeRegistration registration = MakeTypeRegistration<NavigationLinkComponent>(
      kClassIdNavigationLinkComponent, kNavigationLinkComponentTypeName, &EnableableComponent::typeInfo, &typeInfo);
  // Lets data stored under the former field name load into area.
  registration.initializeClass = [] { RegisterFieldRename(kNavigationLinkComponentTypeName, kFormerAreaField, "area"); };
  RegisterType(registration);
}

template <class Archive>
void NavigationLinkComponent::Transfer(Archive& archive) {
  EnableableComponent::Transfer(archive);
  archive.Transfer(area_, "area");
  archive.TransferReference(startTransform_, "startTransform");
  archive.TransferReference(endTransform_, "endTransform");
  archive.Transfer(costOverride_, "costOverride");
  archive.Align();
  archive.Transfer(bidirectional_, "bidirectional");
  archive.Transfer(activated_, "activated");
  archive.Transfer(autoUpdate_, "autoUpdate");
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    // area_ is unsigned, so a stored negative number fails this test too.
    if (area_ > kHighestArea) {
      ReportMessage(kNavigationLinkAreaError, 0, __FILE__, __LINE__, kReportError, GetObjectId(), 0, 0);
      area_ = 0;
    }
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(NavigationLinkComponent, kNavigationLinkComponentTypeName)
ENGINE_INSTANTIATE_TRANSFERS(NavigationLinkComponent);

bool NavigationLinkComponent::OwnerLiveAndEnabled() const {
  Entity* owner = GetOwner();
  return owner != nullptr && owner->IsEffectivelyActive() && GetEnabled();
}

// Rebuilds the link even if one exists, since the settings it was made from may have changed.
// Clearing dirty_ afterwards keeps the next UpdatePointLinkIfChanged from making the same link a
// second time.
void NavigationLinkComponent::CompleteSetup(int32_t mode) {
  UpdateActiveState(mode);
  if (!OwnerLiveAndEnabled()) return;
  ReleasePointLink();
  CreatePointLink();
  dirty_ = 0;
}

void NavigationLinkComponent::BecameActive() {
  // Guards against a second registration, which would overwrite the position already held.
  if (registryIndex != -1) return;
  if (NavigationManager* manager = GetNavigationManager()) manager->RegisterLink(this, &registryIndex);
  dirty_ = 1;
}

void NavigationLinkComponent::BecameInactive() {
  ReleasePointLink();
  NavigationManager* manager = GetNavigationManager();
  if (registryIndex != -1 && manager != nullptr) manager->UnregisterLink(&registryIndex);
}

// The reference is zeroed even when there is no manager, so repeated calls do nothing.
void NavigationLinkComponent::ReleasePointLink() {
  if (pointLinkRef_ == 0) return;
  if (NavigationManager* manager = GetNavigationManager()) manager->RemovePointLink(pointLinkRef_);
  pointLinkRef_ = 0;
}

void NavigationLinkComponent::UpdatePointLink() {
  // While the component is not live, dirty_ is left as it is, and a changed setting is simply
  // kept; BecameActive marks the component dirty, so the link is later made from the current
  // values.
  if (!OwnerLiveAndEnabled()) return;
  ReleasePointLink();
  CreatePointLink();
  dirty_ = 0;
}

void NavigationLinkComponent::UpdatePointLinkIfChanged() {
  // A dirty component is rebuilt whether or not it follows its ends. The transforms are resolved
  // only when auto update is on.
  if (dirty_ != 0 || (autoUpdate_ != 0 && HaveEndsMoved())) UpdatePointLink();
}

// Overwrites pointLinkRef_, so the callers release the old link first. If an end is missing or the
// area is 1, the component is left without a link.
void NavigationLinkComponent::CreatePointLink() {
  TransformComponent* end = ResolveTransform(endTransform_);
  TransformComponent* start = ResolveTransform(startTransform_);
  if (end == nullptr || start == nullptr || area_ == kAreaWithoutLinks) return;
  const Float3 startPosition = start->GetWorldPosition();
  const Float3 endPosition = end->GetWorldPosition();
  NavigationManager* manager = GetNavigationManager();
  pointLinkRef_ = manager != nullptr ? manager->AddPointLink(startPosition, endPosition, GetObjectId(),
                                                             bidirectional_ != 0, area_)
                                     : 0;
  if (pointLinkRef_ == 0) {
    // After a refusal the requested positions are remembered, so an auto-updating link does not
    // try again on every call but only once an end has moved farther than the width.
    cachedStart_ = startPosition;
    cachedEnd_ = endPosition;
    return;
  }
  // AddPointLink takes neither cost nor activation, so both are applied to each new link here. The
  // manager cannot be null at this point, because a nonzero reference came from it.
  manager->SetPointLinkCost(pointLinkRef_, costOverride_);
  manager->SetPointLinkActive(pointLinkRef_, activated_ != 0);
  // The ends and the width are read back from the manager, so later movement is measured from the
  // link as the manager reports it.
  manager->GetPointLinkData(pointLinkRef_, &cachedStart_, &cachedEnd_, &width_);
}

// An end counts as moved when it is farther than the link's width from its cached place, compared
// in squares to avoid a root. With width 0.5 the limit is 0.25: a shift of 0.4 gives 0.16 and is
// ignored, 0.6 gives 0.36 and counts. If either end is missing the answer is false.
bool NavigationLinkComponent::HaveEndsMoved() const {
  TransformComponent* start = ResolveTransform(startTransform_);
  TransformComponent* end = ResolveTransform(endTransform_);
  if (start == nullptr || end == nullptr) return false;
  const float limit = width_ * width_;
  return DistanceSq(start->GetWorldPosition(), cachedStart_) > limit ||
         DistanceSq(end->GetWorldPosition(), cachedEnd_) > limit;
}

bool NavigationLinkComponent::IsOccupied() const {
  NavigationManager* manager = GetNavigationManager();
  return manager != nullptr && manager->IsPointLinkOccupied(pointLinkRef_);
}

void NavigationLinkComponent::SetArea(uint32_t area) {
  if (area > kHighestArea) {
    ReportMessage(kNavigationLinkAreaError, 0, __FILE__, __LINE__, kReportError, GetObjectId(), 0, 0);
    return;
  }
  // Setting the same area again keeps the present link and its reference. A change to area 1
  // removes the link and makes no new one.
  if (area == area_) return;
  area_ = area;
  UpdatePointLink();
}

void NavigationLinkComponent::SetCostOverride(float cost) {
  if (cost == costOverride_) return;
  costOverride_ = cost;
  NavigationManager* manager = GetNavigationManager();
  // Without a link the cost is only stored, and CreatePointLink applies it to the next one. The
  // link's reference stays the same.
  if (pointLinkRef_ != 0 && manager != nullptr) manager->SetPointLinkCost(pointLinkRef_, cost);
}

void NavigationLinkComponent::SetActivated(bool value) {
  if ((activated_ != 0) == value) return;
  activated_ = value ? 1 : 0;
  NavigationManager* manager = GetNavigationManager();
  if (pointLinkRef_ != 0 && manager != nullptr) manager->SetPointLinkActive(pointLinkRef_, value);
}

// Direction is handed over only when a link is added, so an existing link keeps its direction
// until it is next rebuilt.
void NavigationLinkComponent::SetBidirectional(bool value) { bidirectional_ = value ? 1 : 0; }
