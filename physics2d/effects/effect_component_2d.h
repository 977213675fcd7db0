// EffectComponent2D (class 246, abstract): a switchable 2D component that the fixed-step pass visits
// once per fixed step while it is live (its node sits in the fixed-step registry under the engine
// components' key). SteadyForceComponent2D (class 247) is the one kind: it pushes its Entity's
// rigid body with a world force, a force in the body's frame and a torque. Main thread only.
#pragma once

#include "foundation/math/small_value_types.h"
#include "objects/entities/enableable_component.h"
#include "objects/updates/ordered_update_registries.h"

constexpr ClassId kClassIdEffectComponent2D = 246;
constexpr ClassId kClassIdSteadyForceComponent2D = 247;

class EffectComponent2D : public EnableableComponent {
 public:
  EffectComponent2D(MemoryTag memoryTag, int32_t creationMode);
  ~EffectComponent2D() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }

  void BecameActive() override;
  void BecameInactive() override;
  bool IsInFixedStepList() const { return fixedStepNode.IsLinked(); }

  static void RegisterClass();
  static TypeInfo typeInfo;

 private:
  OrderedListNode fixedStepNode;
};

class SteadyForceComponent2D : public EffectComponent2D {
 public:
  SteadyForceComponent2D(MemoryTag memoryTag, int32_t creationMode) : EffectComponent2D(memoryTag, creationMode) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void ResetToDefaults() override;
  void CheckConsistency() override;
  void FixedStepUpdate() override { ApplyStep(); }

  void SetForce(const Float2& value) { force = value; }
  void SetLocalForce(const Float2& value) { localForce = value; }
  // Degrees-based: the body receives it times the degree-to-radian factor.
  void SetTorque(float value) { torque = value; }
  // One step: the three pushes on the Entity's rigid body, as forces; nothing without one.
  void ApplyStep();

  static void RegisterClass();
  static TypeInfo typeInfo;

  Float2 force{0.0f, 0.0f};
  Float2 localForce{0.0f, 0.0f};
  float torque = 0.0f;
};
