// HingeJointComponent (class 59): the two bodies turn about the joint axis only, with an optional
// angle range, motor and spring. The kit joint is a revolute joint, or a six-axis joint with the
// spring as its twist drive while the spring is used and the motor is not (spring mode); switching
// between the two kinds rebuilds the kit joint with the same actors and local poses. Angles and
// speeds are negated on their way to the kit; the rest rotation makes the angle read 0 right after
// each rebuild.
#pragma once

#include <cstdint>

#include "physics/joints/joint_component.h"

// Degrees; the bounce minimum speed is the limit's bounce threshold.
struct AngleRange {
  float min = 0.0f;
  float max = 0.0f;
  float bounce = 0.0f;
  float bounceMinSpeed = kDefaultBounceMinSpeed;
  float contactDistance = 0.0f;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

struct HingeSpring {
  float stiffness = 0.0f;
  float damping = 0.0f;
  float targetAngle = 0.0f;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(stiffness, "stiffness");
    archive.Transfer(damping, "damping");
    archive.Transfer(targetAngle, "restAngle");
  }
};

// Degrees per second; free spin is stored as a 4-byte integer.
struct HingeMotor {
  float targetSpeed = 0.0f;
  float forceLimit = 0.0f;
  int32_t freeSpin = 0;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(targetSpeed, "speed");
    archive.Transfer(forceLimit, "forceCap");
    archive.Transfer(freeSpin, "coasts");
  }
};

class HingeJointComponent : public JointComponent {
 public:
  JOINT_KIND_3D_OPERATIONS(HingeJointComponent);


  void SetMotor(const HingeMotor& motor);
  void SetRange(const AngleRange& range);
  void SetSpring(const HingeSpring& spring);
  void EnableRange(bool enabled);
  void EnableMotor(bool enabled);
  void EnableSpring(bool enabled);
  const HingeMotor& GetMotor() const { return motor_; }
  const AngleRange& GetRange() const { return range_; }
  const HingeSpring& GetSpring() const { return spring_; }
  bool IsRangeEnabled() const { return useRange_; }
  bool IsMotorEnabled() const { return useMotor_; }
  bool IsSpringEnabled() const { return useSpring_; }
  bool InSpringMode() const { return springMode_; }
  // Degrees per second and degrees in (-180, 180].
  float GetSpeed() const;
  float GetAngle() const;

 private:
  bool KitIsSixAxis() const;
  void CreateKitJoint();
  void ConfigureHinge(const PxTransform poses[2]);
  void ApplyRangeSwitch();
  void ApplyRange();
  void ApplyMotor();
  void ApplySpring();
  // The kit's lower and upper angles (radians) from the range.
  void KitRange(float& lower, float& upper) const;
  void ActorRotations(PxQuat& own, PxQuat& other) const;

  AngleRange range_;
  HingeSpring spring_;
  HingeMotor motor_;
  Quat restRotation_{0.0f, 0.0f, 0.0f, 1.0f};
  bool useRange_ = false;
  bool useMotor_ = false;
  bool useSpring_ = false;
  bool springMode_ = false;
};
