// The force fields: contact-effect kinds that push the dynamic bodies touching their effect
// colliders once per fixed step. DirectionalFieldComponent2D (class 249) pushes in one direction
// over its whole area; RadialFieldComponent2D (class 250) along the line from a source point to each
// body, constant or falling off with the distance. Each varies its strength per step with a random
// state of its own. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/math/shared_random_state.h"
#include "physics2d/effects/contact_effect_component_2d.h"

constexpr ClassId kClassIdDirectionalFieldComponent2D = 249;
constexpr ClassId kClassIdRadialFieldComponent2D = 250;

// Where a field's force acts on a body: its centre of mass or the centre of its touching shapes.
enum FieldPushPoint2D : int32_t { kPushAtMassCentre2D = 0, kPushAtShapeCentre2D = 1 };
// Where the radial field's lines start: its body or its touching shape's centre.
enum FieldSource2D : int32_t { kSourceAtEffectBody2D = 0, kSourceAtEffectShape2D = 1 };
// How the radial force falls off: not at all, with the distance or with its square.
enum FieldFalloff2D : int32_t { kFalloffNone2D = 0, kFalloffDistance2D = 1, kFalloffDistanceSquared2D = 2 };

class DirectionalFieldComponent2D : public ContactEffectComponent2D {
 public:
  DirectionalFieldComponent2D(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static constexpr int16_t kTransferVersion = 2;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void Reset() override;
  void ValidateSettings() override;
  void Step(float dt) override;

  void SetPushAngle(float degrees);
  void SetPushStrength(float value);
  void SetPushJitter(float value);
  void SetLinearDamping(float value);
  void SetSpinDamping(float value);
  void SetPushPoint(int32_t value) { pushPoint = value; }
  void SetAngleInWorld(bool value) { angleInWorld = value ? 1 : 0; }

  static void RegisterClass();
  static TypeInfo typeInfo;

  SharedRandomState random;
  float pushAngle;
  float pushStrength;
  float pushJitter;
  float linearDamping;
  float spinDamping;
  int32_t pushPoint;
  uint8_t angleInWorld;
};

class RadialFieldComponent2D : public ContactEffectComponent2D {
 public:
  RadialFieldComponent2D(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void Reset() override;
  void ValidateSettings() override;
  void Step(float dt) override;

  void SetPushStrength(float value);
  void SetPushJitter(float value);
  void SetDistanceFactor(float value);
  void SetLinearDamping(float value);
  void SetSpinDamping(float value);
  void SetSource(int32_t value) { source = value; }
  void SetPushPoint(int32_t value) { pushPoint = value; }
  void SetFalloff(int32_t value) { falloff = value; }

  static void RegisterClass();
  static TypeInfo typeInfo;

  SharedRandomState random;
  float pushStrength;
  float pushJitter;
  float distanceFactor;
  float linearDamping;
  float spinDamping;
  int32_t source;
  int32_t pushPoint;
  int32_t falloff;
};

// The centre of the bounds of one record's other (or own) shape in its body's pose.
Float2 ShapeBoundsCentre2D(const BodyShape2D* shape, int32_t child);
