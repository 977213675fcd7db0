// SpringJointComponent (class 145): keeps the own body's anchor within a band of distances from the
// other body's anchor (or a world point) and pulls it back with a spring: the kit's distance joint
// with its maximum, minimum and spring switched on. The band reaches the kit sorted.
#pragma once

#include "physics/joints/joint_component.h"

class SpringJointComponent : public JointComponent {
 public:
  JOINT_KIND_3D_OPERATIONS(SpringJointComponent);

  void ResetToDefaults() override;

  void SetSpring(float spring);
  void SetDamper(float damper);
  void SetMinDistance(float distance);
  void SetMaxDistance(float distance);
  void SetTolerance(float tolerance);
  float GetSpring() const { return spring_; }
  float GetDamper() const { return damper_; }
  float GetMinDistance() const { return minDistance_; }
  float GetMaxDistance() const { return maxDistance_; }
  float GetTolerance() const { return tolerance_; }

 private:
  void ApplyBand();
  void ClampAll();

  float minDistance_ = 0.0f;
  float maxDistance_ = 0.0f;
  float spring_ = kDefaultSpring;
  float damper_ = kDefaultDamper;
  float tolerance_ = kDefaultTolerance;
};
