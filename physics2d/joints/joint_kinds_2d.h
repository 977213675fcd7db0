// The six joint kinds that build on the joint base: span (or tether), swivel, brake, bond, offset
// and drag. Each stores and clamps its own settings, fills the definition of its engine constraint
// and forwards setting changes to a live constraint. Angles are degrees here and radians in the
// constraint; kept reference angles are radians.
#pragma once

#include <cstdint>

#include "physics2d/engine/constraint.h"
#include "physics2d/joints/joint_component_2d.h"

// What every kind declares: construction, its class, its stored form (version 4), the object
// operations it extends, its constraint and its registration.
#define JOINT_KIND_2D_OPERATIONS(Class, Parent)                                              \
  Class(MemoryTag memoryTag, int32_t creationMode) : Parent(memoryTag, creationMode) {}    \
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }                             \
  static constexpr int16_t kTransferVersion = 4;                                           \
  ENGINE_DECLARE_TRANSFER_OPERATIONS;                                                      \
  void Reset() override;                                                                   \
  void ValidateSettings() override;                                                        \
  void CreateConstraint() override;                                                        \
  void ReapplySettings() override;                                                         \
  static void RegisterClass();                                                             \
  static TypeInfo typeInfo

constexpr ClassId kClassIdSpanJointComponent2D = 232;
constexpr ClassId kClassIdSwivelJointComponent2D = 233;
constexpr ClassId kClassIdOffsetJointComponent2D = 254;
constexpr ClassId kClassIdBondJointComponent2D = 255;
constexpr ClassId kClassIdBrakeJointComponent2D = 256;
constexpr ClassId kClassIdDragJointComponent2D = 257;

// A drive: its speed and the largest torque (the swivel and the axle, degrees per second) or force
// (the track, along the track) it may use.
struct DriveSettings2D {
  static constexpr const char* kTransferTypeName = "DriveSettings2D";
  float speed = 0.0f;
  float torqueLimit;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(speed, "speed");
    archive.Transfer(torqueLimit, "torqueLimit");
  }
};

// A swivel's allowed relative angle, degrees, in either order.
struct TurnRange2D {
  static constexpr const char* kTransferTypeName = "TurnRange2D";
  float lowest = 0.0f;
  float highest;
  template <class Archive>
  void Transfer(Archive& archive);
};

class SpanJointComponent2D : public PointPairJointComponent2D {
 public:
  JOINT_KIND_2D_OPERATIONS(SpanJointComponent2D, PointPairJointComponent2D);

  void SetSpan(float value);
  void SetSpanIsMaximum(bool maximum);
  void SetAutoSpan(bool automatic) { autoSpan = automatic ? 1 : 0; }


  float span;
  uint8_t spanIsMaximum;
  uint8_t autoSpan;

 private:
  void WriteSpanToConstraint();
};

class SwivelJointComponent2D : public PointPairJointComponent2D {
 public:
  JOINT_KIND_2D_OPERATIONS(SwivelJointComponent2D, PointPairJointComponent2D);
  void DestroyConstraint(bool otherBodyChanged) override;

  void SetDrive(const DriveSettings2D& settings);
  void SetTurnRange(const TurnRange2D& range);
  void SetDriveEnabled(bool enabled);
  void SetTurnRangeEnabled(bool enabled);
  LimitState2D GetRangeState() const;
  float GetBaseAngle() const;
  float GetCurrentAngle() const;
  float GetDriveTorque(float dt) const;


  DriveSettings2D drive;
  TurnRange2D turnRange;
  uint8_t driveEnabled;
  uint8_t turnRangeEnabled;
  uint8_t keepBaseAngle = 0;
  float baseAngle = 0.0f;
};

class BrakeJointComponent2D : public PointPairJointComponent2D {
 public:
  JOINT_KIND_2D_OPERATIONS(BrakeJointComponent2D, PointPairJointComponent2D);

  void SetForceCap(float value);
  void SetTorqueCap(float value);


  float forceCap;
  float torqueCap;
};

class BondJointComponent2D : public PointPairJointComponent2D {
 public:
  JOINT_KIND_2D_OPERATIONS(BondJointComponent2D, PointPairJointComponent2D);
  void DestroyConstraint(bool otherBodyChanged) override;

  void SetSpringDamping(float value);
  void SetSpringRate(float value);
  float GetBaseAngle() const;


  float springDamping;
  float springRate;
  uint8_t keepBaseAngle = 0;
  float baseAngle = 0.0f;
};

class OffsetJointComponent2D : public JointComponent2D {
 public:
  JOINT_KIND_2D_OPERATIONS(OffsetJointComponent2D, JointComponent2D);

  void SetForceCap(float value);
  void SetTorqueCap(float value);
  void SetCatchUpFactor(float value);
  void SetPositionOffset(const Float2& offset);
  Float2 GetPositionOffset() const;
  void SetAngleOffset(float degrees);
  float GetAngleOffset() const;
  Float2 GetOwnTargetPosition();


  float forceCap;
  float torqueCap;
  float catchUpFactor;
  Float2 positionOffset;
  float angleOffset;
  uint8_t autoOffset;
};

class DragJointComponent2D : public JointComponent2D {
 public:
  JOINT_KIND_2D_OPERATIONS(DragJointComponent2D, JointComponent2D);
  // The pulled body is the constraint's second: the static body goes first, and there is no other.
  bool OtherBodyIsFirst() const override { return true; }
  bool UsesOtherBody() const override { return false; }

  void SetGoalPoint(const Float2& point);
  void SetAutoGoalPoint(bool automatic) { autoGoalPoint = automatic ? 1 : 0; }
  void SetForceCap(float value);
  void SetSpringDamping(float value);
  void SetSpringRate(float value);
  void FollowObjectPosition();


  Float2 bodyPoint;
  Float2 goalPoint;
  float forceCap;
  float springDamping;
  float springRate;
  uint8_t autoGoalPoint;
};
