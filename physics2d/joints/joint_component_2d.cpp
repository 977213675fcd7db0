/*
 * Ties a joint component to the engine constraint it stands for and rebuilds that constraint when
 * its settings, its other body or its active state change. Activation and the setters go through
 * RecreateConstraint, which destroys the old constraint and, if the owner is active and the
 * component enabled, calls the kind's CreateConstraint; CreateConstraintFromDefinition fills in
 * the shared fields and hands the definition to the world. A joint with a finite break limit is
 * also kept on the physics module's list of breakable joints. The point pair layer adds an anchor
 * on each body and can measure the second from the first.
 */
#include "physics2d/joints/joint_component_2d.h"

#include <cmath>

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "physics2d/bodies/rigid_body_component_2d.h"
#include "physics2d/engine/engine_math.h"
#include "physics2d/engine/world.h"
#include "physics2d/module/physics2d_module.h"
#include "physics2d/module/physics2d_scene.h"
#include "physics2d/physics2d_constants.h"
#include "serialization/archives/archives.h"
#include "serialization/layouts/named_field_reader.h"
#include "serialization/transfers/value_transfers.h"

TypeInfo JointComponent2D::typeInfo;
TypeInfo PointPairJointComponent2D::typeInfo;

namespace {

constexpr char kJointComponent2DTypeName[] = "JointComponent2D";
constexpr char kPointPairJointComponent2DTypeName[] = "PointPairJointComponent2D";
constexpr char kOtherBodyField[] = "otherBody";
constexpr char kBodiesCollideField[] = "bodiesCollide";
// The key bodiesCollide was stored under before.
constexpr char kFormerBodiesCollideField[] = "collideConnected";
constexpr char kForceToBreakField[] = "forceToBreak";
constexpr char kTorqueToBreakField[] = "torqueToBreak";
constexpr char kAutoOtherBodyPointField[] = "autoOtherBodyPoint";
constexpr char kOtherBodyPointField[] = "otherBodyPoint";

float ClampBreakValue(float value) {
  // Written as a negated test so that NaN ends up at 0 together with negative values. Anything
  // above kNoLimit becomes exactly kNoLimit, which UpdateBreakListMembership relies on when it
  // compares for equality.
  if (!(value >= 0.0f)) return 0.0f;
  return value > kNoLimit ? kNoLimit : value;
}

bool IsFinitePoint(const Float2& point) { return std::isfinite(point.x) && std::isfinite(point.y); }

// Puts a static body to rest; any other body is woken.
void WakeEngineBody(Body2DCore* body) {
  if (body == nullptr) return;
  if (body->bodyType == kBodyStatic) {
    body->PutToRest();
  } else {
    body->Wake();
  }
}

// Null when the entity is null, has no rigid body, or the type's subtreeCount is 0, in which case
// no search is made.
RigidBodyComponent2D* RigidBodyOfEntity(Entity* entity) {
  if (entity == nullptr || RigidBodyComponent2D::typeInfo.subtreeCount == 0) return nullptr;
  return static_cast<RigidBodyComponent2D*>(FindComponentOfType(entity, &RigidBodyComponent2D::typeInfo));
}

bool IsLiveEntity(Entity* entity) { return entity != nullptr && entity->IsEffectivelyActive(); }

}  // namespace

bool IsJointComponent2D(const Object* object) {
  return object != nullptr && JointComponent2D::typeInfo.subtreeCount != 0 && IsA(object, &JointComponent2D::typeInfo);
}

// Without an entity or a transform the scale counts as 1, so callers can multiply by it in every
// case. The z scale plays no part in 2D.
Float2 WorldScaleOf2D(const Entity* entity) {
  TransformComponent* transform = entity != nullptr ? GetTransformOfEntity(const_cast<Entity*>(entity)) : nullptr;
  if (transform == nullptr) return kUnitScale2D;
  const Float3 scale = transform->GetApproximateWorldScale();
  return Float2{scale.x, scale.y};
}

// Construction and the object model's operations.

JointComponent2D::JointComponent2D(MemoryTag memoryTag, int32_t creationMode)
    : EnableableComponent(memoryTag, creationMode),
      forceToBreak(kNoLimit),
      torqueToBreak(kNoLimit),
      breakListLink(static_cast<BreakableJoint2D*>(this)) {}

// The link is a member of this object, so it has to be off the list before the object's memory
// goes. With the module already gone it takes itself out.
JointComponent2D::~JointComponent2D() {
  // Deactivation has destroyed the constraint already; only the list membership is left.
  if (breakListLink.IsLinked()) {
    if (Physics2DModule* module = GetPhysics2DModule()) {
      module->RemoveBreakableJoint(breakListLink);
    } else {
      breakListLink.Unlink();
    }
  }
}

void JointComponent2D::ResetToDefaults() {
  EnableableComponent::ResetToDefaults();
  Reset();
}

void JointComponent2D::Reset() {
  builtOtherBody = 0;
  otherBody = 0;
  bodiesCollide = 0;
  forceToBreak = torqueToBreak = kNoLimit;
}

void JointComponent2D::CheckConsistency() {
  EnableableComponent::CheckConsistency();
  ValidateSettings();
}

void JointComponent2D::ValidateSettings() {
  // Values from stored data do not pass through the setters, so they are clamped here to the same
  // range.
  forceToBreak = ClampBreakValue(forceToBreak);
  torqueToBreak = ClampBreakValue(torqueToBreak);
}

bool JointComponent2D::IsLiveForConstraint() {
  Entity* owner = GetOwner();
  return owner != nullptr && owner->IsEffectivelyActive() && GetEnabled();
}

// Brings the constraint in line with the fields after the object has been set up. With mode 0 or
// bit 0x4 it is built afresh, even if UpdateActiveState has just made one.
void JointComponent2D::CompleteSetup(int32_t mode) {
  UpdateActiveState(mode);
  if (mode == 0 || (mode & 0x4) != 0) {
    // Cleared before the rebuild, so that automatic points are measured again rather than read
    // from the stored value.
    skipAutoConfigure = 0;
    DestroyConstraint(otherBody != builtOtherBody);
    if (IsLiveForConstraint()) CreateConstraint();
  }
  // Follows the rebuild, because the comparison above needs the reference the previous constraint
  // was made with.
  builtOtherBody = otherBody;
  if (mode == 0) {
    // On this path the bodies are woken together with their colliders, whether or not a constraint
    // could be made.
    if (RigidBodyComponent2D* own = RigidBodyOfEntity(GetOwner())) own->WakeWithColliders();
    if (RigidBodyComponent2D* other = ResolveOtherRigidBody()) other->WakeWithColliders();
  }
  if ((mode & 0x10) != 0) ReapplySettings();
}

void JointComponent2D::CleanupBeforeDestroy() {
  // Goes first, while the component is still whole; the base class's cleanup comes after.
  DestroyConstraint(false);
  EnableableComponent::CleanupBeforeDestroy();
}

// Recreating rather than just creating removes a constraint that is already there, so the
// component never holds two.
void JointComponent2D::BecameActive() { RecreateConstraint(false); }

void JointComponent2D::BecameInactive() { DestroyConstraint(false); }

void JointComponent2D::Deactivate(int32_t mode) {
  skipAutoConfigure = 0;
  // Done before the state change. If that leads to BecameInactive, its own call finds no
  // constraint and returns.
  DestroyConstraint(mode == 1 || mode == 2);
  DeactivateIfActive(mode);
}

// Setters.

void JointComponent2D::SetOtherBody(GlobalObjectId reference) {
  if (!UsesOtherBody()) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "A %s has no other body to set", GetObjectClassName(this));
    return;
  }
  // Both fields take the new reference, so the next CompleteSetup does not see it as a change.
  builtOtherBody = otherBody = reference;
  RecreateConstraint(true);
}

void JointComponent2D::SetBodiesCollide(bool collide) {
  if (!UsesOtherBody()) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "A %s always collides with the static body it is tied to", GetObjectClassName(this));
    return;
  }
  bodiesCollide = collide ? 1 : 0;
  // The world reads this setting when a constraint is created, so a new value takes effect through
  // a new constraint.
  RecreateConstraint(false);
}

// The limit is not part of the constraint's definition. Nothing is rebuilt; only the membership of
// the break list may change. A value of -3 is stored as 0, which is a limit and so puts the joint
// on the list.
void JointComponent2D::SetForceToBreak(float value) {
  forceToBreak = ClampBreakValue(value);
  UpdateBreakListMembership();
}

void JointComponent2D::SetTorqueToBreak(float value) {
  torqueToBreak = ClampBreakValue(value);
  UpdateBreakListMembership();
}

void JointComponent2D::UpdateBreakListMembership() {
  Physics2DModule* module = GetPhysics2DModule();
  // One finite limit is enough to be listed: force 50 with torque kNoLimit is breakable. This runs
  // after each creation and limit change, so both module calls must accept a link that is already
  // in the wanted state.
  const bool unbreakable = forceToBreak == kNoLimit && torqueToBreak == kNoLimit;
  if (module == nullptr) {
    // With no module there is no list to join, but a leftover link can still be undone.
    if (unbreakable) breakListLink.Unlink();
    return;
  }
  if (unbreakable) {
    module->RemoveBreakableJoint(breakListLink);
  } else {
    module->AddBreakableJoint(breakListLink);
  }
}

// Queries.

Float2 JointComponent2D::GetConstraintForce(float dt) {
  // The engine works with the inverse step, so a dt of 0.02 passes 50. The lower bound on dt keeps
  // the division from blowing up, and without a constraint the reaction is zero.
  if (constraint == nullptr || dt < kMinimumStepForReaction) return kDefaultFloat2;
  return constraint->ReactionForce(1.0f / dt);
}

float JointComponent2D::GetConstraintTorque(float dt) {
  if (constraint == nullptr || dt < kMinimumStepForReaction) return 0.0f;
  return constraint->ReactionTorque(1.0f / dt);
}

Body2DCore* JointComponent2D::GetOwnEngineBody() {
  RigidBodyComponent2D* own = RigidBodyOfEntity(GetOwner());
  if (own == nullptr) return nullptr;
  // The engine body may not exist yet when the joint is set up first, so it is asked for before it
  // is read.
  own->EnsureEngineBody();
  return own->GetEngineBody();
}

RigidBodyComponent2D* JointComponent2D::ResolveOtherRigidBody() const {
  // Null covers no reference, one that no longer resolves and one that names an object of another
  // type. Callers treat them alike, as a joint without another body.
  if (otherBody == 0 || RigidBodyComponent2D::typeInfo.subtreeCount == 0) return nullptr;
  Object* object = ResolveObjectReference(&otherBody);
  return object != nullptr && IsA(object, &RigidBodyComponent2D::typeInfo) ? static_cast<RigidBodyComponent2D*>(object)
                                                                            : nullptr;
}

Body2DCore* JointComponent2D::GetOtherEngineBody() {
  if (RigidBodyComponent2D* other = ResolveOtherRigidBody()) {
    other->EnsureEngineBody();
    if (other->GetEngineBody() != nullptr) return other->GetEngineBody();
  }
  // Reached both when no other body is named and when the named one has no engine body: the joint
  // is then tied to the scene's ground.
  return GetSceneGroundBody2D();
}

// Creation and destruction.

bool JointComponent2D::CanCreateConstraint() const {
  if (!IsLiveEntity(GetOwner())) return false;
  // A named body must belong to an active entity. With none named, the ground takes its place and
  // only the owner counts.
  if (RigidBodyComponent2D* other = ResolveOtherRigidBody()) return IsLiveEntity(other->GetOwner());
  return true;
}

void JointComponent2D::RecreateConstraint(bool otherBodyChanged) {
  DestroyConstraint(otherBodyChanged);
  if (IsLiveForConstraint()) CreateConstraint();
}

// The kind fills in its own part of the definition beforehand; this adds the bodies, the owner and
// the collision setting, then makes the constraint. The old one must be destroyed first, since the
// constraint pointer is overwritten here.
void JointComponent2D::CreateConstraintFromDefinition(ConstraintDef2D& definition) {
  if (!IsLiveEntity(GetOwner())) return;
  Body2DCore* own = GetOwnEngineBody();
  Body2DCore* other = GetOtherEngineBody();
  // An Entity whose required rigid body is missing after all (damaged stored data) gets nothing.
  if (own == nullptr || other == nullptr) return;
  if (own == other) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "The joint on '%s' names its own rigid body as the other body; it joins nothing",
                    GetOwner()->GetName());
    return;
  }
  // The order matters because points and axes in a definition belong to the first or second body;
  // the kind decides which side is its own.
  const bool otherFirst = OtherBodyIsFirst();
  definition.firstBody = otherFirst ? other : own;
  definition.secondBody = otherFirst ? own : other;
  definition.owner = static_cast<JointComponent2D*>(this);
  definition.bodiesCollide = bodiesCollide;
  PhysicsWorld2D* world = GetSceneWorld2D();
  // The world refuses while it steps: the joint is then left without a constraint.
  constraint = world != nullptr ? world->CreateConstraint(definition) : nullptr;
  WakeEngineBody(own);
  WakeEngineBody(other);
  UpdateBreakListMembership();
  // While set, ComputeLocalPoints uses the stored second point instead of measuring it.
  // DestroyConstraint clears it whenever it has a constraint to take down.
  skipAutoConfigure = GetGlobalModeFlag() ? 1 : 0;
}

void JointComponent2D::DestroyConstraint(bool) {
  // A repeated call does nothing and leaves skipAutoConfigure as it was.
  if (constraint == nullptr) return;
  skipAutoConfigure = 0;
  PhysicsWorld2D* world = GetSceneWorld2D();
  if (world != nullptr) {
    world->DestroyConstraint(constraint);
    constraint = nullptr;
    if (!GetGlobalModeFlag()) world->contacts.DiscardMoves();
  } else {
    // With no world to take it out of, only the pointer is dropped.
    constraint = nullptr;
  }
}

// The stored form.

template <class Archive>
void JointComponent2D::Transfer(Archive& archive) {
  EnableableComponent::Transfer(archive);
  // Kinds without another body still pass both fields through, marked kFieldCarried, so the
  // sequence of fields is the same for every kind.
  const FieldMetaFlags otherFlags = UsesOtherBody() ? 0 : kFieldCarried;
  archive.Transfer(bodiesCollide, kBodiesCollideField, kFieldBool | otherFlags);
  // The flag before it is a single byte; the padding brings the reference that follows back to its
  // alignment.
  archive.Align();
  archive.TransferReference(otherBody, kOtherBodyField, otherFlags, "Ref<RigidBodyComponent2D>");
  archive.Transfer(forceToBreak, kForceToBreakField, kFieldCarried);
  archive.Transfer(torqueToBreak, kTorqueToBreakField, kFieldCarried);
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(JointComponent2D, kJointComponent2DTypeName)
ENGINE_INSTANTIATE_TRANSFERS(JointComponent2D);

void JointComponent2D::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  // Registers at most once, so any subclass can call this first without caring whether another one
  // already has.
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdJointComponent2D) != nullptr) {
    return;
  }
  TypeRegistration registration = MakeTypeRegistration<JointComponent2D>(
      kClassIdJointComponent2D, kJointComponent2DTypeName, &EnableableComponent::typeInfo, &typeInfo, true);
  // Every kind is registered by now: data that used the older key still loads.
  registration.initializeClass = [] {
    RegisterFieldRenameForSubclasses(kJointComponent2DTypeName, kFormerBodiesCollideField, kBodiesCollideField);
  };
  RegisterType(registration);
}

// The point pair layer.

void PointPairJointComponent2D::Reset() {
  JointComponent2D::Reset();
  bodyPoint = otherBodyPoint = kDefaultFloat2;
  autoOtherBodyPoint = 1;
}

void PointPairJointComponent2D::ValidateSettings() {
  // The base class clamps the break limits; the points are checked separately, and one with a NaN
  // or infinite coordinate is replaced as a whole.
  JointComponent2D::ValidateSettings();
  if (!IsFinitePoint(bodyPoint)) bodyPoint = kDefaultFloat2;
  if (!IsFinitePoint(otherBodyPoint)) otherBodyPoint = kDefaultFloat2;
}

void PointPairJointComponent2D::SetBodyPoint(const Float2& point) {
  bodyPoint = point;
  // Without a constraint the value is just stored and used at the next creation.
  if (constraint != nullptr) RecreateConstraint(false);
}

void PointPairJointComponent2D::SetOtherBodyPoint(const Float2& point) {
  // While autoOtherBodyPoint is set, this value lasts only until ComputeLocalPoints measures again
  // and writes over it.
  otherBodyPoint = point;
  if (constraint != nullptr) RecreateConstraint(false);
}

void PointPairJointComponent2D::SetAutoOtherBodyPoint(bool automatic) {
  autoOtherBodyPoint = automatic ? 1 : 0;
  if (constraint != nullptr) RecreateConstraint(false);
}

// Turns the stored points into the bodies' local frames. Stored points are unscaled: bodyPoint (1,
// 2) under a world scale of (2, 3) gives pointA (2, 6). In automatic mode it also writes the
// measured result back to otherBodyPoint.
void PointPairJointComponent2D::ComputeLocalPoints(Float2& pointA, Float2& pointB) {
  const Float2 scaleOwn = WorldScaleOf2D(GetOwner());
  pointA = Float2{bodyPoint.x * scaleOwn.x, bodyPoint.y * scaleOwn.y};
  RigidBodyComponent2D* other = ResolveOtherRigidBody();
  const Float2 scaleOther = other != nullptr ? WorldScaleOf2D(other->GetOwner()) : kUnitScale2D;
  if (autoOtherBodyPoint == 0 || skipAutoConfigure != 0) {
    pointB = Float2{otherBodyPoint.x * scaleOther.x, otherBodyPoint.y * scaleOther.y};
    return;
  }
  Body2DCore* own = GetOwnEngineBody();
  // Measuring makes both points meet in the current pose. With the own body at (5, 0), unrotated,
  // pointA (2, 6) lies at (7, 6) in the world; for another body at (3, 0) that is the local point
  // (4, 6).
  const Float2 world = own != nullptr ? own->transform.Apply(pointA) : pointA;
  Body2DCore* otherBody2D = other != nullptr ? GetOtherEngineBody() : nullptr;
  if (otherBody2D == nullptr) {
    // Without another rigid body the point is kept in world coordinates, and no scale applies.
    otherBodyPoint = world;
    pointB = world;
    return;
  }
  const Float2 local = otherBody2D->transform.ApplyInverse(world);
  pointB = local;
  // A flat or broken scale has no inverse: the stored point stays as it was rather than becoming
  // infinite.
  const bool invertible = scaleOther.x != 0.0f && scaleOther.y != 0.0f && std::isfinite(scaleOther.x) &&
                          std::isfinite(scaleOther.y);
  if (invertible) {
    // Takes the other body's scale out again, so that a later read gives the same point: local (4,
    // 6) under scale (2, 2) is stored as (2, 3), and 2 * 2 and 3 * 2 lead back to it.
    const Float2 stored{local.x / scaleOther.x, local.y / scaleOther.y};
    // A very small scale passes the test above but can still overflow the division, hence the
    // second check.
    if (IsFinitePoint(stored)) otherBodyPoint = stored;
  }
}

// Distance in world space between two points given in the bodies' local frames, with scale already
// applied as ComputeLocalPoints does. World points (1, 1) and (4, 5) are 5 apart. A missing body
// leaves its point as it is.
float PointPairJointComponent2D::GetPointDistance(const Float2& pointA, const Float2& pointB) {
  Body2DCore* own = GetOwnEngineBody();
  Body2DCore* other = GetOtherEngineBody();
  const Float2 worldA = own != nullptr ? own->transform.Apply(pointA) : pointA;
  const Float2 worldB = other != nullptr ? other->transform.Apply(pointB) : pointB;
  const Float2 d = worldB - worldA;
  return std::sqrt(d.x * d.x + d.y * d.y);
}

template <class Archive>
void PointPairJointComponent2D::Transfer(Archive& archive) {
  // The base fields come first, so this layer's fields follow them in the stored form.
  JointComponent2D::Transfer(archive);
  archive.Transfer(autoOtherBodyPoint, kAutoOtherBodyPointField, kFieldBool);
  archive.Align();
  TransferValueField(bodyPoint, kJointBodyPointField2D, archive);
  TransferValueField(otherBodyPoint, kOtherBodyPointField, archive);
  // Compiled only for the reader of named fields, the archive that is asked for a stored version
  // here. Data at version 3 or below has automatic measuring switched off, whatever was read
  // above; from version 4 the stored flag stands.
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    // Older data measured nothing at creation.
    if (archive.IsStoredVersionAtMost(3)) autoOtherBodyPoint = 0;
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(PointPairJointComponent2D, kPointPairJointComponent2DTypeName)
ENGINE_INSTANTIATE_TRANSFERS(PointPairJointComponent2D);

void PointPairJointComponent2D::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() ||
      registry->FindTypeById(kClassIdPointPairJointComponent2D) != nullptr) {
    return;
  }
  // The base type has to be registered first, because the registration below names its typeInfo as
  // the parent.
  JointComponent2D::RegisterClass();
  RegisterType(MakeTypeRegistration<PointPairJointComponent2D>(kClassIdPointPairJointComponent2D,
                                                               kPointPairJointComponent2DTypeName,
                                                               &JointComponent2D::typeInfo, &typeInfo, true));
}
