// SixAxisJointComponent (class 153): each linear and angular degree of freedom locked, limited or
// free, with soft limits, six drives towards a target pose and target velocities, and projection.
// Its settings are applied whole to the kit's six-axis joint after every change; with swap actors
// the own body takes the kit's actor slot 1 and the two local poses are exchanged.
#pragma once

#include <cstdint>

#include "physics/joints/joint_component.h"

// A motion value says how one degree of freedom behaves; linearMotion_ and angularMotion_ hold one
// of these per axis.
constexpr int32_t kAxisLocked = 0;
constexpr int32_t kAxisLimited = 1;
constexpr int32_t kAxisFree = 2;
constexpr int32_t kProjectionNone = 0;
constexpr int32_t kProjectionPositionAndRotation = 1;
// Twist-and-swing drives the turn through swingDrive_ and twistDrive_, slerp through the single
// slerpDrive_. The settings of the kind not chosen stay stored.
constexpr int32_t kRotationDriveTwistAndSwing = 0;
constexpr int32_t kRotationDriveSlerp = 1;

// The getters answer from the fields below and never ask the kit, so they work whether or not a
// kit joint exists.
class SixAxisJointComponent : public JointComponent {
 public:
  static constexpr int16_t kTransferVersion = 2;
  JOINT_KIND_3D_OPERATIONS(SixAxisJointComponent);

  void ResetToDefaults() override;
  void ComputeWorldFrame(Float3& anchorWorld, Float3& axisWorld, Float3& normalWorld) const override;
  void ApplySettings();

  // axis 0..2: X, Y, Z (linear or angular: X is the twist).
  void SetLinearMotion(int32_t axis, int32_t motion);
  void SetAngularMotion(int32_t axis, int32_t motion);
  void SetLinearLimit(const LimitBound& limit);
  void SetSwing1Limit(const LimitBound& limit);
  void SetSwing2Limit(const LimitBound& limit);
  void SetTwistLowLimit(const LimitBound& limit);
  void SetTwistHighLimit(const LimitBound& limit);
  void SetLinearLimitSpring(const LimitSpring& spring);
  void SetTwistLimitSpring(const LimitSpring& spring);
  void SetSwingLimitSpring(const LimitSpring& spring);
  // The six drive setters differ only in the field they hand to SetDrive, so a rule added there
  // holds for all of them.
  void SetDriveX(const DriveSettings& drive) { SetDrive(xDrive_, drive); }
  void SetDriveY(const DriveSettings& drive) { SetDrive(yDrive_, drive); }
  void SetDriveZ(const DriveSettings& drive) { SetDrive(zDrive_, drive); }
  void SetSwingDrive(const DriveSettings& drive) { SetDrive(swingDrive_, drive); }
  void SetTwistDrive(const DriveSettings& drive) { SetDrive(twistDrive_, drive); }
  void SetSlerpDrive(const DriveSettings& drive) { SetDrive(slerpDrive_, drive); }
  void SetRotationDriveKind(int32_t kind);
  void SetProjectionKind(int32_t kind);
  void SetProjectionDistance(float distance);
  void SetProjectionAngle(float degrees);
  void SetTargetPosition(const Float3& position);
  void SetTargetOrientation(const Quat& orientation);
  void SetTargetVelocity(const Float3& velocity);
  void SetTargetAngularVelocity(const Float3& velocity);
  void SetSecondAxis(const Float3& axis);
  void SetWorldSpaceFrame(bool worldSpace);
  void SetSwapActors(bool swap);

  // The remainder folds an axis of 3 or more back into the array: 3 reads entry 0 and 4 reads
  // entry 1. C++ keeps the sign of the dividend, so the folding covers non-negative axes only.
  int32_t GetLinearMotion(int32_t axis) const { return linearMotion_[axis % 3]; }
  int32_t GetAngularMotion(int32_t axis) const { return angularMotion_[axis % 3]; }
  // The limit, spring, drive and vector getters return references to the live fields. A caller
  // that wants to compare old and new settings must copy the value before it calls a setter.
  const LimitBound& GetLinearLimit() const { return linearLimit_; }
  const LimitBound& GetTwistLowLimit() const { return twistLow_; }
  const LimitBound& GetTwistHighLimit() const { return twistHigh_; }
  const LimitBound& GetSwing1Limit() const { return swing1_; }
  const LimitBound& GetSwing2Limit() const { return swing2_; }
  const LimitSpring& GetTwistLimitSpring() const { return twistSpring_; }
  const LimitSpring& GetSwingLimitSpring() const { return swingSpring_; }
  const LimitSpring& GetLinearLimitSpring() const { return linearSpring_; }
  const DriveSettings& GetTwistDrive() const { return twistDrive_; }
  const Quat& GetTargetOrientation() const { return targetOrientation_; }
  const Float3& GetTargetPosition() const { return targetPosition_; }
  const Float3& GetSecondAxis() const { return secondAxis_; }
  float GetProjectionDistance() const { return projectionDistance_; }
  float GetProjectionAngle() const { return projectionAngle_; }
  bool GetSwapActors() const { return swapActors_; }
  const DriveSettings& GetDriveX() const { return xDrive_; }
  const DriveSettings& GetDriveY() const { return yDrive_; }
  const DriveSettings& GetDriveZ() const { return zDrive_; }
  const DriveSettings& GetSwingDrive() const { return swingDrive_; }
  const DriveSettings& GetSlerpDrive() const { return slerpDrive_; }
  const Float3& GetTargetVelocity() const { return targetVelocity_; }
  const Float3& GetTargetAngularVelocity() const { return targetAngularVelocity_; }
  int32_t GetRotationDriveKind() const { return rotationDriveKind_; }
  int32_t GetProjectionKind() const { return projectionKind_; }
  bool GetWorldSpaceFrame() const { return worldSpaceFrame_; }

 private:
  // The field is passed by reference and must be one of this object's own drive members.
  void SetDrive(DriveSettings& field, const DriveSettings& drive);
  void Reapply();
  void ClampAll();
  void WriteDriveTarget();

  // All six degrees start free, so a new component holds nothing until a motion is changed. Entry
  // 0 is X, 1 is Y and 2 is Z; for the turns entry 0 is the twist.
  int32_t linearMotion_[3] = {kAxisFree, kAxisFree, kAxisFree};
  int32_t angularMotion_[3] = {kAxisFree, kAxisFree, kAxisFree};
  // There is one linear bound and one linear spring for the three translations, so axes that are
  // limited together share the same distance and softness.
  LimitSpring linearSpring_;
  LimitBound linearLimit_;
  LimitSpring twistSpring_;
  // The twist has a bound for each end and its range may be lopsided, for example -20 to 70
  // degrees. Both ends share twistSpring_.
  LimitBound twistLow_;
  LimitBound twistHigh_;
  LimitSpring swingSpring_;
  // Each swing has a single bound, as the kit's limit cone takes one angle per swing direction.
  // The two share swingSpring_.
  LimitBound swing1_;
  LimitBound swing2_;
  DriveSettings xDrive_;
  DriveSettings yDrive_;
  DriveSettings zDrive_;
  // One drive covers both swing directions; the twist has its own.
  DriveSettings swingDrive_;
  DriveSettings twistDrive_;
  DriveSettings slerpDrive_;
  // Projection is off by default, while its distance and angle already hold values for when it is
  // switched on.
  int32_t projectionKind_ = kProjectionNone;
  float projectionDistance_ = kMaxAutoContact;
  float projectionAngle_ = kMaxProjectionAngle;
  int32_t rotationDriveKind_ = kRotationDriveTwistAndSwing;
  bool worldSpaceFrame_ = false;
  bool swapActors_ = false;
  Float3 targetPosition_{0.0f, 0.0f, 0.0f};
  // The components run x, y, z, w, so this is the identity rotation. All zeros would not be a
  // rotation at all.
  Quat targetOrientation_{0.0f, 0.0f, 0.0f, 1.0f};
  Float3 targetVelocity_{0.0f, 0.0f, 0.0f};
  Float3 targetAngularVelocity_{0.0f, 0.0f, 0.0f};
  Float3 secondAxis_{0.0f, 1.0f, 0.0f};
};
