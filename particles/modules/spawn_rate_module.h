// How many particles a system makes over a span of its cycle: continuously by time and by distance,
// and in up to four bursts at set cycle times. Lives inline in the component (slot 4).
#pragma once

#include <cstdint>

#include "objects/core/archive_types.h"
#include "foundation/math/vector_math.h"
#include "particles/core/particle_effect_state.h"
#include "particles/core/particle_module_slots.h"
#include "particles/particle_constants.h"
#include "particles/values/range_curve.h"


constexpr int32_t kParticleSlotSpawnRate = 4;

class SpawnRateModule : public PendingParticleModule {
 public:
  static const char* const kTransferTypeName;
  static constexpr int16_t kTransferVersion = 3;

  SpawnRateModule();

  RangeCurve ratePerSecond;
  RangeCurve ratePerDistance;
  float burstTimes[kMaxBursts];
  int32_t burstMinCounts[kMaxBursts];
  int32_t burstMaxCounts[kMaxBursts];
  int32_t burstsInUse;

  void Reset();
  // burstsInUse within 0..kMaxBursts (the arrays' size), for loads and setters alike.
  void SetBurstsInUse(int32_t count);

  ENGINE_DECLARE_PARTICLE_MODULE_TRANSFERS;

  // Particles for the cycle span t0..t1 (wrapping when t0 > t1), bursts included; continuousCount
  // receives the continuous part.
  int32_t CountOverTime(SpawnRateAccumulator& accumulator, int32_t& continuousCount, float t0, float t1,
                        float duration) const;
  // Particles for an emitter movement at cycle time t.
  int32_t CountOverDistance(SpawnRateAccumulator& accumulator, const Float3& movement, float t, float factor,
                            float duration) const;
  // Burst particles whose time lies in [from, to).
  int32_t CountBursts(SpawnRateAccumulator& accumulator, float from, float to) const;
};

// Adds amount to the carry, moves its whole part out (into count, returned plus extra) and sets the
// interval.
int32_t AccumulateEmission(SpawnRateAccumulator& accumulator, int32_t& count, double amount, int32_t extra);
