// The axis curve force (slot 11): accelerates particles by a force given per axis as a value curve
// over the particle's normalised age, in the system's space or in world space, with random fractions
// fixed per particle or drawn afresh every step. Particles made already aged get the exact integrals
// of the force, and the bounds learn how far it can move a particle over a lifetime. Created disabled.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "foundation/math/min_max_box.h"
#include "objects/core/archive_types.h"
#include "particles/core/particle_module_slots.h"
#include "particles/modules/particle_property.h"
#include "particles/values/range_curve.h"
#include "particles/values/simd_random.h"

class ParticleBuffer;
class ParticleEffectComponent;
struct CoreSettingsModule;
struct Matrix44;
struct ParticleEffectState;

constexpr int32_t kParticleSlotAxisCurveForce = 11;

class AxisCurveForceModule : public PendingParticleModule {
 public:
  static const char* const kTransferTypeName;

  AxisCurveForceModule();

  RangeCurve forceX;
  RangeCurve forceY;
  RangeCurve forceZ;
  bool worldSpace = false;
  bool freshFractionEachStep = false;
  // Not stored: the per-step fractions; seeded with 0, reseeded with the system.
  SimdRandom stepRandom;

  // Both switches off and the three scalars 0; the enabled byte stays.
  void Reset();
  void SeedRandom(uint32_t seed);
  ENGINE_DECLARE_PARTICLE_MODULE_TRANSFERS;

  // velocity += force x dt over whole groups [first, end).
  void UpdateStep(const CoreSettingsModule& main, const ParticleEffectState& state, ParticleBuffer& buffer,
                  int32_t first, int32_t end, __m128 dt4);
  // Every particle of the buffer (made already aged): position += L^2 x the double integral of the
  // force up to its age and velocity += L x the single integral.
  void ApplyAtSpawn(const CoreSettingsModule& main, const ParticleEffectState& state, ParticleBuffer& buffer) const;
  // The box the force can move a particle over a lifetime, in the particle space; matrix takes a
  // world-space force into it.
  MinMaxBox GetDisplacementBounds(MinMaxBox& box, const Matrix44& matrix, float lifetime) const;
  // True when every curve admits the segmented integral form and no fraction is drawn per step.
  bool AllowsProceduralBounds() const;

  // 0 to 2 the three scalars, 3 the fresh-fraction switch.
  static void RegisterProperties(const void* owner, ParticlePropertyList& list);
  static float GetProperty(ParticleEffectComponent& component, int32_t index);
  static void SetProperty(ParticleEffectComponent& component, int32_t index, float value);
};
