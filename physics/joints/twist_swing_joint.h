// TwistSwingJointComponent (class 144): for limbs and chains. Holds the own body's anchor on the
// other body (or a world point), lets it turn about the joint axis between a lower and an upper
// twist angle and swing inside a cone of two angles about the swing axis and the third axis: the
// kit's six-axis joint with the translations locked and the three turns limited.
#pragma once

#include "physics/joints/joint_component.h"

class TwistSwingJointComponent : public JointComponent {
 public:
  static constexpr int16_t kTransferVersion = 2;
  JOINT_KIND_3D_OPERATIONS(TwistSwingJointComponent);

  void ResetToDefaults() override;
  void ComputeWorldFrame(Float3& anchorWorld, Float3& axisWorld, Float3& normalWorld) const override;

  void SetSwingAxis(const Float3& axis);
  void SetTwistSpring(const LimitSpring& spring);
  void SetLowerTwistLimit(const LimitBound& limit);
  void SetUpperTwistLimit(const LimitBound& limit);
  void SetSwing1Limit(const LimitBound& limit);
  void SetSwing2Limit(const LimitBound& limit);
  void SetSwingSpring(const LimitSpring& spring);
  void SetProjectionEnabled(bool enabled);
  void SetProjectionDistance(float distance);
  void SetProjectionAngle(float degrees);
  const Float3& GetSwingAxis() const { return swingAxis_; }
  const LimitSpring& GetTwistSpring() const { return twistSpring_; }
  const LimitSpring& GetSwingSpring() const { return swingSpring_; }
  const LimitBound& GetLowerTwistLimit() const { return lowerTwist_; }
  const LimitBound& GetUpperTwistLimit() const { return upperTwist_; }
  const LimitBound& GetSwing1Limit() const { return swing1_; }
  const LimitBound& GetSwing2Limit() const { return swing2_; }
  bool GetProjectionEnabled() const { return projectionEnabled_; }
  float GetProjectionDistance() const { return projectionDistance_; }
  float GetProjectionAngle() const { return projectionAngle_; }

 private:
  void ClampAll();
  // One end of the twist range from its bound; the twist is locked once both ends meet.
  void ApplyTwistEnd(bool upper);
  void ApplyTwistSpring();
  void ApplySwing(bool first);
  void ApplySwingSpring();
  void ApplyProjection();

  Float3 swingAxis_{0.0f, 1.0f, 0.0f};
  LimitSpring twistSpring_;
  LimitBound lowerTwist_;
  LimitBound upperTwist_;
  LimitSpring swingSpring_;
  LimitBound swing1_;
  LimitBound swing2_;
  bool projectionEnabled_ = false;
  float projectionDistance_ = 0.0f;
  float projectionAngle_ = 0.0f;
};
