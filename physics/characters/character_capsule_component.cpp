/*
 * Moves a capsule through the scene with a kit controller, not a simulated body, and keeps the
 * Entity's transform in step. CreateController builds the controller from the stored settings;
 * MoveWithGravity and ApplyRootMotion work out a displacement and hand it to MoveBy. The kit
 * reports hits into one process-wide list while it moves; MoveBy then sends them as messages and
 * afterwards stores flags, velocity and transform position. Controllers belong to a shared
 * manager, so GetController checks the manager's generation before handing out the pointer. Two
 * filters decide what blocks the capsule.
 */
#include "physics/characters/character_capsule_component.h"

#include "objects/core/core_classes.h"

#include <algorithm>
#include <cmath>

#include "app/frame_clock.h"
#include "foundation/reporting/report.h"
#include "objects/core/type_registry.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "objects/transforms/transform_change_tracking.h"
#include "physics/bodies/rigid_body_component.h"
#include "physics/characters/character_controller_manager.h"
#include "physics/events/destroy_restriction.h"
#include "physics/system/physics3d_system.h"
#include "physics/system/physics_constants.h"
#include "physics/system/physics_filter_shader.h"
#include "physics/system/physics_kit.h"
#include "physics/system/physics_math.h"
#include "physics/system/physics_messages.h"
#include "physics/system/physics_step.h"
#include "physics/system/stored_form_checks.h"
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_controller.h"
#include "render/geometry/renderers/renderer_bounds.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo CharacterCapsuleComponent::typeInfo;
MessageDescriptor CharacterHitMessage{"OnCharacterHit", 0, kMessageIdNone,
                                      &gBuiltinValueTypes[kValueTypeCharacterHit - kFirstValueTypeClassId],
                                      kMessageDefaultHandled};

namespace {

// The layer sits in the low byte of the query data's word0: a word0 of 0x305 means layer 5.
constexpr uint32_t kLayerByte = 0xFF;
constexpr double kPi = 3.14159265358979323846;

// Collects the hits of the move that runs: one for the process, drained by every move.
class CharacterHitReport : public PxUserControllerHitReport {
 public:
  CharacterHitReport() { records.tag = kMemoryTagPhysics; }
  void onShapeHit(const PxControllerShapeHit& hit) override {
    Add(hit, hit.shape != nullptr ? static_cast<CollisionComponent*>(hit.shape->userData) : nullptr);
  }
  void onControllerHit(const PxControllersHit& hit) override {
    // The user data is the component that CreateController put into the description, so the other
    // character is reported as a collider just like a hit shape's owner.
    Add(hit, hit.other != nullptr ? static_cast<CollisionComponent*>(hit.other->getUserData()) : nullptr);
  }
  DynamicArray<CharacterHitRecord> records;

 private:
  void Add(const PxControllerHit& hit, CollisionComponent* other) {
    auto* self = hit.controller != nullptr ? static_cast<CharacterCapsuleComponent*>(hit.controller->getUserData())
                                           : nullptr;
    Entity* entity = self != nullptr ? self->GetOwner() : nullptr;
    // Hits that no component of the Entity handles are dropped here, before they cost storage or a
    // message.
    if (entity == nullptr || !entity->CanAnyComponentHandle(CharacterHitMessage)) return;
    const CharacterHitRecord record{other,
                                    Float3{static_cast<float>(hit.position.x), static_cast<float>(hit.position.y),
                                           static_cast<float>(hit.position.z)},
                                    ToFloat3(hit.normal), ToFloat3(hit.direction), hit.length, self};
    // Running out of memory loses this one hit; the move itself goes on.
    if (!records.PushBack(record)) {
      ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(self->GetObjectId()),
                      "Out of memory: a hit of the character is not reported");
    }
  }
};

// Two characters collide when their layers do and neither excludes the other.
class CharacterPairFilter : public PxControllerFilterCallback {
 public:
  // True lets the two characters collide. A controller without a shape has no layer to test, so it
  // collides.
  bool filter(const PxController& a, const PxController& b) override {
    PxShape* shapeA = FirstShape(a);
    PxShape* shapeB = FirstShape(b);
    if (shapeA == nullptr || shapeB == nullptr) return true;
    const Physics3DSystem* system = GetPhysics3DSystem();
    const int32_t layerA = static_cast<int32_t>(shapeA->getQueryFilterData().word0 & kLayerByte);
    const int32_t layerB = static_cast<int32_t>(shapeB->getQueryFilterData().word0 & kLayerByte);
    if (system != nullptr && system->IsLayerCollisionIgnored(layerA, layerB)) return false;
    return !IsColliderPairExcluded(shapeA->getQueryFilterData().word1, shapeB->getQueryFilterData().word1);
  }

 private:
  static PxShape* FirstShape(const PxController& controller) {
    PxShape* shape = nullptr;
    // Asks for one shape at most; the pointer stays null when the actor has none.
    if (controller.getActor() != nullptr) controller.getActor()->getShapes(&shape, 1);
    return shape;
  }
};

CharacterHitReport gHitReport;
CharacterPairFilter gPairFilter;

// Without a clock this is 0, which MoveBy treats as having no earlier move to measure from.
double FixedTimeNow() {
  const FrameClock* clock = GetFrameClock();
  return clock != nullptr ? clock->current.time : 0.0;
}
float DeltaNow() {
  const FrameClock* clock = GetFrameClock();
  return clock != nullptr ? clock->current.delta : 0.0f;
}

// Just the vertical part of the scene's gravity acts on characters; sideways gravity does not move
// them.
float Gravity() {
  const Physics3DSystem* system = GetPhysics3DSystem();
  return system != nullptr ? system->GetGravity().y : kDefaultGravityY;
}

// The payload carries the address of the sender's record, so what ApplyRootMotion writes to it is
// visible to the sender.
void HandleRootMotion(Object* receiver, int32_t, const MessagePayload& payload) {
  if (payload.value == 0) return;
  static_cast<CharacterCapsuleComponent*>(static_cast<Component*>(receiver))
      ->ApplyRootMotion(*reinterpret_cast<RootMotionRecord*>(payload.value));
}

}  // namespace

// ---- Query filter -------------------------------------------------------------------------------------

uint32_t CharacterQueryFilter::preFilter(const PxFilterData&, const PxShape* shape, const PxRigidActor*, uint32_t&) {
  // The capsule starts every sweep inside its own shape and would block itself without this.
  if (shape == ownShape) return PxQueryHitType::eNONE;
  // With nothing to compare, the hit blocks: stopping is preferred to passing through.
  if (shape == nullptr || ownShape == nullptr) return PxQueryHitType::eBLOCK;
  const PxFilterData own = ownShape->getQueryFilterData();
  const PxFilterData other = shape->getQueryFilterData();
  const Physics3DSystem* system = GetPhysics3DSystem();
  if (system != nullptr && system->IsLayerCollisionIgnored(static_cast<int32_t>(own.word0 & kLayerByte),
                                                           static_cast<int32_t>(other.word0 & kLayerByte))) {
    return PxQueryHitType::eNONE;
  }
  if (IsShapePairCollisionIgnored(ownShape, shape)) return PxQueryHitType::eNONE;
  const auto* self = static_cast<const CollisionComponent*>(ownShape->userData);
  const auto* hit = static_cast<const CollisionComponent*>(shape->userData);
  const TransformComponent* own_transform = self != nullptr ? self->GetTransform() : nullptr;
  if (hit != nullptr && own_transform != nullptr) {
    // Walks from the hit collider up to the root. Meeting this character's transform means the
    // collider sits on it or below it, such as an item held in a hand bone, and must not stop the
    // character that carries it.
    for (const TransformComponent* t = hit->GetTransform(); t != nullptr; t = t->GetParent()) {
      if (t == own_transform) return PxQueryHitType::eNONE;
    }
  }
  return PxQueryHitType::eBLOCK;
}

// ---- Life ------------------------------------------------------------------------------------------

CharacterCapsuleComponent::CharacterCapsuleComponent(MemoryTag memoryTag, int32_t creationMode)
    : CollisionComponent(memoryTag, creationMode) {
  SetDefaults();
}

CharacterCapsuleComponent::~CharacterCapsuleComponent() { ReleaseController(); }

// Writes fields alone; a live controller is not resized here.
void CharacterCapsuleComponent::SetDefaults() {
  centre_ = Float3{0.0f, 0.0f, 0.0f};
  minMoveDistance = kCharacterDefaultMinMoveDistance;
  contactSkin_ = kCharacterDefaultContactSkin;
  slopeLimit_ = kCharacterDefaultSlopeLimit;
  stepOffset_ = kCharacterDefaultStepOffset;
  height_ = kCharacterDefaultHeight;
  radius_ = kCharacterDefaultRadius;
}

void CharacterCapsuleComponent::ResetToDefaults() {
  CollisionComponent::ResetToDefaults();
  SetDefaults();
}

// Use this instead of controller_, which stays set after its manager is gone and would then
// dangle. The generation recorded at creation tells the two cases apart.
PxCapsuleController* CharacterCapsuleComponent::GetController() const {
  // A released manager took its controllers with it.
  return managerGeneration_ == GetControllerManagerGeneration() ? controller_ : nullptr;
}

void CharacterCapsuleComponent::ReleaseController() {
  if (PxCapsuleController* controller = GetController()) {
    // Trigger pairs end while the shape still exists, because the release below destroys it.
    if (Physics3DSystem* system = GetPhysics3DSystem()) system->EndTriggerPairsOfCollider(this);
    controller->release();
  }
  controller_ = nullptr;
  shape_ = nullptr;
  // The fields are cleared even when the manager has already gone, so neither the component nor
  // the filter keeps a pointer to a dead shape.
  queryFilter_.ownShape = nullptr;
}

void CharacterCapsuleComponent::DestroyShape() { ReleaseController(); }

void CharacterCapsuleComponent::CompleteSetup(int32_t mode) {
  Entity* owner = GetOwner();
  // An inactive Entity gets no controller. For an active one the controller, and with it the
  // shape, is made before the base setup runs.
  if (owner != nullptr && owner->IsEffectivelyActive()) CreateController();
  CollisionComponent::CompleteSetup(mode);
}

void CharacterCapsuleComponent::ComputeControllerSize(float& radius, float& height) const {
  const Float3 s = GetColliderWorldScale(*this);
  const float along = RaiseToMinimumExtent(std::fabs(height_ * s.y));
  const float r = radius_ * std::max(std::fabs(s.x), std::fabs(s.z));
  radius = RaiseToMinimumExtent(r);
  height = RaiseToMinimumExtent(along - 2.0f * r);
}

Float3 CharacterCapsuleComponent::GetWorldCenter() const {
  const TransformComponent* transform = GetTransform();
  return transform != nullptr ? transform->TransformPointToWorld(centre_) : centre_;
}

PxTransform CharacterCapsuleComponent::GetWorldPoseMatrix(const TransformComponent& transform) const {
  // Position alone, with identity rotation: the capsule stays upright however the Entity is
  // turned.
  return PxTransform(ToPxVec3(transform.TransformPointToWorld(centre_)));
}

// Names the settings that explain a failed creation. True means no cause was found, and
// CreateController then reports the failure in general terms.
bool CharacterCapsuleComponent::ValidateSettings(float controllerRadius, float controllerHeight) const {
  const int32_t id = static_cast<int32_t>(GetObjectId());
  bool reported = false;
  if (slopeLimit_ > kCharacterMaxSlopeLimit) {
    ReportFormatted(kReportError, __FILE__, __LINE__, id, "A character's slope limit must not exceed %g degrees (is %g)",
                    static_cast<double>(kCharacterMaxSlopeLimit), static_cast<double>(slopeLimit_));
    reported = true;
  }
  if (slopeLimit_ < 0.0f) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, id, "A character's slope limit below 0 (%g) lets it walk nothing",
                    static_cast<double>(slopeLimit_));
    reported = true;
  }
  // Written as a negated comparison so that a value that is not a number is reported too; the step
  // offset test below does the same.
  if (!(contactSkin_ > 0.0f)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, id, "A character's contact skin must be greater than 0 (is %g)",
                    static_cast<double>(contactSkin_));
    reported = true;
  }
  if (!(stepOffset_ > 0.0f)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, id, "A character's step offset must be greater than 0 (is %g)",
                    static_cast<double>(stepOffset_));
    reported = true;
  }
  // The limit is the whole capsule: radius 0.5 and kit height 1 allow a step of up to 2.
  if (stepOffset_ > 2.0f * controllerRadius + controllerHeight) {
    ReportFormatted(kReportError, __FILE__, __LINE__, id,
                    "A character's step offset (%g) must not exceed its height including the radii (%g)",
                    static_cast<double>(stepOffset_), static_cast<double>(2.0f * controllerRadius + controllerHeight));
    return false;
  }
  return !reported;
}

// Also serves to rebuild a live controller after a setting changed, as SetSlopeLimit does. The
// position is taken from the transform, so the new capsule stands where the Entity is.
void CharacterCapsuleComponent::CreateController() {
  PxCapsuleControllerDesc description;
  // The kit wants the limit as a cosine: 60 degrees becomes 0.5 and 45 becomes about 0.707. Beyond
  // 90 degrees the cosine turns negative and is held at 0.
  const float slopeCosine = static_cast<float>(std::cos(slopeLimit_ * 2.0 * kPi / 360.0));
  description.slopeLimit = slopeCosine > 0.0f ? slopeCosine : 0.0f;
  description.contactOffset = contactSkin_;
  description.stepOffset = stepOffset_;
  // CharacterHitReport finds its way back from a controller to this component through this
  // pointer.
  description.userData = this;
  ComputeControllerSize(description.radius, description.height);
  const Float3 centre = GetWorldCenter();
  description.position = PxExtendedVec3{centre.x, centre.y, centre.z};
  description.material = GetPhysicsDefaultMaterial();
  description.climbingMode = PxCapsuleClimbingMode::eCONSTRAINED;
  description.reportCallback = &gHitReport;
  description.keepOffSteepSurfaces = true;

  // The old controller goes before the checks, so settings that fail leave the character without
  // one instead of with an outdated one.
  ReleaseController();
  // The size tests are negated so that values that are not numbers fail them as well.
  if (!description.isValid() || !(description.radius > 0.0f) || !(description.height > 0.0f) ||
      !(stepOffset_ <= 2.0f * description.radius + description.height)) {
    if (ValidateSettings(description.radius, description.height)) {
      ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                      "The character controller of '%s' could not be created", GetName());
    }
    return;
  }
  PxControllerManager* manager = GetControllerManager();
  if (manager == nullptr) return;
  controller_ = manager->createController(description);
  if (controller_ == nullptr) return;
  // Must be recorded with the pointer, or GetController would take the new controller for one of
  // an older manager and return null.
  managerGeneration_ = GetControllerManagerGeneration();
  // The switch belongs to the manager, not to this controller, so the latest character to set it
  // decides for the others too.
  manager->setOverlapRecoveryModule(overlapRecovery_);
  PxShape* shape = nullptr;
  controller_->getActor()->getShapes(&shape, 1);
  shape_ = shape;
  if (shape_ == nullptr) return;
  // Filters and hit reports read the collider from the shape's user data, so it has to be set
  // before the first move.
  shape_->userData = this;
  UpdateFilterLayer();
  ApplyCollisionsOffBit();
  queryFilter_.ownShape = shape_;
}

// The bit goes into both the simulation and the query data, so that contacts and scene queries
// agree; the other bits keep their values.
void CharacterCapsuleComponent::ApplyCollisionsOffBit() {
  if (shape_ == nullptr) return;
  PxFilterData simulation = shape_->getSimulationFilterData();
  PxFilterData query = shape_->getQueryFilterData();
  if (collisionEnabled_) {
    simulation.word2 &= ~kCollisionsOffBit;
    query.word2 &= ~kCollisionsOffBit;
  } else {
    simulation.word2 |= kCollisionsOffBit;
    query.word2 |= kCollisionsOffBit;
  }
  shape_->setSimulationFilterData(simulation);
  shape_->setQueryFilterData(query);
}

// ---- Moving ------------------------------------------------------------------------------------------

uint32_t CharacterCapsuleComponent::MoveBy(const Float3& displacement) {
  PxCapsuleController* controller = GetController();
  if (controller == nullptr) return 0;
  const PxExtendedVec3 old = controller->getPosition();
  // The kit caches the geometry around a controller between moves; dropping it makes this move see
  // colliders that have changed since.
  controller->invalidateCache();
  const PxFilterData filterData = shape_ != nullptr ? shape_->getQueryFilterData() : PxFilterData();
  PxControllerFilters filters(&filterData, &queryFilter_, &gPairFilter);
  // The prefilter flag is what makes the kit call queryFilter_; without it the layer, pair and
  // hierarchy rules would not apply.
  filters.filterFlags = PxQueryFlag::eSTATIC | PxQueryFlag::eDYNAMIC | PxQueryFlag::ePREFILTER;
  const double now = FixedTimeNow();
  // The first move has no earlier time to compare with and passes 0.
  const float elapsed = lastMoveTime_ > 0.0 ? static_cast<float>(now - lastMoveTime_) : 0.0f;
  lastMoveTime_ = now;
  const uint32_t flags = controller->move(ToPxVec3(displacement), minMoveDistance, elapsed, filters, nullptr);

  {
    DestroyRestriction restriction(kDestroyRestrictionEntities);
    DynamicArray<CharacterHitRecord> records;
    records.tag = kMemoryTagPhysics;
    // Takes the batch out of the shared report before sending. A handler may move a character, and
    // that nested move then fills an empty list instead of changing the one being walked here.
    std::swap(records.data, gHitReport.records.data);
    std::swap(records.size, gHitReport.records.size);
    std::swap(records.capacity, gHitReport.records.capacity);
    const GlobalObjectId id = GetObjectId();
    for (CharacterHitRecord& record : records) {
      // The payload is the native record; a script runtime wraps it for the scripts.
      ::SendMessageToEntity(GetOwner(), CharacterHitMessage,
                          MessagePayload{GetBuiltinValueType(kValueTypeCharacterHit), reinterpret_cast<intptr_t>(&record), 0});
      // A handler may have destroyed this component or released its controller. The id was copied
      // beforehand, so the lookup needs no member; on a miss the rest of the update is skipped.
      if (FindRegisteredObjectById(id) == nullptr || GetController() == nullptr) {
        records.FreeStorage();
        return flags;
      }
    }
    records.FreeStorage();
  }
  collisionFlags_ = flags;
  // Landing ends the fall, otherwise gravity would keep adding up while the character stands. An
  // upward speed is kept, so a jump that still touches the ground is not cut off.
  if ((flags & PxControllerCollisionFlag::eCOLLISION_DOWN) != 0 && verticalSpeed_ < 0.0f) verticalSpeed_ = 0.0f;
  const PxExtendedVec3 now_position = controller->getPosition();
  const FrameClock* clock = GetFrameClock();
  const float inverse = clock != nullptr ? ReciprocalOfDelta(clock->current.delta) : 0.0f;
  // Measured from the distance actually covered, not the one asked for: a character pushing
  // straight into a wall gets a velocity near zero.
  velocity_ = Float3{static_cast<float>(now_position.x - old.x) * inverse,
                     static_cast<float>(now_position.y - old.y) * inverse,
                     static_cast<float>(now_position.z - old.z) * inverse};
  WriteBackPosition();
  return flags;
}

void CharacterCapsuleComponent::WriteBackPosition() {
  PxCapsuleController* controller = GetController();
  TransformComponent* transform = GetTransform();
  if (controller == nullptr || transform == nullptr) return;
  const PxExtendedVec3 p = controller->getPosition();
  // The class's transform messages are off during this write. Otherwise the character's own move
  // would come back through OnTransformChanged, which places the controller again and clears the
  // vertical speed.
  SetClassTransformMessages(kClassIdCharacterCapsuleComponent, false);
  // The controller stands at the capsule's centre, so the local offset has to be taken off again
  // to get the Entity's position, the reverse of GetWorldCenter.
  transform->SetWorldPositionFromOffset(
      Float3{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)}, centre_);
  SetClassTransformMessages(kClassIdCharacterCapsuleComponent, true);
}

bool CharacterCapsuleComponent::MoveWithGravity(const Float3& speed) {
  const float dt = DeltaNow();
  // The speed is updated before it is used: from rest, with gravity -10 and a delta of 0.02, it
  // becomes -0.2 and the first fall is 0.004.
  verticalSpeed_ += Gravity() * dt;
  // In the air the last grounded speed carries on, so the character cannot steer while it falls or
  // jumps. The given vertical speed is ignored.
  if (IsGrounded()) heldHorizontalSpeed_ = Float3{speed.x, 0.0f, speed.z};
  MoveBy(Float3{heldHorizontalSpeed_.x * dt, verticalSpeed_ * dt, heldHorizontalSpeed_.z * dt});
  return IsGrounded();
}

void CharacterCapsuleComponent::ApplyRootMotion(RootMotionRecord& record) {
  // A disabled character leaves the record unhandled, so the sender can tell that the motion was
  // not taken.
  if (!IsEnabled()) return;
  const float dt = DeltaNow();
  verticalSpeed_ += Gravity() * dt;
  // A weight that is not a number counts as 0, which leaves the vertical motion to the record.
  const float w = std::isfinite(record.gravityWeight) ? std::clamp(record.gravityWeight, 0.0f, 1.0f) : 0.0f;
  // Blends the fall with the recorded height. With weight 0.25, a fall of -0.04 and a recorded
  // rise of 0.1, the vertical move is -0.01 + 0.075 = 0.065. The horizontal part is taken as it
  // is.
  MoveBy(Float3{record.deltaPosition.x, verticalSpeed_ * dt * w + (1.0f - w) * record.deltaPosition.y,
                record.deltaPosition.z});
  // The turn goes straight to the transform, because the upright capsule has no rotation to
  // update.
  if (TransformComponent* transform = GetTransform()) transform->SetWorldRotation(record.deltaRotation);
  record.handled = 1;
}

// ---- Changes -----------------------------------------------------------------------------------------

void CharacterCapsuleComponent::UpdateScaledGeometry() {
  // Without a controller there is nothing to resize; the changed settings are picked up when one
  // is created.
  PxCapsuleController* controller = GetController();
  if (controller == nullptr) return;
  float radius = 0.0f;
  float height = 0.0f;
  ComputeControllerSize(radius, height);
  controller->setRadius(radius);
  controller->setHeight(height);
}

void CharacterCapsuleComponent::OnTransformChanged(uint32_t flags) {
  PxCapsuleController* controller = GetController();
  if (controller == nullptr) return;
  if ((flags & kTransformChangedScale) != 0) UpdateScaledGeometry();
  if ((flags & kTransformChangedPosition) != 0) {
    const Float3 centre = GetWorldCenter();
    // A position set from outside is a teleport: the capsule is placed without a sweep, so it
    // produces no hits, and the fall starts again from zero speed.
    controller->setPosition(PxExtendedVec3{centre.x, centre.y, centre.z});
    verticalSpeed_ = 0.0f;
  }
}

void CharacterCapsuleComponent::GetWorldBounds(Float3& centre, Float3& extents) const {
  if (GetController() == nullptr) {
    CollisionComponent::GetWorldBounds(centre, extents);
    return;
  }
  float r = 0.0f;
  float h = 0.0f;
  ComputeControllerSize(r, h);
  centre = GetWorldCenter();
  // Half the distance between the cap centres plus one cap: radius 0.5 and height 1 give a
  // vertical extent of 1. The capsule is upright, so the box needs no rotation.
  extents = Float3{r, h * 0.5f + r, r};
}

void CharacterCapsuleComponent::SetTriggerFlag(bool trigger) {
  if (trigger) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "A character controller cannot be a trigger");
  }
  // The flag stays false whatever was asked for, as it does after reading a stored character.
  trigger_ = false;
}

void CharacterCapsuleComponent::SetRadius(float radius) {
  radius_ = radius;
  UpdateScaledGeometry();
}

void CharacterCapsuleComponent::SetHeight(float height) {
  height_ = height;
  UpdateScaledGeometry();
}

// Shifts the capsule relative to the Entity; the transform itself does not move.
void CharacterCapsuleComponent::SetCenter(const Float3& centre) {
  centre_ = centre;
  if (PxCapsuleController* controller = GetController()) {
    const Float3 world = GetWorldCenter();
    controller->setPosition(PxExtendedVec3{world.x, world.y, world.z});
  }
}

void CharacterCapsuleComponent::SetSlopeLimit(float degrees) {
  slopeLimit_ = degrees;
  // The new limit reaches the kit by building the controller again, which also runs the checks on
  // the other settings.
  if (GetController() != nullptr) CreateController();
}

void CharacterCapsuleComponent::SetStepOffset(float offset) {
  const int32_t id = static_cast<int32_t>(GetObjectId());
  // The negated test also catches a value that is not a number and turns it into 0. The upper
  // limit is the unscaled height: with height_ 2, an offset of 3 becomes 2.
  if (!(offset >= 0.0f)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, id, "A character's step offset must not be negative (was %g)",
                    static_cast<double>(offset));
    offset = 0.0f;
  } else if (offset > height_) {
    ReportFormatted(kReportError, __FILE__, __LINE__, id,
                    "A character's step offset (%g) must not exceed its height (%g)", static_cast<double>(offset),
                    static_cast<double>(height_));
    offset = height_;
  }
  stepOffset_ = offset;
  if (PxCapsuleController* controller = GetController()) controller->setStepOffset(offset);
}

void CharacterCapsuleComponent::SetContactSkin(float skin) {
  if (!(skin >= 0.0f)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "A character's contact skin must not be negative (was %g)", static_cast<double>(skin));
    skin = 0.0f;
  }
  contactSkin_ = skin;
  if (PxCapsuleController* controller = GetController()) controller->setContactOffset(skin);
}

void CharacterCapsuleComponent::SetCollisionEnabled(bool enabled) {
  collisionEnabled_ = enabled;
  // Without a controller just the flag changes, and CreateController applies it to the new shape.
  if (GetController() != nullptr) ApplyCollisionsOffBit();
}

void CharacterCapsuleComponent::SetOverlapRecovery(bool on) {
  overlapRecovery_ = on;
  if (PxControllerManager* manager = GetControllerManager()) manager->setOverlapRecoveryModule(on);
}

void CharacterCapsuleComponent::FitToRenderer() {
  AABB bounds{};
  Entity* owner = GetOwner();
  if (owner != nullptr && GetRendererLocalBounds(owner, &bounds)) {
    // Both sizes are measured from the local origin to the far positive side of the bounds, and
    // centre_ is left alone. A centre at height 0.2 with extent 1 gives a height of 2.4.
    radius_ = std::max(bounds.center.x + bounds.extent.x, bounds.center.z + bounds.extent.z);
    height_ = 2.0f * (bounds.center.y + bounds.extent.y);
  } else {
    radius_ = kDefaultColliderRadius;
    height_ = kCharacterDefaultHeight;
  }
  UpdateScaledGeometry();
}

// ---- Stored form -------------------------------------------------------------------------------------

template <class Archive>
void CharacterCapsuleComponent::Transfer(Archive& archive) {
  CollisionComponent::Transfer(archive);
  // Kept so that a store that ends early can be undone as a whole, without mixing old and new
  // settings.
  const float kept[6] = {height_, radius_, slopeLimit_, stepOffset_, contactSkin_, minMoveDistance};
  const Float3 keptCentre = centre_;
  // The names belong to the stored form and can differ from the members, as skinWidth does, so
  // renaming a member must not change its string.
  archive.Transfer(height_, "height");
  archive.Transfer(radius_, "radius");
  archive.Transfer(slopeLimit_, "slopeLimit");
  archive.Transfer(stepOffset_, "stepOffset");
  archive.Transfer(contactSkin_, "skinWidth");
  archive.Transfer(minMoveDistance, "minMoveDistance");
  TransferFloatWords(&centre_.x, 3, "center", kTypeNameFloat3, archive);
  // Corrections run when reading alone; writing leaves the component as it is.
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    trigger_ = false;
    if (StoreCutShort(archive)) {
      height_ = kept[0], radius_ = kept[1], slopeLimit_ = kept[2], stepOffset_ = kept[3], contactSkin_ = kept[4];
      minMoveDistance = kept[5];
      centre_ = keptCentre;
      ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                      "A stored character controller was cut short; it keeps its settings");
      return;
    }
    if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
      // Named-field data of stored version 1 or below has its slope limit lowered to the default
      // when it lies above it.
      if (archive.IsStoredVersionAtMost(1) && slopeLimit_ > kCharacterDefaultSlopeLimit) {
        slopeLimit_ = kCharacterDefaultSlopeLimit;
      }
    }
    // Sizes that are not numbers or are negative take their defaults or zero; the step offset
    // stays within the height and the skin above zero.
    height_ = StoredInRange(height_, kCharacterDefaultHeight, 0.0f, kSettingCeiling);
    radius_ = StoredInRange(radius_, kCharacterDefaultRadius, 0.0f, kSettingCeiling);
    slopeLimit_ = StoredInRange(slopeLimit_, kCharacterDefaultSlopeLimit, 0.0f, kCharacterMaxSlopeLimit);
    stepOffset_ = StoredInRange(stepOffset_, std::min(kCharacterDefaultStepOffset, height_), 0.0f, height_);
    contactSkin_ = StoredInRange(contactSkin_, kCharacterDefaultContactSkin, kMinCollisionExtent, kSettingCeiling);
    minMoveDistance = StoredInRange(minMoveDistance, kCharacterDefaultMinMoveDistance, 0.0f, kSettingCeiling);
    centre_ = StoredFinite(centre_);
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(CharacterCapsuleComponent, "CharacterCapsuleComponent")
ENGINE_INSTANTIATE_TRANSFERS(CharacterCapsuleComponent);

void CharacterCapsuleComponent::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  // Calling this again does nothing once the class is known, and a finalized registry takes no
  // more types.
  if (registry == nullptr || registry->IsFinalized() ||
      registry->FindTypeById(kClassIdCharacterCapsuleComponent) != nullptr) {
    return;
  }
  // The base class goes first, since this registration names its type information as the parent.
  CollisionComponent::RegisterClass();
  TypeRegistration registration =
      MakeTypeRegistration<CharacterCapsuleComponent>(kClassIdCharacterCapsuleComponent, "CharacterCapsuleComponent",
                                                      &CollisionComponent::typeInfo, &typeInfo);
  registration.initializeClass = [] {
    // Routes root motion to the character for this class, with HandleRootMotion unpacking the
    // record.
    GetMessageRegistry().RegisterHandler(&typeInfo, RootMotionMessage, &HandleRootMotion, nullptr);
  };
  RegisterType(registration);
}
