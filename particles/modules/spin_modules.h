// The spin by age (slot 6) and spin by speed (slot 16) modules: each adds a rotation rate to the
// particles' angular velocity, from curves over the normalised age or over the speed mapped through
// a speed range. Without separate axes only the z curve acts, on the z rotation every particle has.
// A sign drawn once from each particle's seed mirrors a share of the particles. The spin by age also
// has the integrated form for particles made already aged. Both are created disabled.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "objects/core/archive_types.h"
#include "particles/core/particle_module_slots.h"
#include "particles/modules/particle_property.h"
#include "particles/values/range_curve.h"

class ParticleBuffer;
class ParticleEffectComponent;

constexpr int32_t kParticleSlotAgeSpin = 6;
constexpr int32_t kParticleSlotSpeedSpin = 16;

// The fields both modules share: the three rate curves and the separate-axes switch.
class SpinRateModule : public PendingParticleModule {
 public:
  RangeCurve rotationRateX;
  RangeCurve rotationRateY;
  RangeCurve rotationRateZ;
  bool perAxisCurves = false;

  // The properties both share: 0 to 2 the three scalars.
  static constexpr int32_t kRatePropertyCount = 3;

 protected:
  explicit SpinRateModule(int32_t slotNumber) : PendingParticleModule(slotNumber) {}
  // x and y scalar 0, z kDefaultRotationRate, one axis, disabled.
  void ResetRates();
  template <class Archive>
  void TransferRates(Archive& archive);
  float GetRateProperty(int32_t index) const;
  bool SetRateProperty(int32_t index, float value);
};

class AgeSpinModule : public SpinRateModule {
 public:
  static const char* const kTransferTypeName;

  AgeSpinModule();

  void Reset();
  ENGINE_DECLARE_PARTICLE_MODULE_TRANSFERS;

  // angular velocity += sign x rate at the age, over whole groups [first, end); nothing without
  // angular velocity streams. flipChance: the start values' flip chance in all four lanes.
  void UpdateStep(ParticleBuffer& buffer, __m128 flipChance, int32_t first, int32_t end) const;
  // Every particle of the buffer: rotation += sign x the integral of the rate up to its age x its
  // lifetime.
  void AddIntegratedRotation(ParticleBuffer& buffer, __m128 flipChance) const;
  // True when every curve in use admits the segmented integral form.
  bool AllowsProceduralBounds() const;

  static void RegisterProperties(const void* owner, ParticlePropertyList& list);
  static float GetProperty(ParticleEffectComponent& component, int32_t index);
  static void SetProperty(ParticleEffectComponent& component, int32_t index, float value);
};

class SpeedSpinModule : public SpinRateModule {
 public:
  static const char* const kTransferTypeName;

  SpeedSpinModule();

  Float2 speedRange;  // x the low speed (curve time 0), y the high one (time 1)

  void Reset();
  // A high speed not above low + kMinSpeedRangeWidth becomes that, so the range always maps.
  ENGINE_DECLARE_PARTICLE_MODULE_TRANSFERS;

  // angular velocity += sign x rate at the speed's curve time, over whole groups [first, end).
  void UpdateStep(ParticleBuffer& buffer, __m128 flipChance, int32_t first, int32_t end) const;

  // 0 to 2 the scalars, 3 the low and 4 the high speed (both keep the load rule).
  static void RegisterProperties(const void* owner, ParticlePropertyList& list);
  static float GetProperty(ParticleEffectComponent& component, int32_t index);
  static void SetProperty(ParticleEffectComponent& component, int32_t index, float value);
};
