/*
 * Builds a kit fixed joint between the own and the other body's actors through the base class,
 * which then sets actors and frames; anchors and axis are reset values that are never stored.
 */
#include "physics/joints/fixed_joint.h"

#include "physics/joints/joint_transfers.h"
#include "platform/physics_sdk/px_joint.h"

TypeInfo FixedJointComponent::typeInfo;

void FixedJointComponent::ResetToDefaults() {
  JointComponent::ResetToDefaults();
  // Replaces the anchor at the renderer's top that the base reset chose.
  SetAnchor(Float3{0.0f, 0.0f, 0.0f});
}

void FixedJointComponent::CheckConsistency() { CheckOtherBody(); }

void FixedJointComponent::RebuildKitJoint() {
  EnsureKitJoint([](PxPhysics& physics, PxRigidActor* own, PxRigidActor* other) -> PxJoint* {
    return PxFixedJointCreate(physics, own, PxTransform(), other, PxTransform());
  });
  // A new joint's frames are stale: configuring takes the bodies' present placement.
  ConfigureKitJoint(false);
}

template <class Archive>
void FixedJointComponent::Transfer(Archive& archive) {
  Component::Transfer(archive);
  TransferOtherBody(archive);
  TransferTail(archive);
}

DEFINE_JOINT_KIND_3D(FixedJointComponent, kClassIdFixedJointComponent)
