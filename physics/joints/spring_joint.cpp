/*
 * Keeps a distance band, a spring and a damper in clamped fields and mirrors them into a kit
 * distance joint while one is live. Each setter stores its value first and then sends only what it
 * changed, so a joint built later starts from the same settings. RebuildKitJoint sends the whole
 * set once EnsureKitJoint has supplied a joint. Reading an archive and the consistency check both
 * end in ClampAll.
 */
#include "physics/joints/spring_joint.h"

#include <algorithm>

#include "physics/joints/joint_transfers.h"
#include "platform/physics_sdk/px_joint.h"

TypeInfo SpringJointComponent::typeInfo;

namespace {

// The tolerance has a lower bound of its own, while the other settings may go down to 0.
float ClampTolerance(float tolerance) { return ClampSetting(tolerance, kMinTolerance, kSettingCeiling); }

}  // namespace

void SpringJointComponent::ResetToDefaults() {
  JointComponent::ResetToDefaults();
  minDistance_ = 0.0f;
  maxDistance_ = 0.0f;
  spring_ = kDefaultSpring;
  damper_ = kDefaultDamper;
  tolerance_ = kDefaultTolerance;
}

// The two distances are clamped separately and may stay crossed in the fields, so the getters
// return them as they were set.
void SpringJointComponent::ClampAll() {
  spring_ = ClampSetting(spring_, 0.0f, kSettingCeiling);
  damper_ = ClampSetting(damper_, 0.0f, kSettingCeiling);
  minDistance_ = ClampSetting(minDistance_, 0.0f, kSettingCeiling);
  maxDistance_ = ClampSetting(maxDistance_, 0.0f, kSettingCeiling);
  tolerance_ = ClampTolerance(tolerance_);
}

void SpringJointComponent::CheckConsistency() {
  CheckOtherBody();
  ClampAll();
}

// With a minimum of 5 and a maximum of 2 the kit gets 2 and 5. The kit joint is used without a
// check, so callers test IsKitJointLive first.
void SpringJointComponent::ApplyBand() {
  auto* joint = static_cast<PxDistanceJoint*>(GetKitJoint());
  joint->setMinDistance(std::min(minDistance_, maxDistance_));
  joint->setMaxDistance(std::max(minDistance_, maxDistance_));
}

void SpringJointComponent::SetSpring(float spring) {
  spring_ = ClampSetting(spring, 0.0f, kSettingCeiling);
  if (IsKitJointLive()) static_cast<PxDistanceJoint*>(GetKitJoint())->setStiffness(spring_);
}

void SpringJointComponent::SetDamper(float damper) {
  damper_ = ClampSetting(damper, 0.0f, kSettingCeiling);
  if (IsKitJointLive()) static_cast<PxDistanceJoint*>(GetKitJoint())->setDamping(damper_);
}

void SpringJointComponent::SetMinDistance(float distance) {
  minDistance_ = ClampSetting(distance, 0.0f, kSettingCeiling);
  if (IsKitJointLive()) ApplyBand();
}

void SpringJointComponent::SetMaxDistance(float distance) {
  maxDistance_ = ClampSetting(distance, 0.0f, kSettingCeiling);
  if (IsKitJointLive()) ApplyBand();
}

void SpringJointComponent::SetTolerance(float tolerance) {
  tolerance_ = ClampTolerance(tolerance);
  if (IsKitJointLive()) static_cast<PxDistanceJoint*>(GetKitJoint())->setTolerance(tolerance_);
}

void SpringJointComponent::RebuildKitJoint() {
  if (!EnsureKitJoint([](PxPhysics& physics, PxRigidActor* own, PxRigidActor* other) -> PxJoint* {
        return PxDistanceJointCreate(physics, own, PxTransform(), other, PxTransform());
      })) {
    return;
  }
  auto* joint = static_cast<PxDistanceJoint*>(GetKitJoint());
  // A joint that is not live gets no settings here; they stay in the fields.
  if (!IsKitJointLive()) return;
  joint->setStiffness(spring_);
  joint->setDamping(damper_);
  joint->setTolerance(tolerance_);
  if (maxDistance_ > joint->getMinDistance()) {
    joint->setMinDistance(minDistance_);
    joint->setMaxDistance(maxDistance_);
  } else {
    joint->setMinDistance(maxDistance_);
    joint->setMaxDistance(minDistance_);
  }
  // The kit heeds the two distances and the spring only while their flags are set. They are added
  // to the flags already there, so others survive.
  joint->setDistanceJointFlags(joint->getDistanceJointFlags() | PxDistanceJointFlag::eMAX_DISTANCE_ENABLED |
                               PxDistanceJointFlag::eMIN_DISTANCE_ENABLED | PxDistanceJointFlag::eSPRING_ENABLED);
  ConfigureKitJoint(false);
}

template <class Archive>
void SpringJointComponent::Transfer(Archive& archive) {
  Component::Transfer(archive);
  TransferHead(archive, false);
  archive.Transfer(spring_, "stiffness");
  archive.Transfer(damper_, "damping");
  archive.Transfer(minDistance_, "nearest");
  archive.Transfer(maxDistance_, "farthest");
  archive.Transfer(tolerance_, "slack");
  TransferTail(archive);
  // Stored values bypass the setters, so they are brought into range here; writing leaves the
  // fields alone.
  if constexpr (IsReadingArchiveKind(Archive::kKind)) ClampAll();
}

DEFINE_JOINT_KIND_3D(SpringJointComponent, kClassIdSpringJointComponent)
