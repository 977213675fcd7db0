/*
 * Applies a steady push to a rigid body on every fixed step while the component is active. The
 * base links its node into the fixed-step registry on activation and unlinks it on deactivation or
 * destruction; the derived kind answers each visit by looking up the body on its Entity and
 * handing it two forces and a torque. The settings are read afresh each step, so a changed value
 * counts from the next visit.
 */
#include "physics2d/effects/effect_component_2d.h"

#include <cmath>

#include "objects/core/type_registry.h"
#include "objects/entities/entity.h"
#include "physics2d/bodies/rigid_body_component_2d.h"
#include "physics2d/bodies/rigid_body_constants.h"
#include "physics2d/joints/joint_kind_support_2d.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/value_transfers.h"

TypeInfo EffectComponent2D::typeInfo;
TypeInfo SteadyForceComponent2D::typeInfo;

EffectComponent2D::EffectComponent2D(MemoryTag memoryTag, int32_t creationMode)
    : EnableableComponent(memoryTag, creationMode) {
  // The registry links nodes, not components; this pointer leads from the node back to its
  // component.
  fixedStepNode.owner = this;
}

// The node lives inside the component, so it must leave the list before its memory goes, even if
// no deactivation came first.
EffectComponent2D::~EffectComponent2D() { OrderedListRegistry::Unlink(&fixedStepNode); }

void EffectComponent2D::BecameActive() {
  // Without a registry the component stays unlinked and gets no visits until it is activated
  // again.
  if (OrderedListRegistry* registry = GetFixedStepUpdateRegistry()) {
    registry->Link(&fixedStepNode, kEngineComponentOrderKey);
  }
}

void EffectComponent2D::BecameInactive() { OrderedListRegistry::Unlink(&fixedStepNode); }

// Does nothing when the type is already known, so a derived kind can call it first without
// checking.
void EffectComponent2D::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdEffectComponent2D) != nullptr) {
    return;
  }
  RegisterType(MakeTypeRegistration<EffectComponent2D>(kClassIdEffectComponent2D, "EffectComponent2D",
                                                       &EnableableComponent::typeInfo, &typeInfo, true));
}

void SteadyForceComponent2D::ResetToDefaults() {
  EffectComponent2D::ResetToDefaults();
  force = kDefaultFloat2;
  localForce = kDefaultFloat2;
  torque = 0.0f;
}

void SteadyForceComponent2D::CheckConsistency() {
  EffectComponent2D::CheckConsistency();
  // One bad coordinate resets the whole vector: (NaN, 5) loses its 5 too. The setters do not
  // check, so this guards only when a consistency pass runs.
  if (!IsFinitePoint2D(force)) force = kDefaultFloat2;
  if (!IsFinitePoint2D(localForce)) localForce = kDefaultFloat2;
  if (!std::isfinite(torque)) torque = 0.0f;
}

void SteadyForceComponent2D::ApplyStep() {
  Entity* owner = GetOwner();
  auto* body = owner != nullptr ? static_cast<RigidBodyComponent2D*>(
                                      FindComponentOfType(owner, &RigidBodyComponent2D::typeInfo))
                                : nullptr;
  // The body is looked up each step, so one added later is pushed from then on and a missing one
  // is no error.
  if (body == nullptr) return;
  body->PushAtCentre(force, kPushForce2D);
  body->PushInBodyFrame(localForce, kPushForce2D);
  // A torque of 180 reaches the body as about 3.14.
  body->TwistBody(torque * kRadiansPerDegree2D, kPushForce2D);
}

template <class Archive>
void SteadyForceComponent2D::Transfer(Archive& archive) {
  // Goes straight to the enableable base because EffectComponent2D has no transferred fields of
  // its own.
  EnableableComponent::Transfer(archive);
  TransferValueField(force, "force", archive, kFieldCompactValue);
  TransferValueField(localForce, "localForce", archive, kFieldCompactValue);
  archive.Transfer(torque, "torque");
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(SteadyForceComponent2D, "SteadyForceComponent2D")
ENGINE_INSTANTIATE_TRANSFERS(SteadyForceComponent2D);

void SteadyForceComponent2D::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdSteadyForceComponent2D) != nullptr) {
    return;
  }
  EffectComponent2D::RegisterClass();
  RegisterType(MakeTypeRegistration<SteadyForceComponent2D>(kClassIdSteadyForceComponent2D, "SteadyForceComponent2D",
                                                            &EffectComponent2D::typeInfo, &typeInfo));
}
