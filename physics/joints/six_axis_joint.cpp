/*
 * Drives a six-degree-of-freedom kit joint from stored settings: a motion per axis, soft limits,
 * drives, a drive target and projection. Setters and loading first bring values into range in the
 * members; ApplySettings then sends the whole set to the kit joint, turning degrees into radians
 * on the way. A rebuild makes sure a joint exists, applies the settings and then places actors and
 * frames. Drive targets take a shorter path that writes only the target and wakes the bodies. The
 * members stay the source of truth, so a missing or broken kit joint loses no setting.
 */
#include "physics/joints/six_axis_joint.h"

#include <cmath>

#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/vector_operations.h"
#include "physics/joints/joint_transfers.h"
#include "physics/system/physics_math.h"
#include "platform/physics_sdk/px_joint.h"

TypeInfo SixAxisJointComponent::typeInfo;

namespace {

// One NaN or infinite part is enough to fail; the length is not looked at.
bool IsFiniteQuat(const Quat& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Each component is clamped on its own, so a vector that is too long can change direction. A NaN
// component ends at kSettingFloor, not at 0.
Float3 ClampSigned(const Float3& v) {
  return {ClampSetting(v.x, kSettingFloor, kSettingCeiling), ClampSetting(v.y, kSettingFloor, kSettingCeiling),
          ClampSetting(v.z, kSettingFloor, kSettingCeiling)};
}

// A motion outside the known range becomes free, the choice that constrains nothing. ApplySettings
// casts the stored number straight to a kit motion, so every write to the motion arrays must go
// through here or use a known constant.
int32_t ValidMotion(int32_t motion) { return motion >= kAxisLocked && motion <= kAxisFree ? motion : kAxisFree; }

// Fills the part that linear, cone and twist limits have in common. Callers assign the result to
// the base part of their limit, which leaves the limit's own distance or angles untouched.
PxJointLimitParameters LimitParameters(float restitution, float bounceThreshold, const LimitSpring& spring,
                                       float contact) {
  PxJointLimitParameters out;
  out.restitution = restitution;
  out.bounceThreshold = bounceThreshold;
  out.stiffness = spring.stiffness;
  out.damping = spring.damping;
  out.contactDistance = contact;
  return out;
}

PxD6JointDrive KitDrive(const DriveSettings& drive) {
  PxD6JointDrive out;
  out.stiffness = drive.stiffness;
  out.damping = drive.damping;
  out.forceLimit = drive.forceLimit;
  return out;
}

}  // namespace

// After a reset the joint holds nothing: all six axes are free and the drives have no stiffness or
// damping. The limits are 0, so an axis switched to limited before its limit is set acts as
// locked.
void SixAxisJointComponent::ResetToDefaults() {
  JointComponent::ResetToDefaults();
  for (int32_t& motion : linearMotion_) motion = kAxisFree;
  for (int32_t& motion : angularMotion_) motion = kAxisFree;
  linearSpring_ = twistSpring_ = swingSpring_ = LimitSpring{};
  linearLimit_ = twistLow_ = twistHigh_ = swing1_ = swing2_ = LimitBound{};
  xDrive_ = yDrive_ = zDrive_ = swingDrive_ = twistDrive_ = slerpDrive_ = DriveSettings{};
  projectionKind_ = kProjectionNone;
  projectionDistance_ = kMaxAutoContact;
  projectionAngle_ = kMaxProjectionAngle;
  rotationDriveKind_ = kRotationDriveTwistAndSwing;
  worldSpaceFrame_ = false;
  swapActors_ = false;
  targetPosition_ = targetVelocity_ = targetAngularVelocity_ = Float3{0.0f, 0.0f, 0.0f};
  targetOrientation_ = kQuatIdentity;
  secondAxis_ = Float3{0.0f, 1.0f, 0.0f};
}

// Brings every setting that has a range into it after a load, by the same rules as the setters.
// rotationDriveKind_ is left out because each of its values has a meaning.
void SixAxisJointComponent::ClampAll() {
  linearSpring_ = ClampLimitSpring(linearSpring_);
  twistSpring_ = ClampLimitSpring(twistSpring_);
  swingSpring_ = ClampLimitSpring(swingSpring_);
  // A value of 0 passes unchanged, since it means locked; other values are raised to the minimum.
  // A linear limit of 0.0005 becomes 0.001, and a swing of 0.2 degrees becomes 0.5.
  linearLimit_ = ClampLimitBound(linearLimit_, kMinLinearLimit, kSettingCeiling);
  swing1_ = ClampLimitBound(swing1_, kMinSwingAngle, kMaxLimitAngle);
  swing2_ = ClampLimitBound(swing2_, kMinSwingAngle, kMaxLimitAngle);
  for (LimitBound* twist : {&twistLow_, &twistHigh_}) {
    // Twist angles may be negative, so the value gets a plain clamp to [-177, 177] and is put back
    // after ClampLimitBound has dealt with bounce and contact distance.
    const float angle = ClampSetting(twist->value, kMinLimitAngle, kMaxLimitAngle);
    *twist = ClampLimitBound(*twist, kMinLimitAngle, kMaxLimitAngle);
    twist->value = angle;
  }
  // The kit needs lower <= upper. A stored pair of 30 and 10 becomes 10 and 10, which then locks a
  // limited twist.
  if (twistLow_.value > twistHigh_.value) twistLow_.value = twistHigh_.value;
  for (DriveSettings* drive : {&xDrive_, &yDrive_, &zDrive_, &swingDrive_, &twistDrive_, &slerpDrive_}) {
    *drive = ClampDrive(*drive);
  }
  projectionDistance_ = ClampSetting(projectionDistance_, 0.0f, kSettingCeiling);
  projectionAngle_ = ClampSetting(projectionAngle_, 0.0f, kMaxProjectionAngle);
  targetPosition_ = ClampSigned(targetPosition_);
  targetVelocity_ = ClampSigned(targetVelocity_);
  targetAngularVelocity_ = ClampSigned(targetAngularVelocity_);
  if (!IsFiniteQuat(targetOrientation_)) targetOrientation_ = kQuatIdentity;
  for (int32_t& motion : linearMotion_) motion = ValidMotion(motion);
  for (int32_t& motion : angularMotion_) motion = ValidMotion(motion);
  if (projectionKind_ != kProjectionPositionAndRotation) projectionKind_ = kProjectionNone;
}

void SixAxisJointComponent::CheckConsistency() {
  CheckOtherBody();
  ClampAll();
}

// An axis shorter than about 0.00001 has no usable direction and is replaced by X for this
// computation only; the stored axis stays as it was. With worldSpaceFrame_ set, both vectors are
// taken as they stand instead of being turned by the owner's rotation.
void SixAxisJointComponent::ComputeWorldFrame(Float3& anchorWorld, Float3& axisWorld, Float3& normalWorld) const {
  Float3 axis = Dot(GetAxis(), GetAxis()) < kDegenerateAxisSquared ? Float3{1.0f, 0.0f, 0.0f} : GetAxis();
  PlaceFrame(axis, secondAxis_, worldSpaceFrame_, anchorWorld, axisWorld, normalWorld);
}

// Sends everything, not just what changed, because settings depend on each other. The motions go
// first, and the later steps overwrite some of them with a lock. That lock exists only in the kit
// joint: the member still says limited, so raising a limit from 0 to 2 and applying again unlocks
// the axis. The cast relies on RebuildKitJoint making no other kind of joint.
void SixAxisJointComponent::ApplySettings() {
  auto* joint = static_cast<PxD6Joint*>(GetKitJoint());
  if (joint == nullptr) return;
  // 1. Motions: X, Y, Z, then swing 1, swing 2, twist.
  for (uint32_t axis = 0; axis < 3; ++axis) joint->setMotion(axis, static_cast<uint32_t>(linearMotion_[axis]));
  // Angular motions are stored as X, Y, Z, where X is the twist, Y swing 1 and Z swing 2. The
  // indices therefore run 1, 2, 0 here.
  joint->setMotion(PxD6Axis::eSWING1, static_cast<uint32_t>(angularMotion_[1]));
  joint->setMotion(PxD6Axis::eSWING2, static_cast<uint32_t>(angularMotion_[2]));
  joint->setMotion(PxD6Axis::eTWIST, static_cast<uint32_t>(angularMotion_[0]));
  // 2. A linear limit of 0 locks the limited axes.
  if (linearLimit_.value == 0.0f) {
    for (uint32_t axis = 0; axis < 3; ++axis) {
      if (linearMotion_[axis] == kAxisLimited) joint->setMotion(axis, PxD6Motion::eLOCKED);
    }
  } else {
    float contact = linearLimit_.contactDistance > 0.0f ? linearLimit_.contactDistance : kLinearLimitContact;
    // Bounce wins over a stored contact distance: with bounce 0.5 and a distance of 0.2, contact
    // drops to 0 and the floor then lifts it to 0.001. Without bounce, a distance of 0 gives 0.05.
    if (linearLimit_.bounce > 0.0f) contact = kBouncyLimitContact;
    if (contact < kMinLimitContact) contact = kMinLimitContact;
    PxJointLinearLimit limit;
    static_cast<PxJointLimitParameters&>(limit) = LimitParameters(linearLimit_.bounce, 0.0f, linearSpring_, contact);
    limit.value = linearLimit_.value;
    joint->setLinearLimit(limit);
  }
  // 3. The swing cone; a swing of 0 is locked while the cone keeps a tiny angle for it.
  PxJointLimitCone cone;
  cone.yAngle = swing1_.value == 0.0f ? kZeroSwingAngle : swing1_.value * kDegreesToRadians;
  cone.zAngle = swing2_.value == 0.0f ? kZeroSwingAngle : swing2_.value * kDegreesToRadians;
  // The cone has one set of parameters for both swings, taken from swing 1; the bounce and contact
  // distance of swing 2 are only stored. The smaller angle is the range: 40 and 40 degrees give
  // 0.698 radians and a contact of about 0.07, while 40 and 0 give 0.001 and end at the floor of
  // 0.001.
  const float coneContact = LimitContactDistance(swing1_.contactDistance * kDegreesToRadians,
                                                 std::min(cone.yAngle, cone.zAngle), swing1_.bounce);
  static_cast<PxJointLimitParameters&>(cone) =
      LimitParameters(swing1_.bounce, kLimitBounceThreshold, swingSpring_, coneContact);
  joint->setSwingLimit(cone);
  // Only a limited swing is locked by a 0; a free one stays free although the cone now holds the
  // tiny angle.
  if (swing1_.value == 0.0f && angularMotion_[1] == kAxisLimited) joint->setMotion(PxD6Axis::eSWING1, PxD6Motion::eLOCKED);
  if (swing2_.value == 0.0f && angularMotion_[2] == kAxisLimited) joint->setMotion(PxD6Axis::eSWING2, PxD6Motion::eLOCKED);
  // 4. The twist pair; equal angles lock a limited twist.
  PxJointAngularLimitPair twist;
  twist.lower = twistLow_.value * kDegreesToRadians;
  twist.upper = twistHigh_.value * kDegreesToRadians;
  // Bounce and contact distance come from the low limit for both ends. Angles of -20 and 70 span
  // 1.571 radians, whose tenth, 0.157, is capped at 0.1.
  const float twistContact =
      LimitContactDistance(twistLow_.contactDistance * kDegreesToRadians, twist.upper - twist.lower, twistLow_.bounce);
  static_cast<PxJointLimitParameters&>(twist) =
      LimitParameters(twistLow_.bounce, kLimitBounceThreshold, twistSpring_, twistContact);
  joint->setTwistLimit(twist);
  if (twistLow_.value == twistHigh_.value && angularMotion_[0] == kAxisLimited) {
    joint->setMotion(PxD6Axis::eTWIST, PxD6Motion::eLOCKED);
  }
  // 5. Drives: the linear three, then the drives of the rotation drive kind only.
  joint->setDrive(PxD6Drive::eX, KitDrive(xDrive_));
  joint->setDrive(PxD6Drive::eY, KitDrive(yDrive_));
  joint->setDrive(PxD6Drive::eZ, KitDrive(zDrive_));
  if (rotationDriveKind_ != kRotationDriveTwistAndSwing) {
    joint->setDrive(PxD6Drive::eSLERP, KitDrive(slerpDrive_));
  } else {
    joint->setDrive(PxD6Drive::eTWIST, KitDrive(twistDrive_));
    joint->setDrive(PxD6Drive::eSWING, KitDrive(swingDrive_));
  }
  // 6. Drive target.
  joint->setDrivePosition(PxTransform(ToPxVec3(targetPosition_), ToPxQuat(targetOrientation_)));
  joint->setDriveVelocity(ToPxVec3(targetVelocity_), ToPxVec3(targetAngularVelocity_));
  // 7. Projection.
  joint->setProjectionLinearTolerance(projectionDistance_);
  joint->setProjectionAngularTolerance(projectionAngle_ * kDegreesToRadians);
  // The tolerances are sent whatever the kind; this flag alone decides whether they take effect.
  joint->setConstraintFlag(PxConstraintFlag::ePROJECTION, projectionKind_ == kProjectionPositionAndRotation);
}

// The joint is created with identity frames, so it is not usable until ConfigureKitJoint has run.
// A broken joint is replaced here, which Reapply does not do.
void SixAxisJointComponent::RebuildKitJoint() {
  if (!EnsureKitJoint([](PxPhysics& physics, PxRigidActor* own, PxRigidActor* other) -> PxJoint* {
        return PxD6JointCreate(physics, own, PxTransform(), other, PxTransform());
      })) {
    return;
  }
  ApplySettings();
  ConfigureKitJoint(swapActors_);
  if (!swapActors_ || !IsKitJointLive()) return;
  PxJoint* joint = GetKitJoint();
  // Swapped actors need their local frames swapped as well, or each body would be held at the
  // other's anchor. The copy is needed because the next line overwrites slot 0.
  const PxTransform first = joint->getLocalPose(0);
  joint->setLocalPose(0, joint->getLocalPose(1));
  joint->setLocalPose(1, first);
}

// Shared end of the setters whose values ApplySettings sends. It leaves actors and local frames
// alone, so a setting that affects those needs a rebuild or UpdateFrames instead.
void SixAxisJointComponent::Reapply() {
  if (IsKitJointLive()) ApplySettings();
}

void SixAxisJointComponent::SetLinearMotion(int32_t axis, int32_t motion) {
  if (axis < 0 || axis > 2) return;
  linearMotion_[axis] = ValidMotion(motion);
  Reapply();
}

// Axis 0 is the twist, 1 and 2 are the swings. Any other index is ignored without touching the kit
// joint.
void SixAxisJointComponent::SetAngularMotion(int32_t axis, int32_t motion) {
  if (axis < 0 || axis > 2) return;
  angularMotion_[axis] = ValidMotion(motion);
  Reapply();
}

void SixAxisJointComponent::SetLinearLimit(const LimitBound& limit) {
  linearLimit_ = ClampLimitBound(limit, kMinLinearLimit, kSettingCeiling);
  Reapply();
}

void SixAxisJointComponent::SetSwing1Limit(const LimitBound& limit) {
  swing1_ = ClampLimitBound(limit, kMinSwingAngle, kMaxLimitAngle);
  Reapply();
}

void SixAxisJointComponent::SetSwing2Limit(const LimitBound& limit) {
  swing2_ = ClampLimitBound(limit, kMinSwingAngle, kMaxLimitAngle);
  Reapply();
}

// The limit being set gives way to the other one. To move a range from [-20, 20] to [30, 60], set
// the high end first: setting the low end first stops it at 20 and leaves [20, 60].
void SixAxisJointComponent::SetTwistLowLimit(const LimitBound& limit) {
  twistLow_ = ClampLimitBound(limit, kMinLimitAngle, kMaxLimitAngle);
  twistLow_.value = ClampSetting(limit.value, kMinLimitAngle, kMaxLimitAngle);
  if (twistLow_.value > twistHigh_.value) twistLow_.value = twistHigh_.value;
  Reapply();
}

void SixAxisJointComponent::SetTwistHighLimit(const LimitBound& limit) {
  twistHigh_ = ClampLimitBound(limit, kMinLimitAngle, kMaxLimitAngle);
  twistHigh_.value = ClampSetting(limit.value, kMinLimitAngle, kMaxLimitAngle);
  // Mirror of the low setter: a high end below the low one is raised to it, and the equal pair
  // locks a limited twist.
  if (twistHigh_.value < twistLow_.value) twistHigh_.value = twistLow_.value;
  Reapply();
}

void SixAxisJointComponent::SetLinearLimitSpring(const LimitSpring& spring) {
  linearSpring_ = ClampLimitSpring(spring);
  Reapply();
}

void SixAxisJointComponent::SetTwistLimitSpring(const LimitSpring& spring) {
  twistSpring_ = ClampLimitSpring(spring);
  Reapply();
}

void SixAxisJointComponent::SetSwingLimitSpring(const LimitSpring& spring) {
  swingSpring_ = ClampLimitSpring(spring);
  Reapply();
}

// The field must be one of this joint's own drive members, because Reapply reads the members and
// not the argument.
void SixAxisJointComponent::SetDrive(DriveSettings& field, const DriveSettings& drive) {
  field = ClampDrive(drive);
  Reapply();
}

void SixAxisJointComponent::SetRotationDriveKind(int32_t kind) {
  // Stored as given: 0 picks the twist and swing drives, every other value the slerp drive.
  rotationDriveKind_ = kind;
  Reapply();
}

void SixAxisJointComponent::SetProjectionKind(int32_t kind) {
  projectionKind_ = kind == kProjectionPositionAndRotation ? kProjectionPositionAndRotation : kProjectionNone;
  Reapply();
}

void SixAxisJointComponent::SetProjectionDistance(float distance) {
  projectionDistance_ = ClampSetting(distance, 0.0f, kSettingCeiling);
  Reapply();
}

void SixAxisJointComponent::SetProjectionAngle(float degrees) {
  projectionAngle_ = ClampSetting(degrees, 0.0f, kMaxProjectionAngle);
  Reapply();
}

// Needs a live kit joint, which the callers check; there is no null test here. Position,
// orientation and both velocities are written together, so changing one resends the others from
// the members. The bodies are woken because a sleeping body would not move towards a new target.
void SixAxisJointComponent::WriteDriveTarget() {
  auto* joint = static_cast<PxD6Joint*>(GetKitJoint());
  PxTransform pose = joint->getDrivePosition();
  pose.p = ToPxVec3(targetPosition_);
  pose.q = ToPxQuat(targetOrientation_);
  joint->setDrivePosition(pose);
  joint->setDriveVelocity(ToPxVec3(targetVelocity_), ToPxVec3(targetAngularVelocity_));
  WakeBodies();
}

void SixAxisJointComponent::SetTargetPosition(const Float3& position) {
  targetPosition_ = ClampSigned(position);
  if (IsKitJointLive()) WriteDriveTarget();
}

void SixAxisJointComponent::SetTargetOrientation(const Quat& orientation) {
  targetOrientation_ = IsFiniteQuat(orientation) ? orientation : kQuatIdentity;
  if (IsKitJointLive()) WriteDriveTarget();
}

void SixAxisJointComponent::SetTargetVelocity(const Float3& velocity) {
  targetVelocity_ = ClampSigned(velocity);
  if (IsKitJointLive()) WriteDriveTarget();
}

void SixAxisJointComponent::SetTargetAngularVelocity(const Float3& velocity) {
  targetAngularVelocity_ = ClampSigned(velocity);
  if (IsKitJointLive()) WriteDriveTarget();
}

void SixAxisJointComponent::SetSecondAxis(const Float3& axis) {
  secondAxis_ = axis;
  // The second axis only turns the frame about the anchor, so orientations are updated and
  // positions left alone. On an inactive owner the value is just stored.
  if (IsOwnerActive() && IsKitJointLive()) UpdateFrames(1);
}

// The choice changes how the frames are computed, which ApplySettings does not do, hence the full
// rebuild.
void SixAxisJointComponent::SetWorldSpaceFrame(bool worldSpace) {
  worldSpaceFrame_ = worldSpace;
  RebuildKitJoint();
}

void SixAxisJointComponent::SetSwapActors(bool swap) {
  swapActors_ = swap;
  RebuildKitJoint();
}

// The order of the calls is part of the stored form, and Align closes the run of bools before the
// shared tail. Reordering, adding or removing a field changes what existing data means to readers
// that go by position.
template <class Archive>
void SixAxisJointComponent::Transfer(Archive& archive) {
  Component::Transfer(archive);
  TransferHead(archive, true);
  const Float3 secondAxis = secondAxis_;
  TransferJointVector(secondAxis_, "sideAxis", archive);
  static const char* const kLinearNames[3] = {"linearMotionX", "linearMotionY", "linearMotionZ"};
  static const char* const kAngularNames[3] = {"turnMotionX", "turnMotionY", "turnMotionZ"};
  for (int axis = 0; axis < 3; ++axis) archive.Transfer(linearMotion_[axis], kLinearNames[axis]);
  for (int axis = 0; axis < 3; ++axis) archive.Transfer(angularMotion_[axis], kAngularNames[axis]);
  bool formerLimits = false;
  // The first stored version used the name linearBound for a record that also held the spring, so
  // the version must be known before that field is read. Only the named-field reader can meet it.
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) formerLimits = archive.IsStoredVersion(1);
  if (formerLimits) {
    if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
      FormerLimit linear;
      archive.Transfer(linear, "linearBound");
      linearSpring_ = {linear.spring, linear.damper};
      linearLimit_ = linear.Bound();
    }
  } else {
    archive.Transfer(linearSpring_, "linearSoftness");
    archive.Transfer(linearLimit_, "linearBound");
  }
  TransferTwistSwingLimits(archive, formerLimits, twistSpring_, twistLow_, twistHigh_, swingSpring_, swing1_, swing2_);
  TransferJointVector(targetPosition_, "drivePosition", archive);
  TransferJointVector(targetVelocity_, "driveVelocity", archive);
  archive.Transfer(xDrive_, "driveX");
  archive.Transfer(yDrive_, "driveY");
  archive.Transfer(zDrive_, "driveZ");
  TransferFloatWords(&targetOrientation_.x, 4, "driveOrientation", kTypeNameQuat, archive);
  TransferJointVector(targetAngularVelocity_, "driveTurnVelocity", archive);
  archive.Transfer(rotationDriveKind_, "rotationDriveKind");
  archive.Transfer(twistDrive_, "twistDrive");
  archive.Transfer(swingDrive_, "swingDrive");
  archive.Transfer(slerpDrive_, "blendDrive");
  archive.Transfer(projectionKind_, "projectionKind");
  archive.Transfer(projectionDistance_, "projectionGap");
  archive.Transfer(projectionAngle_, "projectionTurn");
  archive.Transfer(worldSpaceFrame_, "frameInWorld", kFieldBool);
  archive.Transfer(swapActors_, "actorsSwapped", kFieldBool);
  archive.Align();
  TransferTail(archive);
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    // ClampAll does not cover the second axis, so it is checked here. A bad one falls back to the
    // value held before the read, unlike the vectors of the head, which take their reset values.
    if (!IsFiniteVector(secondAxis_)) secondAxis_ = secondAxis;
    // Every record in range and every vector finite, whatever was stored.
    ClampAll();
  }
}

DEFINE_JOINT_KIND_3D(SixAxisJointComponent, kClassIdSixAxisJointComponent)
