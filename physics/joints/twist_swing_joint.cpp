/*
 * Turns twist and swing bounds given in degrees into the limits of the kit's six-axis joint. The
 * settings live in clamped fields; a setter updates its field and, while the kit joint is live,
 * calls the step that rewrites that part of the joint. The limit steps read the kit's current
 * limit, change their share and write it back, so the two twist ends, the two swings and the
 * springs do not wipe each other out. RebuildKitJoint runs all these steps on the joint, in an
 * order that matters for the twist spring.
 */
#include "physics/joints/twist_swing_joint.h"

#include <algorithm>
#include <cmath>

#include "foundation/math/quaternion.h"
#include "foundation/math/vector_operations.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "physics/joints/joint_transfers.h"
#include "physics/system/physics_kit.h"
#include "platform/physics_sdk/px_joint.h"

TypeInfo TwistSwingJointComponent::typeInfo;

namespace {

float ClampTwist(float degrees) { return ClampSetting(degrees, kMinLimitAngle, kMaxLimitAngle); }

float ClampProjectionDistance(float distance) {
  // A distance above the largest float, infinity included, is cut here and never reaches
  // ClampSetting. NaN fails the comparison and goes on to it.
  if (distance > kLargestFloat) return kLargestFloat;
  return ClampSetting(distance, 0.0f, kLargestFloat);
}

// A bare cast without any check. The steps that use it rely on the caller having tested
// IsKitJointLive or on EnsureKitJoint having just succeeded.
PxD6Joint* KitOf(const JointComponent& joint) { return static_cast<PxD6Joint*>(joint.GetKitJoint()); }

}  // namespace

void TwistSwingJointComponent::ResetToDefaults() {
  JointComponent::ResetToDefaults();
  twistSpring_ = swingSpring_ = LimitSpring{};
  lowerTwist_ = LimitBound{kDefaultLowerTwist, 0.0f, 0.0f};
  upperTwist_ = LimitBound{kDefaultUpperTwist, 0.0f, 0.0f};
  swing1_ = swing2_ = LimitBound{kDefaultSwingAngle, 0.0f, 0.0f};
  projectionDistance_ = kDefaultProjectionDistance;
  projectionAngle_ = kMaxProjectionAngle;
}

void TwistSwingJointComponent::ClampAll() {
  twistSpring_ = ClampLimitSpring(twistSpring_);
  swingSpring_ = ClampLimitSpring(swingSpring_);
  for (LimitBound* twist : {&lowerTwist_, &upperTwist_}) {
    // The angle is clamped on its own and put back after ClampLimitBound, so the value comes from
    // ClampTwist and the other members from ClampLimitBound.
    const float angle = ClampTwist(twist->value);
    *twist = ClampLimitBound(*twist, kMinLimitAngle, kMaxLimitAngle);
    twist->value = angle;
  }
  // Crossed ends are settled in favour of the upper one: 40 and 10 become 10 and 10, which
  // ApplyTwistEnd then turns into a locked twist.
  if (lowerTwist_.value > upperTwist_.value) lowerTwist_.value = upperTwist_.value;
  swing1_ = ClampLimitBound(swing1_, kMinSwingAngle, kMaxLimitAngle);
  swing2_ = ClampLimitBound(swing2_, kMinSwingAngle, kMaxLimitAngle);
  projectionDistance_ = ClampProjectionDistance(projectionDistance_);
  projectionAngle_ = ClampSetting(projectionAngle_, 0.0f, kMaxProjectionAngle);
  if (!IsFiniteVector(swingAxis_)) swingAxis_ = Float3{0.0f, 1.0f, 0.0f};
}

void TwistSwingJointComponent::CheckConsistency() {
  CheckOtherBody();
  ClampAll();
}

void TwistSwingJointComponent::ComputeWorldFrame(Float3& anchorWorld, Float3& axisWorld, Float3& normalWorld) const {
  // Without an owner the local anchor and axes are returned as the world ones.
  const TransformComponent* transform = GetOwner() != nullptr ? GetTransformOfEntity(GetOwner()) : nullptr;
  // An axis of almost no length gives no direction to orthonormalize, so X takes its place.
  Float3 axis = Dot(GetAxis(), GetAxis()) < kDegenerateAxisSquared ? Float3{1.0f, 0.0f, 0.0f} : GetAxis();
  Float3 normal = swingAxis_;
  // This is done in local space; the rotation below keeps lengths and right angles, so the world
  // axes need no second pass.
  OrthoNormalizeVectors(axis, normal);
  anchorWorld = transform != nullptr ? transform->TransformPointToWorld(GetAnchor()) : GetAnchor();
  const Quat rotation = transform != nullptr ? transform->GetWorldRotation() : kQuatIdentity;
  axisWorld = QuaternionRotateVector(rotation, axis);
  normalWorld = QuaternionRotateVector(rotation, normal);
}

void TwistSwingJointComponent::ApplyTwistEnd(bool upper) {
  const LimitBound& bound = upper ? upperTwist_ : lowerTwist_;
  PxD6Joint* joint = KitOf(*this);
  // Starting from the kit's pair keeps the other end and the spring as they are.
  PxJointAngularLimitPair pair = joint->getTwistLimit();
  // The pair has one restitution for both ends, so the end applied last decides it. In a rebuild
  // that is the upper one.
  pair.restitution = bound.bounce;
  (upper ? pair.upper : pair.lower) = bound.value * kDegreesToRadians;
  pair.contactDistance =
      LimitContactDistance(bound.contactDistance * kDegreesToRadians, pair.upper - pair.lower, bound.bounce);
  // Set to limited on each call, so that a twist locked earlier opens again once its ends part.
  joint->setMotion(PxD6Axis::eTWIST, PxD6Motion::eLIMITED);
  joint->setTwistLimit(pair);
  // Exact comparison works because equal degrees times the same factor give equal radians.
  if (pair.upper == pair.lower) joint->setMotion(PxD6Axis::eTWIST, PxD6Motion::eLOCKED);
}

void TwistSwingJointComponent::ApplyTwistSpring() {
  PxD6Joint* joint = KitOf(*this);
  PxJointAngularLimitPair pair = joint->getTwistLimit();
  pair.stiffness = twistSpring_.stiffness;
  pair.damping = twistSpring_.damping;
  // The contact distance comes from the lower bound here. The width of the range is read from the
  // kit's pair, so both ends must have been applied before this step.
  pair.contactDistance = LimitContactDistance(lowerTwist_.contactDistance * kDegreesToRadians, pair.upper - pair.lower,
                                              pair.restitution);
  joint->setTwistLimit(pair);
}

void TwistSwingJointComponent::ApplySwing(bool first) {
  PxD6Joint* joint = KitOf(*this);
  const LimitBound& limit = first ? swing1_ : swing2_;
  PxJointLimitCone cone = joint->getSwingLimit();
  const float angle = limit.value == 0.0f ? kZeroSwingAngle : limit.value * kDegreesToRadians;
  (first ? cone.yAngle : cone.zAngle) = angle;
  cone.restitution = limit.bounce;
  // The cone has one contact distance for both swings, so the narrower angle counts: with 30 and
  // 50 degrees it is worked out from 30, about 0.524 radians.
  cone.contactDistance =
      LimitContactDistance(limit.contactDistance * kDegreesToRadians, std::min(cone.yAngle, cone.zAngle), limit.bounce);
  const uint32_t axis = first ? PxD6Axis::eSWING1 : PxD6Axis::eSWING2;
  joint->setMotion(axis, PxD6Motion::eLIMITED);
  joint->setSwingLimit(cone);
  if (limit.value == 0.0f) joint->setMotion(axis, PxD6Motion::eLOCKED);
}

void TwistSwingJointComponent::ApplySwingSpring() {
  PxD6Joint* joint = KitOf(*this);
  PxJointLimitCone cone = joint->getSwingLimit();
  cone.stiffness = swingSpring_.stiffness;
  cone.damping = swingSpring_.damping;
  joint->setSwingLimit(cone);
}

void TwistSwingJointComponent::ApplyProjection() {
  PxD6Joint* joint = KitOf(*this);
  // The tolerances are written even while projection is off, so switching it on later finds them
  // in place.
  joint->setProjectionLinearTolerance(projectionDistance_);
  joint->setProjectionAngularTolerance(projectionAngle_ * kDegreesToRadians);
  joint->setConstraintFlag(PxConstraintFlag::ePROJECTION, projectionEnabled_);
}

void TwistSwingJointComponent::RebuildKitJoint() {
  if (!EnsureKitJoint([](PxPhysics& physics, PxRigidActor* own, PxRigidActor* other) -> PxJoint* {
        PxJoint* joint = PxD6JointCreate(physics, own, PxTransform(), other, PxTransform());
        // Creation can fail, hence the null test. The debugger's state is taken at the moment the
        // joint is made.
        if (joint != nullptr) joint->setConstraintFlag(PxConstraintFlag::eVISUALIZATION, IsVisualDebuggerConnected());
        return joint;
      })) {
    return;
  }
  PxD6Joint* joint = KitOf(*this);
  // Locked translations keep the two anchors together. The turns start limited, and the steps
  // below lock those that have no range.
  for (uint32_t axis : {PxD6Axis::eX, PxD6Axis::eY, PxD6Axis::eZ}) joint->setMotion(axis, PxD6Motion::eLOCKED);
  for (uint32_t axis : {PxD6Axis::eTWIST, PxD6Axis::eSWING1, PxD6Axis::eSWING2}) joint->setMotion(axis, PxD6Motion::eLIMITED);
  ApplyProjection();
  ApplyTwistEnd(false);
  ApplyTwistEnd(true);
  ApplySwing(true);
  ApplySwing(false);
  // The springs follow the bounds, since the twist spring step measures the range that the two
  // ends have just set.
  ApplyTwistSpring();
  ApplySwingSpring();
  ConfigureKitJoint(false);
}

void TwistSwingJointComponent::SetSwingAxis(const Float3& axis) {
  swingAxis_ = IsFiniteVector(axis) ? axis : Float3{0.0f, 1.0f, 0.0f};
  // While the owner is inactive or no joint is live, the axis is only stored.
  if (IsOwnerActive() && IsKitJointLive()) UpdateFrames(1);
}

void TwistSwingJointComponent::SetTwistSpring(const LimitSpring& spring) {
  twistSpring_ = ClampLimitSpring(spring);
  if (IsKitJointLive()) ApplyTwistSpring();
}

void TwistSwingJointComponent::SetLowerTwistLimit(const LimitBound& limit) {
  lowerTwist_ = ClampLimitBound(limit, kMinLimitAngle, kMaxLimitAngle);
  // The lower end cannot pass the upper one. To move a range from -20..30 to 40..60, set the upper
  // end first; the other way round the lower end is cut to 30 and the result is 30..60.
  lowerTwist_.value = std::min(ClampTwist(limit.value), upperTwist_.value);
  if (IsKitJointLive()) ApplyTwistEnd(false);
}

void TwistSwingJointComponent::SetUpperTwistLimit(const LimitBound& limit) {
  upperTwist_ = ClampLimitBound(limit, kMinLimitAngle, kMaxLimitAngle);
  // The mirror rule: with the lower end at 10, asking for 5 gives 10, and the twist locks.
  upperTwist_.value = std::max(ClampTwist(limit.value), lowerTwist_.value);
  if (IsKitJointLive()) ApplyTwistEnd(true);
}

void TwistSwingJointComponent::SetSwing1Limit(const LimitBound& limit) {
  swing1_ = ClampLimitBound(limit, kMinSwingAngle, kMaxLimitAngle);
  if (IsKitJointLive()) ApplySwing(true);
}

void TwistSwingJointComponent::SetSwing2Limit(const LimitBound& limit) {
  swing2_ = ClampLimitBound(limit, kMinSwingAngle, kMaxLimitAngle);
  if (IsKitJointLive()) ApplySwing(false);
}

void TwistSwingJointComponent::SetSwingSpring(const LimitSpring& spring) {
  swingSpring_ = ClampLimitSpring(spring);
  if (IsKitJointLive()) ApplySwingSpring();
}

void TwistSwingJointComponent::SetProjectionEnabled(bool enabled) {
  projectionEnabled_ = enabled;
  if (IsKitJointLive()) ApplyProjection();
}

void TwistSwingJointComponent::SetProjectionDistance(float distance) {
  projectionDistance_ = ClampProjectionDistance(distance);
  if (IsKitJointLive()) ApplyProjection();
}

void TwistSwingJointComponent::SetProjectionAngle(float degrees) {
  projectionAngle_ = ClampSetting(degrees, 0.0f, kMaxProjectionAngle);
  if (IsKitJointLive()) ApplyProjection();
}

template <class Archive>
void TwistSwingJointComponent::Transfer(Archive& archive) {
  Component::Transfer(archive);
  TransferHead(archive, true);
  TransferJointVector(swingAxis_, "coneAxis", archive);
  // Only the named field reader can meet data of version 1, and it tells the shared limit transfer
  // to expect the former layout. Other archive kinds use the current one.
  bool former = false;
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) former = archive.IsStoredVersion(1);
  TransferTwistSwingLimits(archive, former, twistSpring_, lowerTwist_, upperTwist_, swingSpring_, swing1_, swing2_);
  archive.Transfer(projectionEnabled_, "projected", kFieldBool);
  // The bool takes less room than a float, so the archive is aligned before the floats that
  // follow. Moving fields here changes the stored form.
  archive.Align();
  archive.Transfer(projectionDistance_, "projectionGap");
  archive.Transfer(projectionAngle_, "projectionTurn");
  TransferTail(archive);
  // This also uncrosses stored twist ends and replaces a swing axis that is not finite.
  if constexpr (IsReadingArchiveKind(Archive::kKind)) ClampAll();
}

DEFINE_JOINT_KIND_3D(TwistSwingJointComponent, kClassIdTwistSwingJointComponent)
