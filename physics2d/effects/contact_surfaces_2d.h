// The contact-shaping kinds: contact-effect components that change the contacts of their effect
// colliders instead of pushing over an area. OneWaySurfaceComponent2D (class 251) lets bodies pass
// from below (a contact it disables stays disabled until it ends) and can drop friction and bounce
// on its flanks; ConveyorSurfaceComponent2D (class 252) drives the touching bodies along the surface
// at a set speed and can drop friction and bounce. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/math/shared_random_state.h"
#include "physics2d/effects/contact_effect_component_2d.h"

constexpr ClassId kClassIdOneWaySurfaceComponent2D = 251;
constexpr ClassId kClassIdConveyorSurfaceComponent2D = 252;

class OneWaySurfaceComponent2D : public ContactEffectComponent2D {
 public:
  OneWaySurfaceComponent2D(MemoryTag memoryTag, int32_t creationMode) : ContactEffectComponent2D(memoryTag, creationMode) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void Reset() override;
  void ValidateSettings() override;
  void OnPreSolve(EffectContact2D& record) override;
  // The held engine contacts are destroyed, so that the next step builds them under the new
  // settings; then the base's refresh.
  void Refresh() override;

  void SetOneWayOn(bool on);
  void SetGroupedPassThrough(bool on);
  void SetSideFrictionOn(bool on);
  void SetSideBounceOn(bool on);
  void SetTopArc(float degrees);
  void SetFlankArc(float degrees);
  void SetArcRotation(float degrees);

  static void RegisterClass();
  static TypeInfo typeInfo;

  uint8_t oneWayOn;
  uint8_t groupedPassThrough;
  uint8_t flankFrictionOn;
  uint8_t flankBounceOn;
  float topArc;
  float flankArc;
  float arcRotation;
};

class ConveyorSurfaceComponent2D : public ContactEffectComponent2D {
 public:
  ConveyorSurfaceComponent2D(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void Reset() override;
  void ValidateSettings() override;
  void OnPreSolve(EffectContact2D& record) override;
  void Step(float dt) override;

  void SetSpeed(float value);
  void SetSpeedJitter(float value);
  void SetPushScale(float value);
  void SetPushOn(bool on) { pushAtContact = on ? 1 : 0; }
  // Both store and then apply both rules to every recorded contact.
  void SetFrictionOn(bool on);
  void SetBounceOn(bool on);

  static void RegisterClass();
  static TypeInfo typeInfo;

  SharedRandomState random;
  float speed;
  float speedJitter;
  float pushScale;
  uint8_t pushAtContact;
  uint8_t frictionOn;
  uint8_t bounceOn;

 private:
  void ApplySurfaceRules(Contact2D& contact) const;
};

// The contact's world normal from the effect collider towards the other body.
Float2 EffectContactNormal2D(const EffectContact2D& record);
