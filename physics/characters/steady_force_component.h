// SteadyForceComponent (class 75): pushes the rigid body of its object on every fixed step with a
// world force, a force in the body's frame, a world torque and a torque in the body's frame, all as
// plain forces. It is in the fixed-step list only while it is live. Main thread only.
#pragma once

#include "foundation/math/vector_math.h"
#include "objects/entities/enableable_component.h"
#include "objects/updates/ordered_update_registries.h"

constexpr ClassId kClassIdSteadyForceComponent = 75;

// The four vectors in the order they are applied.
struct SteadyForces {
  Float3 force{0.0f, 0.0f, 0.0f};
  Float3 relativeForce{0.0f, 0.0f, 0.0f};
  Float3 torque{0.0f, 0.0f, 0.0f};
  Float3 relativeTorque{0.0f, 0.0f, 0.0f};
};

// Applies the four vectors to any body with the rigid body's four force calls, in their order,
// with force mode 0; zero vectors are passed on as well.
template <class Body>
void ApplySteadyForces(const SteadyForces& forces, Body& body) {
  constexpr int32_t kPlainForce = 0;
  body.AddForce(forces.force, kPlainForce);
  body.AddLocalForce(forces.relativeForce, kPlainForce);
  body.AddTorque(forces.torque, kPlainForce);
  body.AddLocalTorque(forces.relativeTorque, kPlainForce);
}

class SteadyForceComponent : public EnableableComponent {
 public:
  SteadyForceComponent(MemoryTag memoryTag, int32_t creationMode);
  ~SteadyForceComponent() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void ResetToDefaults() override;
  void FixedStepUpdate() override { FixedStep(); }
  void BecameActive() override;
  void BecameInactive() override;

  // One fixed step: the four calls on the object's rigid body, or an error without one.
  void FixedStep();

  void SetForce(const Float3& value) { forces_.force = value; }
  void SetRelativeForce(const Float3& value) { forces_.relativeForce = value; }
  void SetTorque(const Float3& value) { forces_.torque = value; }
  void SetRelativeTorque(const Float3& value) { forces_.relativeTorque = value; }
  const SteadyForces& GetForces() const { return forces_; }
  bool IsInFixedStepList() const { return node_.IsLinked(); }

  static void RegisterClass();
  static TypeInfo typeInfo;

 private:
  SteadyForces forces_;
  OrderedListNode node_;
};
