/*
 * Runs a hinge on one of two kit joints: a revolute joint that can carry a motor, or a six-axis
 * joint with all but twist locked that can carry a spring. Setters clamp and store, then pass a
 * setting on only when a live kit joint of a fitting kind exists. A rebuild picks the kind,
 * carries the old local poses across, lets the base settle actors and frames, and last records the
 * rest rotation that angles are measured from. The Apply helpers don't check for a kit joint, so
 * their callers must.
 */
#include "physics/joints/hinge_joint.h"

#include <algorithm>
#include <cmath>

#include "foundation/math/quaternion.h"
#include "physics/joints/joint_transfers.h"
#include "physics/system/physics_kit.h"
#include "physics/system/physics_math.h"
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_joint.h"

TypeInfo HingeJointComponent::typeInfo;
const char* const AngleRange::kTransferTypeName = "AngleRange";
const char* const HingeSpring::kTransferTypeName = "HingeSpring";
const char* const HingeMotor::kTransferTypeName = "HingeMotor";

template <class Archive>
void AngleRange::Transfer(Archive& archive) {
  archive.Transfer(min, "lowest");
  archive.Transfer(max, "highest");
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
    // Older ranges kept a bounce for each end: the larger one is the bounce.
    float minBounce = -1.0f;
    float maxBounce = -1.0f;
    archive.Transfer(minBounce, "lowestBounce");
    archive.Transfer(maxBounce, "highestBounce");
    // The -1 start marks an end that was not stored, so data without either field leaves bounce
    // alone. Ends of 0.2 and 0.5 give 0.5; a bounce field read below still wins.
    if (minBounce >= 0.0f || maxBounce >= 0.0f) bounce = std::max(minBounce, maxBounce);
  }
  archive.Transfer(bounce, "bounce");
  archive.Transfer(bounceMinSpeed, "bounceSpeedFloor");
  archive.Transfer(contactDistance, "contactGap");
}

namespace {

HingeMotor ClampMotor(const HingeMotor& motor) {
  return {ClampSetting(motor.targetSpeed, kSettingFloor, kSettingCeiling), ClampSetting(motor.forceLimit, 0.0f, kSettingCeiling),
          motor.freeSpin != 0 ? 1 : 0};
}

// Swapped ends are put in order, so min <= max holds for KitRange and the limit's width: 30 and
// -10 become -10 and 30.
AngleRange ClampRange(const AngleRange& range) {
  AngleRange out;
  const float a = ClampSetting(range.min, kSettingFloor, kSettingCeiling);
  const float b = ClampSetting(range.max, kSettingFloor, kSettingCeiling);
  out.min = std::min(a, b);
  out.max = std::max(a, b);
  out.bounce = ClampSetting(range.bounce, 0.0f, kSettingCeiling);
  out.bounceMinSpeed = ClampSetting(range.bounceMinSpeed, 0.0f, kSettingCeiling);
  out.contactDistance = ClampSetting(range.contactDistance, 0.0f, kSettingCeiling);
  return out;
}

HingeSpring ClampHingeSpring(const HingeSpring& spring) {
  return {ClampSetting(spring.stiffness, 0.0f, kSettingCeiling), ClampSetting(spring.damping, 0.0f, kSettingCeiling),
          ClampSetting(spring.targetAngle, kMinHingeTarget, kMaxProjectionAngle)};
}

PxQuat ActorRotation(const PxRigidActor* actor) { return actor != nullptr ? actor->getGlobalPose().q : PxQuat(); }

}  // namespace

bool HingeJointComponent::KitIsSixAxis() const {
  return GetKitJoint() != nullptr && GetKitJoint()->getConcreteType() == PxJointConcreteType::eD6;
}

// Negating swaps the ends: if the limit angles allow it, a range of -30 to 90 degrees becomes -90
// to 30 before conversion to radians, so lower stays at or below upper.
void HingeJointComponent::KitRange(float& lower, float& upper) const {
  lower = -ClampSetting(range_.max, kMinLimitAngle, kMaxLimitAngle) * kDegreesToRadians;
  upper = -ClampSetting(range_.min, kMinLimitAngle, kMaxLimitAngle) * kDegreesToRadians;
}

// Replaces the kit joint with one of the kind springMode_ selects, so springMode_ must be set
// first. Leaves none when the kit or the own actor is missing, which the caller must test.
void HingeJointComponent::CreateKitJoint() {
  PxRigidActor* old[2] = {nullptr, nullptr};
  if (PxJoint* joint = GetKitJoint()) {
    joint->getActors(old[0], old[1]);
    joint->release();
    SetKitJoint(nullptr);
  }
  PxPhysics* physics = GetPhysicsSdk();
  PxRigidActor* own = PrepareOwnActor();
  if (physics == nullptr || own == nullptr) return;
  PxRigidActor* other = OtherActor();
  if (springMode_) {
    PxD6Joint* joint = PxD6JointCreate(*physics, own, PxTransform(), other, PxTransform());
    if (joint != nullptr) {
      for (uint32_t axis : {PxD6Axis::eX, PxD6Axis::eY, PxD6Axis::eZ, PxD6Axis::eSWING1, PxD6Axis::eSWING2}) {
        joint->setMotion(axis, PxD6Motion::eLOCKED);
      }
      joint->setMotion(PxD6Axis::eTWIST, useRange_ ? PxD6Motion::eLIMITED : PxD6Motion::eFREE);
    }
    SetKitJoint(joint);
  } else {
    SetKitJoint(PxRevoluteJointCreate(*physics, own, PxTransform(), other, PxTransform()));
  }
  if (GetKitJoint() == nullptr) return;
  // With unchanged actors the old local poses still fit and ConfigureHinge puts them back. For a
  // first joint old[0] is null, so the frames are computed anew.
  if (old[0] != own || old[1] != other) SetFramesStale();
  WakeBodies();
}

void HingeJointComponent::ApplyRangeSwitch() {
  PxJoint* joint = GetKitJoint();
  if (KitIsSixAxis()) {
    float lower;
    float upper;
    KitRange(lower, upper);
    // Equal ends, such as 20 to 20 degrees, lock the twist axis instead of giving it a limit of
    // zero width.
    const uint32_t motion = !useRange_ ? PxD6Motion::eFREE : (lower == upper ? PxD6Motion::eLOCKED : PxD6Motion::eLIMITED);
    static_cast<PxD6Joint*>(joint)->setMotion(PxD6Axis::eTWIST, motion);
  } else {
    static_cast<PxRevoluteJoint*>(joint)->setRevoluteJointFlag(PxRevoluteJointFlag::eLIMIT_ENABLED, useRange_);
  }
  WakeBodies();
}

void HingeJointComponent::ApplyRange() {
  float lower;
  float upper;
  KitRange(lower, upper);
  PxJointAngularLimitPair limit;
  limit.restitution = range_.bounce;
  limit.bounceThreshold = range_.bounceMinSpeed;
  limit.contactDistance = LimitContactDistance(range_.contactDistance * kDegreesToRadians, upper - lower, range_.bounce);
  limit.upper = upper;
  limit.lower = lower;
  if (KitIsSixAxis()) {
    static_cast<PxD6Joint*>(GetKitJoint())->setTwistLimit(limit);
  } else {
    static_cast<PxRevoluteJoint*>(GetKitJoint())->setLimit(limit);
  }
  WakeBodies();
}

// Only for a revolute joint, as the cast is unchecked. It sets speed and force but does not turn
// the drive on; ConfigureHinge and EnableMotor do that.
void HingeJointComponent::ApplyMotor() {
  auto* joint = static_cast<PxRevoluteJoint*>(GetKitJoint());
  joint->setDriveVelocity(-motor_.targetSpeed * kDegreesToRadians);
  joint->setDriveForceLimit(motor_.forceLimit);
  joint->setRevoluteJointFlag(PxRevoluteJointFlag::eDRIVE_FREESPIN, motor_.freeSpin != 0);
  WakeBodies();
}

void HingeJointComponent::ApplySpring() {
  auto* joint = static_cast<PxD6Joint*>(GetKitJoint());
  PxD6JointDrive drive;
  // Outside spring mode the drive keeps zero stiffness and damping, so a six-axis joint can stay
  // in place with its spring switched off.
  if (springMode_) {
    drive.stiffness = spring_.stiffness;
    drive.damping = spring_.damping;
    // A rotation by a about x is (sin(a/2), 0, 0, cos(a/2)); a target of 60 degrees is negated and
    // halved to -30, giving x = -0.5 and w = 0.866.
    const float half = -spring_.targetAngle * kDegreesToRadians * 0.5f;
    joint->setDrivePosition(PxTransform(PxVec3(), PxQuat(std::sin(half), 0.0f, 0.0f, std::cos(half))));
  }
  drive.forceLimit = kLargestFloat;
  joint->setDrive(PxD6Drive::eTWIST, drive);
  WakeBodies();
}

void HingeJointComponent::ConfigureHinge(const PxTransform poses[2]) {
  ApplyRangeSwitch();
  if (useRange_) ApplyRange();
  if (springMode_) ApplySpring();
  if (useMotor_ && !KitIsSixAxis()) {
    static_cast<PxRevoluteJoint*>(GetKitJoint())->setRevoluteJointFlag(PxRevoluteJointFlag::eDRIVE_ENABLED, true);
    WakeBodies();
  }
  if (!KitIsSixAxis()) ApplyMotor();
  // The base's ConfigureKitJoint must run after this, since it overwrites these poses when the
  // frames are stale.
  GetKitJoint()->setLocalPose(0, poses[0]);
  GetKitJoint()->setLocalPose(1, poses[1]);
  WakeBodies();
}

void HingeJointComponent::ActorRotations(PxQuat& own, PxQuat& other) const {
  PxRigidActor* actors[2] = {nullptr, nullptr};
  if (GetKitJoint() != nullptr) GetKitJoint()->getActors(actors[0], actors[1]);
  own = ActorRotation(actors[0]);
  other = ActorRotation(actors[1]);
}

void HingeJointComponent::RebuildKitJoint() {
  // CreateKitJoint reads this to choose the kind; the motor wins when both are on.
  springMode_ = useSpring_ && !useMotor_;
  // A broken joint goes first, so that its poses are not carried over and the frames are computed
  // again.
  if (IsKitJointBroken()) ReleaseKitJoint();
  PxTransform poses[2];
  if (PxJoint* joint = GetKitJoint()) {
    poses[0] = joint->getLocalPose(0);
    poses[1] = joint->getLocalPose(1);
  }
  CreateKitJoint();
  if (GetKitJoint() == nullptr) return;
  ConfigureHinge(poses);
  ConfigureKitJoint(false);
  PxQuat own;
  PxQuat other;
  ActorRotations(own, other);
  // Taken after ConfigureKitJoint, which may replace actors or move them to their transforms.
  // GetAngle forms own * conj(other) * rest, which at this moment is the identity, hence 0
  // degrees.
  restRotation_ = ToQuat(other * own.getConjugate());
}

void HingeJointComponent::SetMotor(const HingeMotor& motor) {
  motor_ = ClampMotor(motor);
  if (IsKitJointLive() && !KitIsSixAxis()) ApplyMotor();
}

void HingeJointComponent::SetRange(const AngleRange& range) {
  range_ = ClampRange(range);
  if (!IsKitJointLive()) return;
  ApplyRange();
  // The switch follows because the new ends may have become equal or unequal, which changes
  // between locked and limited.
  ApplyRangeSwitch();
}

void HingeJointComponent::SetSpring(const HingeSpring& spring) {
  spring_ = ClampHingeSpring(spring);
  if (IsKitJointLive() && KitIsSixAxis()) ApplySpring();
}

void HingeJointComponent::EnableRange(bool enabled) {
  useRange_ = enabled;
  if (IsKitJointLive()) ApplyRangeSwitch();
}

void HingeJointComponent::EnableMotor(bool enabled) {
  useMotor_ = enabled;
  springMode_ = useSpring_ && !useMotor_;
  if (!IsKitJointLive()) return;
  // The first test fails only when neither motor nor spring is wanted; either kind then serves, so
  // the joint is kept. Turning the motor on over a six-axis joint, or off with the spring still
  // on, rebuilds it.
  if (useMotor_ != springMode_ && springMode_ != KitIsSixAxis()) {
    RebuildKitJoint();
  } else if (!KitIsSixAxis()) {
    static_cast<PxRevoluteJoint*>(GetKitJoint())->setRevoluteJointFlag(PxRevoluteJointFlag::eDRIVE_ENABLED, useMotor_);
    WakeBodies();
  }
}

void HingeJointComponent::EnableSpring(bool enabled) {
  useSpring_ = enabled;
  springMode_ = useSpring_ && !useMotor_;
  if (!IsKitJointLive()) return;
  if (springMode_ != useMotor_ && springMode_ != KitIsSixAxis()) {
    RebuildKitJoint();
  } else if (KitIsSixAxis()) {
    // Also reached when the spring goes off without a motor: the joint stays six-axis and its
    // drive is zeroed.
    ApplySpring();
  }
}

float HingeJointComponent::GetSpeed() const {
  PxRigidActor* actors[2] = {nullptr, nullptr};
  if (GetKitJoint() == nullptr) return 0.0f;
  GetKitJoint()->getActors(actors[0], actors[1]);
  auto angularOf = [](const PxRigidActor* actor) {
    return actor != nullptr && actor->getConcreteType() == PxConcreteType::eRIGID_DYNAMIC
               ? static_cast<const PxRigidDynamic*>(actor)->getAngularVelocity()
               : PxVec3();
  };
  const PxVec3 relative = angularOf(actors[1]) - angularOf(actors[0]);
  const PxVec3 axis = ActorRotation(actors[0]).rotate(ToPxVec3(GetAxis()));
  const float along = relative.x * axis.x + relative.y * axis.y + relative.z * axis.z;
  // The sign makes the speed positive when the own body turns faster about the axis than the
  // other: with a unit axis, 1 radian per second against a body at rest reads about 57.3.
  return -along / kDegreesToRadians;
}

float HingeJointComponent::GetAngle() const {
  // Without a kit joint (never built, or released with its entity) there are no bodies to compare.
  if (GetKitJoint() == nullptr) return 0.0f;
  PxQuat own;
  PxQuat other;
  ActorRotations(own, other);
  const Quat q = ToQuat(own * other.getConjugate()) * restRotation_;
  const Float3 v{q.x, q.y, q.z};
  const float length = v.Magnitude();
  if (length < 1e-6f) return 0.0f;
  float angle = 2.0f * std::atan2(length, q.w) / kDegreesToRadians;
  Float3 anchorWorld;
  Float3 axisWorld;
  Float3 normalWorld;
  ComputeWorldFrame(anchorWorld, axisWorld, normalWorld);
  // The angle so far is 0 to 360 degrees without direction. A turn of 30 against the axis becomes
  // 330 and then -30; the negated quaternion of a 30 degree turn along it starts as 330 and
  // becomes 30.
  if (Dot(v, axisWorld) < 0.0f) angle = 360.0f - angle;
  if (angle > 180.0f) angle -= 360.0f;
  return angle;
}

void HingeJointComponent::CheckConsistency() {
  CheckOtherBody();
  motor_ = ClampMotor(motor_);
  range_ = ClampRange(range_);
  spring_ = ClampHingeSpring(spring_);
}

template <class Archive>
void HingeJointComponent::Transfer(Archive& archive) {
  Component::Transfer(archive);
  TransferHead(archive, true);
  archive.Transfer(useSpring_, "springOn", kFieldBool);
  archive.Align();
  archive.Transfer(spring_, "turnSpring");
  archive.Transfer(useMotor_, "motorOn", kFieldBool);
  archive.Align();
  archive.Transfer(motor_, "turnMotor");
  archive.Transfer(useRange_, "rangeOn", kFieldBool);
  archive.Align();
  archive.Transfer(range_, "turnRange");
  TransferTail(archive);
  // Stored values did not pass through the setters, so they are clamped on reading.
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    motor_ = ClampMotor(motor_);
    range_ = ClampRange(range_);
    spring_ = ClampHingeSpring(spring_);
  }
}

DEFINE_JOINT_KIND_3D(HingeJointComponent, kClassIdHingeJointComponent)
