// FluidVolumeComponent2D (class 253): a contact-effect kind that floats the dynamic bodies touching
// its effect colliders. Below a horizontal surface it lifts each touching shape by the weight of the
// fluid its submerged part displaces, carries it with a current and damps its motion relative to
// the effect body. The current's strength varies per step with a random state of its own. Main
// thread only.
#pragma once

#include <cstdint>

#include "foundation/math/shared_random_state.h"
#include "physics2d/effects/contact_effect_component_2d.h"

constexpr ClassId kClassIdFluidVolumeComponent2D = 253;

class FluidVolumeComponent2D : public ContactEffectComponent2D {
 public:
  FluidVolumeComponent2D(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void Reset() override;
  void ValidateSettings() override;
  void Step(float dt) override;

  void SetSurfaceLevel(float value);
  // Wakes the bodies floating in the fluid, whose balance the change upsets.
  void SetDensity(float value);
  void SetLinearDamping(float value);
  void SetSpinDamping(float value);
  void SetCurrentAngle(float degrees);
  void SetCurrentStrength(float value);
  void SetCurrentJitter(float value);
  // The world height of the surface line.
  float SurfaceHeight() const;

  static void RegisterClass();
  static TypeInfo typeInfo;

  SharedRandomState random;
  float surfaceLevel;
  float density;
  float linearDamping;
  float spinDamping;
  float currentAngle;
  float currentStrength;
  float currentJitter;
};
