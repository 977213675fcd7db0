/*
 * Keeps an obstacle's settings and motion state and decides, frame by frame, when its shape counts
 * as new. Transform messages and the setters that affect shape or carving leave bits in
 * changeFlags_; UpdateCarvingState weighs them against the last snapshot and raises shapeVersion_
 * when the carved shape is out of date. TakeSnapshot clears the bits, so a change stays pending
 * until then. The world shape is not stored: it is derived on request from the settings and the
 * current transform. TransferSettings also converts two older stored forms.
 */
#include "navigation/navigation_obstacle.h"

#include <cmath>

#include "app/frame_clock.h"
#include "foundation/math/matrix33.h"
#include "foundation/reporting/report.h"
#include "navigation/carving/obstacle_shape_queries.h"
#include "navigation/navigation_agent.h"
#include "navigation/navigation_manager.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "physics/system/physics_messages.h"
#include "render/geometry/renderers/renderer_bounds.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo NavigationObstacle::typeInfo;

namespace {

// The stored field names; the legacy ones are those of the forms before extents and centre.
const char* const kShapeField = "shape";
const char* const kExtentsField = "extents";
const char* const kMoveToleranceField = "moveTolerance";
const char* const kCarvingField = "carving";
const char* const kCarveOnlyWhenStillField = "carveOnlyWhenStill";
const char* const kCenterField = "center";
const char* const kStillDelayField = "stillDelay";
// Version 1 stored the radius and height of a cylinder under the agent's field names.
const char* const kFormerRadiusField = "radius";
const char* const kFormerHeightField = "height";
// Version 2 stored full sizes.
const char* const kFormerSizeField = "size";

const char* const kUnknownShapeError = "A navigation obstacle has an unknown shape (%d); it cannot fit its renderer";

// The payload carries the address of a Float3, unlike the transform message below, whose payload
// is the flag word itself. A zero payload leaves the last velocity in place.
void HandleObstacleVelocity(Object* receiver, int32_t, const MessagePayload& payload) {
  if (payload.value != 0) {
    static_cast<NavigationObstacle*>(receiver)->SetVelocity(*reinterpret_cast<const Float3*>(payload.value));
  }
}

void HandleObstacleTransformChanged(Object* receiver, int32_t, const MessagePayload& payload) {
  static_cast<NavigationObstacle*>(receiver)->OnTransformChanged(static_cast<TransformChangeFlags>(payload.value));
}

// Written so that a NaN fails the comparison and yields the lower bound, here and in Positive.
float AtLeastMinimum(float value) { return value > kMinimumSize ? value : kMinimumSize; }
float Positive(float value) { return value > 0.0f ? value : 0.0f; }
float LengthSq(const Float3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

template <class Archive>
void TransferVector(Float3& value, const char* name, Archive& archive) {
  TransferFloatWords(&value.x, 3, name, kTypeNameFloat3, archive);
}

}  // namespace

// Halves round upwards, not away from zero: with step 0.5, 0.75 becomes 1.0 but -0.75 becomes
// -0.5. The step must not be zero.
Float3 SnapToStep(const Float3& v, float step) {
  auto snap = [step](float x) { return std::floor(x / step + 0.5f) * step; };
  return {snap(v.x), snap(v.y), snap(v.z)};
}

NavigationObstacle::NavigationObstacle(MemoryTag memoryTag, int32_t creationMode)
    : NavigationComponent(memoryTag, creationMode) {
  RestoreMembers();
  velocity_ = kDefaultVector;
  snapshotPosition_ = kDefaultVector;
  snapshotRotation_ = kQuatIdentity;
  snapshotScale_ = kDefaultScaleVector;
  snapshotExtentSq_ = 0.0f;
  // Starting dirty makes the first UpdateCarvingState replace these placeholder snapshot values
  // with real ones and raise the version from 0 to 1.
  changeFlags_ = kObstacleDirty;
  moving_ = 0;
  stillTime_ = 0.0f;
  shapeVersion_ = 0;
}

// An index of -1 means not registered. Inside a destructor the virtual call resolves to this
// class's own BecameInactive.
NavigationObstacle::~NavigationObstacle() {
  // A registry must never keep a destroyed obstacle.
  if (registryIndex != -1) BecameInactive();
}

// Restores the stored settings only; the snapshot, the motion state and the change bits are left
// alone. The still delay shares kDefaultAgentRadius with the extents, so changing that constant
// changes both.
void NavigationObstacle::RestoreMembers() {
  shape_ = kObstacleShapeBox;
  extents_ = {kDefaultAgentRadius, 1.0f, kDefaultAgentRadius};
  center_ = kDefaultVector;
  stillDelay_ = kDefaultAgentRadius;
  moveTolerance_ = kDefaultMoveTolerance;
  carving_ = 0;
  carveOnlyWhenStill_ = 1;
}

// Marks nothing dirty itself. FitToRendererBounds, which InitializeAfterReset runs, does that and
// may replace the centre and extents restored here.
void NavigationObstacle::ResetToDefaults() {
  EnableableComponent::ResetToDefaults();
  RestoreMembers();
}

void NavigationObstacle::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  // Class registration is run more than once by the module, so a class that is already known must
  // be left as it is.
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdNavigationObstacle) != nullptr) {
    return;
  }
  // The velocity message of the 3D bodies must be in the list before it is numbered.
  AppendPhysicsMessages();
  TypeRegistration registration = MakeTypeRegistration<NavigationObstacle>(
      kClassIdNavigationObstacle, kNavigationObstacleTypeName, &EnableableComponent::typeInfo, &typeInfo);
  registration.initializeClass = &RegisterNavigationObstacleMessages;
  registration.cleanupClass = [] {};
  RegisterType(registration);
}

void NavigationObstacle::RegisterNavigationObstacleMessages() {
  MessageRegistry& messages = GetMessageRegistry();
  messages.RegisterHandler(&typeInfo, TransformChangedMessage, &HandleObstacleTransformChanged, nullptr);
  messages.RegisterHandler(&typeInfo, RigidBodyVelocityMessage, &HandleObstacleVelocity, nullptr);
}

template <class Archive>
void NavigationObstacle::Transfer(Archive& archive) {
  EnableableComponent::Transfer(archive);
  TransferSettings(archive);
}

template <class Archive>
void NavigationObstacle::TransferSettings(Archive& archive) {
  int32_t shape = shape_;
  archive.Transfer(shape, kShapeField);
  shape_ = shape;
  TransferVector(extents_, kExtentsField, archive);
  archive.Transfer(moveTolerance_, kMoveToleranceField);
  archive.Transfer(carving_, kCarvingField);
  archive.Transfer(carveOnlyWhenStill_, kCarveOnlyWhenStillField);
  // The two flags before this are single bytes, so the archive is aligned again before the floats
  // that follow.
  archive.Align();
  TransferVector(center_, kCenterField, archive);
  archive.Transfer(stillDelay_, kStillDelayField);
  // Only the reader that finds fields by name can look up the former names. The current fields
  // have been transferred by now, so their values serve as the starting values for the old ones.
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    if (archive.IsStoredVersion(1)) {
      float radius = extents_.x;
      float height = extents_.y * 2.0f;
      archive.Transfer(radius, kFormerRadiusField);
      archive.Transfer(height, kFormerHeightField);
      // A full height becomes a half extent, and the centre is raised by the same amount so that
      // the base stays at the local origin: radius 0.5 and height 2 give extents (0.5, 1, 0.5) and
      // a centre y of 1.
      extents_ = {radius, height * 0.5f, radius};
      center_.y = height * 0.5f;
      shape_ = kObstacleShapeCylinder;
      carveOnlyWhenStill_ = 0;
    } else if (archive.IsStoredVersion(2)) {
      Float3 size = extents_ * 2.0f;
      TransferVector(size, kFormerSizeField, archive);
      // A cylinder's x and z are taken over unhalved and its centre is raised, while a box is
      // halved on each axis and keeps its centre. A size of (1, 4, 1) gives a cylinder extents (1,
      // 2, 1) with centre y 2, and a box (0.5, 2, 0.5).
      if (shape_ == kObstacleShapeCylinder) {
        extents_ = {size.x, size.y * 0.5f, size.z};
        center_.y = size.y * 0.5f;
      } else {
        extents_ = size * 0.5f;
      }
      carveOnlyWhenStill_ = 0;
    }
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(NavigationObstacle, kNavigationObstacleTypeName)
ENGINE_INSTANTIATE_TRANSFERS(NavigationObstacle);
// The template's body is in this source file, so code elsewhere that calls TransferSettings with a
// given archive type depends on an explicit instantiation here to link.
template void NavigationObstacle::TransferSettings(BinaryWriter&);
template void NavigationObstacle::TransferSettings(LayoutTreeBuilder&);

// --- Life ------------------------------------------------------------------------------------------

void NavigationObstacle::CompleteSetup(int32_t mode) {
  UpdateActiveState(mode);
  changeFlags_ |= kObstacleDirty;
}

void NavigationObstacle::CheckConsistency() {
  EnableableComponent::CheckConsistency();
  Validate();
}

void NavigationObstacle::Validate() {
  if (shape_ != kObstacleShapeBox) shape_ = kObstacleShapeCylinder;
  extents_ = {AtLeastMinimum(extents_.x), AtLeastMinimum(extents_.y), AtLeastMinimum(extents_.z)};
  moveTolerance_ = Positive(moveTolerance_);
  stillDelay_ = Positive(stillDelay_);
}

void NavigationObstacle::BecameActive() {
  if (NavigationManager* manager = GetNavigationManager()) manager->RegisterObstacle(this, &registryIndex);
  changeFlags_ |= kObstacleDirty;
}

void NavigationObstacle::BecameInactive() {
  if (NavigationManager* manager = GetNavigationManager()) {
    manager->UnregisterObstacle(&registryIndex);
  } else {
    // With no manager to write through the index pointer, the index is reset here; otherwise the
    // destructor would still take the obstacle for registered.
    registryIndex = -1;
  }
}

bool NavigationObstacle::SharesEntityWithRegisteredAgent() const {
  return SharesEntityWithRegistered(&NavigationAgent::typeInfo);
}

// --- Settings --------------------------------------------------------------------------------------

void NavigationObstacle::SetCarving(bool on) {
  // An unchanged value returns early, because marking the obstacle dirty costs a new shape version
  // and with it a rebuild. Any non-zero stored byte counts as on.
  if ((carving_ != 0) == on) return;
  changeFlags_ |= kObstacleDirty;
  carving_ = on ? 1 : 0;
}

void NavigationObstacle::SetCarveOnlyWhenStill(bool on) {
  if ((carveOnlyWhenStill_ != 0) == on) return;
  changeFlags_ |= kObstacleDirty;
  carveOnlyWhenStill_ = on ? 1 : 0;
}

// Sets no change bit: UpdateCarvingState reads the tolerance and the still delay afresh on each
// call, so a new value applies from the next step without a new shape version.
void NavigationObstacle::SetMoveTolerance(float value) {
  if (value != moveTolerance_) moveTolerance_ = value;
}

void NavigationObstacle::SetStillDelay(float value) {
  if (value != stillDelay_) stillDelay_ = value;
}

// Marks the obstacle dirty even when the value is the same; comparing first is left to the caller.
void NavigationObstacle::SetCenter(const Float3& value) {
  center_ = value;
  changeFlags_ |= kObstacleDirty;
}

void NavigationObstacle::SetExtents(const Float3& value) {
  extents_ = value;
  changeFlags_ |= kObstacleDirty;
}

void NavigationObstacle::SetCylinderRadius(float radius) {
  const float r = AtLeastMinimum(radius);
  extents_ = {r, extents_.y, r};
  changeFlags_ |= kObstacleDirty;
}

void NavigationObstacle::SetCylinderHeight(float height) {
  // Takes a full height but stores half of it: 2 becomes an extent of 1. The minimum applies to
  // the full height, before halving.
  extents_.y = AtLeastMinimum(height) * 0.5f;
  changeFlags_ |= kObstacleDirty;
}

void NavigationObstacle::SetShape(int32_t shape) {
  if (shape == shape_) return;
  shape_ = shape;
  // The fit overwrites the centre and extents, so a caller that wants its own size must set it
  // after the shape. For an unknown shape the fit reports and leaves both as they were, though the
  // new shape value stays.
  FitToRendererBounds();
  changeFlags_ |= kObstacleDirty;
}

void NavigationObstacle::FitToRendererBounds() {
  if (shape_ != kObstacleShapeCylinder && shape_ != kObstacleShapeBox) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetGlobalObjectIdOf(this)),
                    kUnknownShapeError, shape_);
    return;
  }
  AABB bounds{};
  Entity* owner = GetOwner();
  if (owner != nullptr && GetRendererWorldAABB(owner, &bounds)) {
    center_ = SnapToStep(bounds.center, kTurnThresholdSq);
    if (shape_ == kObstacleShapeCylinder) {
      const Float3 e = SnapToStep(bounds.extent, kTurnThresholdSq);
      // The larger horizontal extent sets the radius, so that x and z stay equal: 0.3 and 0.5
      // start from 0.5. The values are snapped finely first, then to the coarse step.
      const float r = SnapToStep({e.x > e.z ? e.x : e.z, 0.0f, 0.0f}, kFitCoarseStep).x;
      const float hy = SnapToStep({e.y, 0.0f, 0.0f}, kFitCoarseStep).x;
      extents_ = {r, hy, r};
    } else {
      extents_ = SnapToStep(bounds.extent, kTurnThresholdSq);
    }
  } else {
    center_ = kDefaultVector;
    extents_ = shape_ == kObstacleShapeCylinder ? kDefaultCylinderExtents : kDefaultBoxExtents;
  }
  changeFlags_ |= kObstacleDirty;
}

// --- State -----------------------------------------------------------------------------------------

void NavigationObstacle::OnTransformChanged(TransformChangeFlags flags) {
  if ((flags & kTransformChangedPosition) != 0) changeFlags_ |= kObstaclePositionChanged;
  if ((flags & kTransformChangedRotation) != 0) changeFlags_ |= kObstacleRotationChanged;
  if ((flags & kTransformChangedScale) != 0) changeFlags_ |= kObstacleScaleChanged;
}

// Measures against the last snapshot, not the last frame, and leaves the bits set when it answers
// false, so slow drift adds up. With a tolerance of 0.1 and steps of 0.04 the distances are 0.04,
// 0.08 and 0.12, and the third call returns true. The dirty bit counts as movement whatever the
// distance. Lengths are compared squared, which saves the square roots.
bool NavigationObstacle::HasMovedBeyond(float tolerance) const {
  if (changeFlags_ == 0) return false;
  if ((changeFlags_ & kObstacleDirty) != 0) return true;
  TransformComponent* transform = Transform();
  if (transform == nullptr) return false;
  const float t2 = tolerance * tolerance;
  if ((changeFlags_ & kObstaclePositionChanged) != 0 &&
      LengthSq(transform->GetWorldPosition() - snapshotPosition_) > t2) {
    return true;
  }
  if ((changeFlags_ & kObstacleRotationChanged) != 0) {
    const float a = QuaternionAngleBetween(snapshotRotation_, transform->GetWorldRotation());
    if (LengthSq(snapshotScale_) * snapshotExtentSq_ * a * a > t2) return true;
  }
  if ((changeFlags_ & kObstacleScaleChanged) != 0 &&
      LengthSq(snapshotScale_ - transform->GetApproximateWorldScale()) * snapshotExtentSq_ > t2) {
    return true;
  }
  return false;
}

// Without a transform the old position, rotation and scale stay, but the extent is still refreshed
// and the bits are cleared.
void NavigationObstacle::TakeSnapshot() {
  if (TransformComponent* transform = Transform()) {
    snapshotPosition_ = transform->GetWorldPosition();
    snapshotRotation_ = transform->GetWorldRotation();
    snapshotScale_ = transform->GetApproximateWorldScale();
  }
  snapshotExtentSq_ = LengthSq(GetScaledExtents());
  changeFlags_ = 0;
}

void NavigationObstacle::UpdateCarvingState() {
  // Handled before the motion tests: the snapshot clears the bits, so in this same call
  // HasMovedBeyond returns false and one settings change raises the version only once.
  if ((changeFlags_ & kObstacleDirty) != 0) {
    ++shapeVersion_;
    TakeSnapshot();
  }
  const FrameClock* clock = GetFrameClock();
  // Without a clock no time passes, so a moving obstacle never gathers the still time it needs to
  // come to rest.
  const float dt = clock != nullptr ? clock->current.delta : 0.0f;
  const float t = moveTolerance_ > kMinimumSize ? moveTolerance_ : kFallbackMoveTolerance;
  // One threshold is for leaving rest and the other for staying in motion. Each falls back
  // separately when too small, so a tolerance of zero does not turn every tiny change into
  // movement.
  const float scaled = moveTolerance_ * kMovingToleranceFactor;
  const float t2 = scaled > kMinimumSize ? scaled : kFallbackMoveTolerance;
  if (carveOnlyWhenStill_ == 0) {
    if (HasMovedBeyond(t)) {
      ++shapeVersion_;
      TakeSnapshot();
    }
    // Clearing the motion state here means that switching carveOnlyWhenStill_ on later starts from
    // rest.
    stillTime_ = 0.0f;
    moving_ = 0;
    return;
  }
  if (moving_ == 0) {
    if (HasMovedBeyond(t)) {
      // Leaving rest raises the version once. Further movement only renews the snapshot and
      // restarts the timer, and the version rises again when the obstacle settles.
      ++shapeVersion_;
      moving_ = 1;
      stillTime_ = 0.0f;
      TakeSnapshot();
    }
    return;
  }
  if (HasMovedBeyond(t2)) {
    stillTime_ = 0.0f;
    TakeSnapshot();
    return;
  }
  stillTime_ += dt;
  // The delay must be exceeded, not just reached: with a delay of 0.5 and frames of 0.2 the time
  // goes 0.2, 0.4, 0.6, and the obstacle settles on the third still frame.
  if (stillTime_ > stillDelay_) {
    ++shapeVersion_;
    moving_ = 0;
  }
}

Float3 NavigationObstacle::GetScaledExtents() const {
  Float3 s = kDefaultScaleVector;
  if (TransformComponent* transform = Transform()) s = transform->GetApproximateWorldScale();
  // Mirrored transforms have negative scales; the extents must stay positive.
  s = {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)};
  if (shape_ == kObstacleShapeBox) return {extents_.x * s.x, extents_.y * s.y, extents_.z * s.z};
  // A cylinder stays round under uneven scale by taking the larger horizontal factor: extents
  // (0.5, 1, 0.5) with scale (2, 1, 3) give (1.5, 1, 1.5). The stored z is not used.
  const float m = s.x > s.z ? s.x : s.z;
  return {extents_.x * m, extents_.y * s.y, extents_.x * m};
}

void NavigationObstacle::GetWorldFrame(Float3* centre, Float3* axisX, Float3* axisY, Float3* axisZ) const {
  TransformComponent* transform = Transform();
  if (transform == nullptr) {
    *centre = center_;
    *axisX = {1.0f, 0.0f, 0.0f};
    *axisY = {0.0f, 1.0f, 0.0f};
    *axisZ = {0.0f, 0.0f, 1.0f};
    return;
  }
  *centre = transform->TransformPointToWorld(center_);
  // The axes are the columns of the rotation alone and carry no scale, since GetScaledExtents
  // already puts the scale into the extents; scaling both would count it twice.
  Matrix33 m;
  QuaternionToMatrix3x3(transform->GetWorldRotation(), m);
  *axisX = {m.Get(0, 0), m.Get(1, 0), m.Get(2, 0)};
  *axisY = {m.Get(0, 1), m.Get(1, 1), m.Get(2, 1)};
  *axisZ = {m.Get(0, 2), m.Get(1, 2), m.Get(2, 2)};
}

// The extents and axes must be filled in before the bounds, which are computed from them. Any
// shape other than a box is written as a cylinder, as in GetScaledExtents.
void NavigationObstacle::WriteCarvingShape(CarvingShape* out) const {
  out->kind = shape_ == kObstacleShapeBox ? kCarvingShapeBox : kCarvingShapeCylinder;
  out->extents = GetScaledExtents();
  GetWorldFrame(&out->centre, &out->axis0, &out->axis1, &out->axis2);
  float half[3];
  if (out->kind == kCarvingShapeBox) {
    BoxBoundsExtents(&out->extents.x, &out->axis0.x, &out->axis1.x, &out->axis2.x, half);
  } else {
    CapsuleBoundsExtents(&out->extents.x, &out->axis0.x, &out->axis1.x, &out->axis2.x, half);
  }
  out->boundsMin = out->centre - Float3{half[0], half[1], half[2]};
  out->boundsMax = out->centre + Float3{half[0], half[1], half[2]};
}
