// The stored head and tail every joint class shares, and the finite-value checks of its readers:
// a stored vector that is not finite takes its reset value and is reported; a store cut short
// keeps what the joint held before. Also each joint kind's stored-form operations and registration.
#pragma once

#include <cmath>

#include "objects/core/object.h"
#include "objects/core/type_registry.h"
#include "physics/joints/joint_component.h"
#include "physics/system/stored_form_checks.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/object_pointer_transfers.h"

inline bool IsFiniteVector(const Float3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

template <class Archive>
void TransferJointVector(Float3& value, const char* name, Archive& archive) {
  TransferFloatWords(&value.x, 3, name, kTypeNameFloat3, archive);
}

template <class Archive>
void JointComponent::TransferOtherBody(Archive& archive) {
  archive.TransferReference(otherBody_, "otherBody", 0, "Ref<RigidBodyComponent>");
}

template <class Archive>
void JointComponent::TransferHead(Archive& archive, bool withAxis) {
  const Float3 anchor = anchor_, axis = axis_, otherAnchor = otherAnchor_;
  const bool derive = deriveOtherAnchor_;
  TransferOtherBody(archive);
  TransferJointVector(anchor_, "anchor", archive);
  if (withAxis) TransferJointVector(axis_, "axis", archive);
  archive.Transfer(deriveOtherAnchor_, "deriveOtherAnchor", kFieldBool);
  archive.Align();
  TransferJointVector(otherAnchor_, "otherAnchor", archive);
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    if (StoreCutShort(archive)) {
      anchor_ = anchor, axis_ = axis, otherAnchor_ = otherAnchor, deriveOtherAnchor_ = derive;
      return;
    }
    if (!IsFiniteVector(anchor_) || !IsFiniteVector(axis_) || !IsFiniteVector(otherAnchor_)) {
      ReportStoredDamage("a vector is not finite and takes its reset value");
      if (!IsFiniteVector(anchor_)) anchor_ = Float3{0.0f, 0.0f, 0.0f};
      if (!IsFiniteVector(axis_)) axis_ = Float3{1.0f, 0.0f, 0.0f};
      if (!IsFiniteVector(otherAnchor_)) otherAnchor_ = Float3{0.0f, 0.0f, 0.0f};
    }
  }
}

template <class Archive>
void JointComponent::TransferTail(Archive& archive) {
  const float force = breakForce_, torque = breakTorque_;
  const bool collide = bodiesCollide_, preprocessing = solverPreprocessing_;
  archive.Transfer(breakForce_, "forceThreshold");
  archive.Transfer(breakTorque_, "torqueThreshold");
  archive.Transfer(bodiesCollide_, "bodiesCollide", kFieldBool);
  archive.Transfer(solverPreprocessing_, "preprocessed", kFieldBool);
  archive.Align();
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    if (StoreCutShort(archive)) {
      breakForce_ = force, breakTorque_ = torque, bodiesCollide_ = collide, solverPreprocessing_ = preprocessing;
      ReportStoredDamage("the joint keeps its settings");
      return;
    }
    // A NaN threshold would never compare: it is unbreakable.
    if (std::isnan(breakForce_)) breakForce_ = kUnbreakable;
    if (std::isnan(breakTorque_)) breakTorque_ = kUnbreakable;
  }
}

// A limit as the first stored version kept it: its spring inside each limit.
struct FormerLimit {
  float limit = 0.0f;
  float bounce = 0.0f;
  float spring = 0.0f;
  float damper = 0.0f;
  static constexpr const char* kTransferTypeName = "FormerLimit";
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(limit, "bound");
    archive.Transfer(bounce, "bounce");
    archive.Transfer(spring, "stiffness");
    archive.Transfer(damper, "damping");
  }
  LimitBound Bound() const { return {limit, bounce, 0.0f}; }
};

// The spring of two former limits: the larger stiffness and the larger damping.
inline LimitSpring LargerSpring(const FormerLimit& a, const FormerLimit& b) {
  return {a.spring > b.spring ? a.spring : b.spring, a.damper > b.damper ? a.damper : b.damper};
}

// The twist and swing limits the six-axis and the twist-swing joints both store: their springs and
// bounds, or in the first stored version four former limits whose springs combine.
template <class Archive>
void TransferTwistSwingLimits(Archive& archive, bool former, LimitSpring& twistSpring, LimitBound& twistLow,
                              LimitBound& twistHigh, LimitSpring& swingSpring, LimitBound& swing1,
                              LimitBound& swing2) {
  if (former) {
    if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
      FormerLimit low, high, firstSwing, secondSwing;
      archive.Transfer(low, "twistLow");
      archive.Transfer(high, "twistHigh");
      archive.Transfer(firstSwing, "swingBound1");
      archive.Transfer(secondSwing, "swingBound2");
      twistSpring = LargerSpring(low, high);
      twistLow = low.Bound();
      twistHigh = high.Bound();
      swingSpring = LargerSpring(firstSwing, secondSwing);
      swing1 = firstSwing.Bound();
      swing2 = secondSwing.Bound();
    }
    return;
  }
  archive.Transfer(twistSpring, "twistSoftness");
  archive.Transfer(twistLow, "twistLow");
  archive.Transfer(twistHigh, "twistHigh");
  archive.Transfer(swingSpring, "swingSoftness");
  archive.Transfer(swing1, "swingBound1");
  archive.Transfer(swing2, "swingBound2");
}

// Registers a joint kind once, below the joint base, which is registered first.
template <class T>
void RegisterJointKind3D(ClassId classId, const char* name) {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(classId) != nullptr) return;
  JointComponent::RegisterClass();
  RegisterType(MakeTypeRegistration<T>(classId, name, &JointComponent::typeInfo, &T::typeInfo));
}

// A joint kind's stored-form operations and its registration.
#define DEFINE_JOINT_KIND_3D(Class, classId)       \
  ENGINE_DEFINE_TRANSFER_OPERATIONS(Class, #Class) \
  ENGINE_INSTANTIATE_TRANSFERS(Class);             \
  void Class::RegisterClass() { RegisterJointKind3D<Class>(classId, #Class); }
