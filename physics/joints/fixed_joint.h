// FixedJointComponent (class 138): glues the own body to the other body, or to the world, in their
// placement at the time the kit joint is built. Its stored form holds only the other body and the
// shared tail: the anchors and the axis always take their reset values.
#pragma once

#include "physics/joints/joint_component.h"

class FixedJointComponent : public JointComponent {
 public:
  FixedJointComponent(MemoryTag memoryTag, int32_t creationMode) : JointComponent(memoryTag, creationMode) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void ResetToDefaults() override;
  void CheckConsistency() override { CheckOtherBody(); }
  void RebuildKitJoint() override;

  static void RegisterClass();
  static TypeInfo typeInfo;
};
