// Three joint kinds on the point pair base: the track (the body slides along one axis, with an
// optional travel range and a drive along it), the elastic joint (a spring that holds a distance)
// and the axle (a wheel on a sprung axis, with a turning drive). Angles are degrees here and radians
// in the constraint; the track's kept rest angle is radians. Main thread only.
#pragma once

#include <cstdint>

#include "physics2d/engine/constraint.h"
#include "physics2d/joints/joint_kinds_2d.h"
#include "physics2d/physics2d_constants.h"

constexpr ClassId kClassIdElasticJointComponent2D = 231;
constexpr ClassId kClassIdTrackJointComponent2D = 234;
constexpr ClassId kClassIdAxleJointComponent2D = 235;

// The track's allowed travel along its axis, in either order.
struct TravelRange2D {
  static constexpr const char* kTransferTypeName = "TravelRange2D";
  float lower = 0.0f;
  float upper = 0.0f;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(lower, "lower");
    archive.Transfer(upper, "upper");
  }
};

// The axle's spring and the direction of its axis in the body (degrees).
struct SuspensionSettings2D {
  static constexpr const char* kTransferTypeName = "SuspensionSettings2D";
  float dampingRatio;
  float frequency;
  float angle;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(dampingRatio, "dampingRatio");
    archive.Transfer(frequency, "frequency");
    archive.Transfer(angle, "angle");
  }
};

class TrackJointComponent2D : public PointPairJointComponent2D {
 public:
  JOINT_KIND_2D_OPERATIONS(TrackJointComponent2D, PointPairJointComponent2D);
  // Without otherBodyChanged the rest angle of the constraint is kept for the next one.
  void DestroyConstraint(bool otherBodyChanged) override;

  void SetTrackAngle(float degrees);
  void SetDeriveAngle(bool derive) { autoAngle = derive ? 1 : 0; }
  void SetMotorOn(bool on);
  void SetTravelRangeOn(bool on);
  void SetMotor(const DriveSettings2D& settings);
  void SetRange(const TravelRange2D& range);
  LimitState2D GetRangeState() const;
  float GetRestAngle() const;
  float GetTravel() const;
  float GetTravelSpeed() const;
  float GetMotorPush(float dt) const;

  float trackAngle;
  // speed along the track, torqueLimit the largest force.
  DriveSettings2D motor;
  TravelRange2D range;
  uint8_t useMotor;
  uint8_t useRange;
  uint8_t autoAngle;
  uint8_t keepRestAngle = 0;
  float restAngle = 0.0f;
};

class ElasticJointComponent2D : public PointPairJointComponent2D {
 public:
  JOINT_KIND_2D_OPERATIONS(ElasticJointComponent2D, PointPairJointComponent2D);

  void SetDeriveDistance(bool derive) { autoDistance = derive ? 1 : 0; }
  void SetDistance(float value);
  void SetDampingRatio(float value);
  void SetFrequency(float value);

  float distance;
  float dampingRatio;
  float frequency;
  uint8_t autoDistance;
};

class AxleJointComponent2D : public PointPairJointComponent2D {
 public:
  JOINT_KIND_2D_OPERATIONS(AxleJointComponent2D, PointPairJointComponent2D);

  void SetSuspension(const SuspensionSettings2D& settings);
  void SetMotorOn(bool on);
  void SetMotor(const DriveSettings2D& settings);
  float GetTravel() const;
  float GetSpinSpeed();
  float GetMotorTwist(float dt) const;

  SuspensionSettings2D suspension{kDefaultSuspensionDamping, kDefaultSuspensionFrequency, kDefaultSuspensionAngle};
  DriveSettings2D motor{0.0f, kDefaultCap};
  uint8_t useMotor = 0;
};
