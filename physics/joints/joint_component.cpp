/*
 * Holds what joint kinds share: the settings, the one kit joint the component owns, and the link
 * to two rigid bodies. With an active owner, setup calls the kind's RebuildKitJoint, which creates
 * the kit joint and runs ConfigureKitJoint to bring actors up to date, attach them and compute the
 * local frames if stale. Releasing the kit joint marks the frames stale and wakes both bodies.
 * Setters store first and touch the kit joint only while it is live. The other body is held by id,
 * and none means the world.
 */
#include "physics/joints/joint_component.h"

#include <algorithm>
#include <cmath>

#include "foundation/math/matrix33.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/vector_operations.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "physics/bodies/rigid_body_component.h"
#include "physics/events/physics_events.h"
#include "physics/system/physics_kit.h"
#include "physics/system/physics_math.h"
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_joint.h"
#include "render/geometry/renderers/renderer_bounds.h"

TypeInfo JointComponent::typeInfo;
const char* const LimitBound::kTransferTypeName = "LimitBound";
const char* const LimitSpring::kTransferTypeName = "LimitSpring";
const char* const DriveSettings::kTransferTypeName = "DriveSettings";

float ClampSetting(float value, float low, float high) {
  // Written as a negated >= so that NaN also falls to low instead of getting through.
  if (!(value >= low)) return low;
  return value > high ? high : value;
}

LimitSpring ClampLimitSpring(const LimitSpring& spring) {
  return {ClampSetting(spring.stiffness, 0.0f, kSettingCeiling), ClampSetting(spring.damping, 0.0f, kSettingCeiling)};
}

DriveSettings ClampDrive(const DriveSettings& drive) {
  return {ClampSetting(drive.stiffness, 0.0f, kSettingCeiling), ClampSetting(drive.damping, 0.0f, kSettingCeiling),
          ClampSetting(drive.forceLimit, 0.0f, kSettingCeiling)};
}

LimitBound ClampLimitBound(const LimitBound& bound, float low, float high) {
  LimitBound out;
  // Exactly 0 is kept even when low is above it: with low at 3, 0 stays 0 while 1 becomes 3.
  out.value = bound.value == 0.0f ? 0.0f : ClampSetting(bound.value, low, high);
  out.bounce = ClampSetting(bound.bounce, 0.0f, 1.0f);
  out.contactDistance = ClampSetting(bound.contactDistance, 0.0f, kSettingCeiling);
  return out;
}

float LimitContactDistance(float stored, float range, float bounce) {
  // A stored distance is cut to the range; without one, it is derived from the range. A bouncy
  // limit ignores both, and a range of 0 without bounce ends at kMinLimitContact.
  float distance = stored > 0.0f ? std::min(stored, range) : std::min(range * kAutoContactFraction, kMaxAutoContact);
  if (bounce > 0.0f) return kBouncyLimitContact;
  return distance < kMinLimitContact ? kMinLimitContact : distance;
}

// Columns a, n and a x n turn the frame's x axis, which kit joints twist about, onto the joint
// axis. a and n must be unit length and perpendicular or the matrix is no rotation; PlaceFrame
// orthonormalizes them for that.
Quat FrameRotation(const Float3& a, const Float3& n) {
  const Float3 c = Cross(a, n);
  Matrix33 m;
  const Float3 columns[3] = {a, n, c};
  for (int column = 0; column < 3; ++column) {
    m.Get(0, column) = columns[column].x;
    m.Get(1, column) = columns[column].y;
    m.Get(2, column) = columns[column].z;
  }
  Quat q;
  Matrix3x3ToQuaternion(m, q);
  return q;
}

// RegisterClass installs this as the joint break force query, so it takes a plain Object and
// checks the type before the cast. A joint without a kit joint gives 0.
float JointBreakForceOf(Object* joint) {
  if (joint == nullptr || !IsA(joint, &JointComponent::typeInfo)) return 0.0f;
  Float3 force;
  Float3 torque;
  static_cast<JointComponent*>(joint)->GetCurrentForces(force, torque);
  return force.Magnitude();
}

JointComponent::JointComponent(MemoryTag memoryTag, int32_t creationMode) : Component(memoryTag, creationMode) {}

JointComponent::~JointComponent() {
  if (kitJoint_ != nullptr) kitJoint_->release();
}

void JointComponent::CleanupBeforeDestroy() {
  ReleaseKitJoint();
  Component::CleanupBeforeDestroy();
}

bool JointComponent::IsKitJointBroken() const {
  return kitJoint_ != nullptr && (kitJoint_->getConstraintFlags() & PxConstraintFlag::eBROKEN) != 0;
}

bool JointComponent::IsOwnerActive() const {
  Entity* owner = GetOwner();
  return owner != nullptr && owner->IsEffectivelyActive();
}

RigidBodyComponent* JointComponent::GetOwnBody() const { return FindRigidBody(GetOwner()); }

// Looked up by id on each call, so no pointer to a destroyed body is kept, and the type test
// rejects an id that now belongs to another kind of object. Null stands for the world.
RigidBodyComponent* JointComponent::ResolveOtherBody() const {
  Object* object = otherBody_ != 0 ? FindRegisteredObjectById(otherBody_) : nullptr;
  return object != nullptr && IsA(object, &RigidBodyComponent::typeInfo) ? static_cast<RigidBodyComponent*>(object)
                                                                          : nullptr;
}

PxRigidActor* JointComponent::OwnActor() const {
  RigidBodyComponent* body = GetOwnBody();
  return body != nullptr ? body->GetActor() : nullptr;
}

PxRigidActor* JointComponent::OtherActor() const {
  RigidBodyComponent* body = ResolveOtherBody();
  return body != nullptr ? body->GetActor() : nullptr;
}

PxRigidActor* JointComponent::PrepareOwnActor() {
  RigidBodyComponent* body = GetOwnBody();
  if (body == nullptr) return nullptr;
  // The joint may be set up before its body has an actor, and no kit joint is created without the
  // own actor.
  if (body->GetActor() == nullptr) body->CreateActor(IsOwnerActive());
  return body->GetActor();
}

bool JointComponent::EnsureKitJoint(KitJointFactory create) {
  // A broken kit joint still exists but no longer holds the bodies, so it is replaced rather than
  // reused.
  if (IsKitJointBroken()) ReleaseKitJoint();
  PxPhysics* physics = GetPhysicsSdk();
  if (kitJoint_ == nullptr && physics != nullptr) {
    if (PxRigidActor* own = PrepareOwnActor()) kitJoint_ = create(*physics, own, OtherActor());
  }
  return kitJoint_ != nullptr;
}

void JointComponent::ResetToDefaults() {
  Component::ResetToDefaults();
  float top = 0.0f;
  AABB box;
  if (Entity* owner = GetOwner(); owner != nullptr && GetRendererWorldAABB(owner, &box) &&
                                  (box.extent.x > 0.0f || box.extent.y > 0.0f || box.extent.z > 0.0f)) {
    top = box.center.y + box.extent.y;
  }
  anchor_ = Float3{0.0f, top, 0.0f};
  otherAnchor_ = Float3{0.0f, 0.0f, 0.0f};
  deriveOtherAnchor_ = true;
  axis_ = Float3{1.0f, 0.0f, 0.0f};
}

void JointComponent::CompleteSetup(int32_t mode) {
  Component::CompleteSetup(mode);
  if (IsOwnerActive()) {
    RebuildKitJoint();
  } else {
    ReleaseKitJoint();
  }
}

void JointComponent::Deactivate(int32_t) { ReleaseKitJoint(); }

void JointComponent::ReleaseKitJoint() {
  if (kitJoint_ == nullptr) return;
  kitJoint_->release();
  kitJoint_ = nullptr;
  framesStale_ = true;
  // Sleeping bodies would otherwise stay hanging where the joint held them.
  if (RigidBodyComponent* other = ResolveOtherBody()) RigidBodyComponent::WakeUpActor(other->GetActor());
  if (RigidBodyComponent* own = GetOwnBody()) RigidBodyComponent::WakeUpActor(own->GetActor());
}

void JointComponent::WakeBodies() {
  if (kitJoint_ == nullptr) return;
  PxRigidActor* actors[2] = {nullptr, nullptr};
  kitJoint_->getActors(actors[0], actors[1]);
  for (PxRigidActor* actor : actors) {
    if (actor != nullptr && actor->getConcreteType() == PxConcreteType::eRIGID_DYNAMIC) {
      RigidBodyComponent::WakeUpActor(static_cast<PxRigidDynamic*>(actor));
    }
  }
}

void JointComponent::ApplyBreakThresholds() {
  // kUnbreakable is a stored marker; the kit gets the largest float instead, a threshold that
  // forces do not reach.
  kitJoint_->setBreakForce(breakForce_ == kUnbreakable ? kLargestFloat : breakForce_,
                           breakTorque_ == kUnbreakable ? kLargestFloat : breakTorque_);
}

void JointComponent::ApplySolverPreprocessing() {
  // The kit flag disables, hence the negation. The minimum response threshold applies only with
  // preprocessing off.
  kitJoint_->setConstraintFlag(PxConstraintFlag::eDISABLE_PREPROCESSING, !solverPreprocessing_);
  kitJoint_->getConstraint()->setMinResponseThreshold(solverPreprocessing_ ? 0.0f : kJointMinResponseThreshold);
}

// Order matters: the actors are created, moved to their transforms and attached before
// UpdateFrames writes the poses relative to them. swapActors puts the own actor in slot 1.
void JointComponent::ConfigureKitJoint(bool swapActors) {
  if (!IsKitJointLive()) return;
  ApplyBreakThresholds();
  kitJoint_->userData = this;
  ApplySolverPreprocessing();
  kitJoint_->setConstraintFlag(PxConstraintFlag::eCOLLISION_ENABLED, bodiesCollide_);
  kitJoint_->setConstraintFlag(PxConstraintFlag::eVISUALIZATION, IsVisualDebuggerConnected());
  PxRigidActor* actors[2] = {nullptr, nullptr};
  kitJoint_->getActors(actors[0], actors[1]);
  bool changed = false;
  PxRigidActor* own = nullptr;
  if (RigidBodyComponent* body = GetOwnBody()) {
    if (body->GetActor() == nullptr || !body->IsInScene()) body->CreateActor(true);
    body->SyncPoseFromTransform();
    own = body->GetActor();
  }
  const int ownSlot = swapActors ? 1 : 0;
  if (actors[ownSlot] != own) {
    actors[ownSlot] = own;
    changed = true;
  }
  PxRigidActor* other = nullptr;
  RigidBodyComponent* otherBody = ResolveOtherBody();
  // An other body whose entity is inactive counts as absent, so the joint ties the own body to the
  // world until it is configured again.
  if (otherBody != nullptr && otherBody->GetOwner() != nullptr && otherBody->GetOwner()->IsEffectivelyActive()) {
    if (otherBody->GetActor() == nullptr || !otherBody->IsInScene()) otherBody->CreateActor(true);
    otherBody->SyncPoseFromTransform();
    other = otherBody->GetActor();
  }
  if (actors[1 - ownSlot] != other) {
    actors[1 - ownSlot] = other;
    changed = true;
  }
  // A kit joint needs at least one actor; the call is skipped when both slots already match.
  if (changed && (actors[0] != nullptr || actors[1] != nullptr)) kitJoint_->setActors(actors[0], actors[1]);
  if (framesStale_) {
    UpdateFrames(3);
    framesStale_ = false;
  }
}

Float3 JointComponent::AnchorWorld() const {
  const TransformComponent* transform = GetOwner() != nullptr ? GetTransformOfEntity(GetOwner()) : nullptr;
  return transform != nullptr ? transform->TransformPointToWorld(anchor_) : anchor_;
}

void JointComponent::ComputeWorldFrame(Float3& anchorWorld, Float3& axisWorld, Float3& normalWorld) const {
  // An axis near zero cannot be normalized, so x replaces it for this computation; axis_ keeps its
  // value.
  Float3 axis = Dot(axis_, axis_) < kDegenerateAxisSquared ? Float3{1.0f, 0.0f, 0.0f} : axis_;
  // The normal starts as -anchor x axis: anchor (0, 1, 0) and axis (1, 0, 0) give (0, 0, 1).
  PlaceFrame(axis, Cross(Float3{0.0f, 0.0f, 0.0f} - anchor_, axis), false, anchorWorld, axisWorld, normalWorld);
}

void JointComponent::PlaceFrame(Float3 axis, Float3 normal, bool keepLocal, Float3& anchorWorld, Float3& axisWorld,
                                Float3& normalWorld) const {
  OrthoNormalizeVectors(axis, normal);
  const TransformComponent* transform = GetOwner() != nullptr ? GetTransformOfEntity(GetOwner()) : nullptr;
  anchorWorld = AnchorWorld();
  if (keepLocal || transform == nullptr) {
    axisWorld = axis;
    normalWorld = normal;
    return;
  }
  const Quat rotation = transform->GetWorldRotation();
  axisWorld = QuaternionRotateVector(rotation, axis);
  normalWorld = QuaternionRotateVector(rotation, normal);
}

Float3 JointComponent::GetOtherAnchorWorld(bool deriveFirst) {
  RigidBodyComponent* other = ResolveOtherBody();
  const TransformComponent* otherTransform = other != nullptr ? other->GetTransform() : nullptr;
  if (deriveFirst) {
    const Float3 anchorWorld = AnchorWorld();
    // Overwrites the stored anchor so that both anchors meet at the own anchor's present world
    // point. With that point at (2, 0, 0) and an unturned, unscaled other body at (5, 0, 0) it
    // becomes (-3, 0, 0); without a body it is the world point itself.
    otherAnchor_ = otherTransform != nullptr ? otherTransform->TransformPointToLocal(anchorWorld) : anchorWorld;
  }
  return otherTransform != nullptr ? otherTransform->TransformPointToWorld(otherAnchor_) : otherAnchor_;
}

// Flag 1 updates the rotation and 2 the position of both local poses; 3 does both. Does nothing
// without a live kit joint or with an inactive owner.
void JointComponent::UpdateFrames(uint32_t flags) {
  if (!IsOwnerActive() || !IsKitJointLive()) return;
  Float3 anchorWorld;
  Float3 axisWorld;
  Float3 normalWorld;
  ComputeWorldFrame(anchorWorld, axisWorld, normalWorld);
  const Float3 otherAnchorWorld = GetOtherAnchorWorld(deriveOtherAnchor_);
  // The pose comes in by value as the current local pose, so a part whose flag is off goes back
  // unchanged.
  auto frameIn = [&](const TransformComponent* transform, const Float3& point, PxTransform pose) {
    if (transform == nullptr) {
      if ((flags & 2) != 0) pose.p = ToPxVec3(point);
      if ((flags & 1) != 0) pose.q = ToPxQuat(FrameRotation(axisWorld, normalWorld));
      return pose;
    }
    const Quat inverse = QuaternionConjugate(transform->GetWorldRotation());
    // Only rotation and position are undone, not scale: a world offset of 2 units stays 2 in the
    // pose, as kit actors carry no scale.
    if ((flags & 2) != 0) pose.p = ToPxVec3(QuaternionRotateVector(inverse, point - transform->GetWorldPosition()));
    if ((flags & 1) != 0) {
      pose.q = ToPxQuat(FrameRotation(QuaternionRotateVector(inverse, axisWorld), QuaternionRotateVector(inverse, normalWorld)));
    }
    return pose;
  };
  const TransformComponent* own = GetOwner() != nullptr ? GetTransformOfEntity(GetOwner()) : nullptr;
  kitJoint_->setLocalPose(0, frameIn(own, anchorWorld, kitJoint_->getLocalPose(0)));
  RigidBodyComponent* other = ResolveOtherBody();
  kitJoint_->setLocalPose(1, frameIn(other != nullptr ? other->GetTransform() : nullptr, otherAnchorWorld,
                                     kitJoint_->getLocalPose(1)));
}

void JointComponent::SetAnchor(const Float3& anchor) {
  anchor_ = anchor;
  UpdateFrames(2);
}

void JointComponent::SetOtherAnchor(const Float3& anchor) {
  otherAnchor_ = anchor;
  // While deriveOtherAnchor_ is on, updating a live joint replaces the value just set with the
  // derived one.
  UpdateFrames(2);
}

void JointComponent::SetAxis(const Float3& axis) {
  axis_ = axis;
  UpdateFrames(1);
}

void JointComponent::SetDeriveOtherAnchor(bool derive) {
  deriveOtherAnchor_ = derive;
  UpdateFrames(3);
}

void JointComponent::SetBodiesCollide(bool collide) {
  bodiesCollide_ = collide;
  if (IsKitJointLive()) kitJoint_->setConstraintFlag(PxConstraintFlag::eCOLLISION_ENABLED, collide);
}

void JointComponent::SetBreakForce(float force) {
  breakForce_ = force;
  if (IsKitJointLive()) ApplyBreakThresholds();
}

void JointComponent::SetBreakTorque(float torque) {
  breakTorque_ = torque;
  if (IsKitJointLive()) ApplyBreakThresholds();
}

void JointComponent::SetSolverPreprocessing(bool enabled) {
  solverPreprocessing_ = enabled;
  if (IsKitJointLive()) ApplySolverPreprocessing();
}

void JointComponent::GetCurrentForces(Float3& force, Float3& torque) const {
  // Zeroed first, so the results are defined without a kit joint.
  force = Float3{0.0f, 0.0f, 0.0f};
  torque = Float3{0.0f, 0.0f, 0.0f};
  if (kitJoint_ == nullptr) return;
  PxVec3 linear;
  PxVec3 angular;
  kitJoint_->getConstraint()->getForce(linear, angular);
  force = ToFloat3(linear);
  torque = ToFloat3(angular);
}

void JointComponent::SetOtherBody(GlobalObjectId body) {
  if (body != otherBody_) {
    RigidBodyComponent* own = GetOwnBody();
    // Joining a body to itself is refused and reported; the former id stays.
    if (own != nullptr && body != 0 && own->GetObjectId() == body) {
      ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                      "A joint of '%s' cannot connect its own rigid body to itself; it keeps its other body",
                      GetName());
    } else {
      otherBody_ = body;
    }
  }
  if (IsOwnerActive()) RebuildKitJoint();
}

void JointComponent::CheckOtherBody() {
  Component::CheckConsistency();
  RigidBodyComponent* own = GetOwnBody();
  // Stored data can name the own body without passing through SetOtherBody; here it silently
  // becomes 0, the world.
  if (own != nullptr && otherBody_ != 0 && own->GetObjectId() == otherBody_) otherBody_ = 0;
}

void JointComponent::ReportStoredDamage(const char* what) const {
  ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                  "The stored %s of '%s' is cut short or damaged: %s",
                  GetTypeInfo()->className != nullptr ? GetTypeInfo()->className : "joint", GetName(), what);
}

void JointComponent::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  // Returns early on a finalized registry or a class already there, so repeated calls register it
  // once.
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdJointComponent) != nullptr) {
    return;
  }
  SetJointBreakForceQuery(&JointBreakForceOf);
  RegisterType(MakeTypeRegistration<JointComponent>(kClassIdJointComponent, "JointComponent", &Component::typeInfo,
                                                    &JointComponent::typeInfo, true));
}
