// FixedJointComponent (class 138): glues the own body to the other body, or to the world, in their
// placement at the time the kit joint is built. Its stored form holds only the other body and the
// shared tail: the anchors and the axis always take their reset values.
#pragma once

#include "physics/joints/joint_component.h"

class FixedJointComponent : public JointComponent {
 public:
  JOINT_KIND_3D_OPERATIONS(FixedJointComponent);

  void ResetToDefaults() override;
};
