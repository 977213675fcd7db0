/*
 * Slows particles that exceed a limit by removing part of the excess on each update. Update turns
 * the damping and the step into one factor per lane, then runs LimitPerAxis or the LimitSpeed loop
 * that suits the curve. Both test the sum of velocity and module velocity but write only the
 * velocity, so the module velocity must be in place beforehand. Random limits are derived again
 * from each particle's stored seed, so the module keeps no random state.
 */
#include "particles/modules/speed_limit_module.h"

#include <cmath>

#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_effect_manager.h"
#include "particles/modules/core_settings_module.h"
#include "particles/particle_constants.h"
#include "particles/values/particle_lanes.h"
#include "particles/values/simd_random.h"
#include "serialization/archives/archives.h"

const char* const SpeedLimitModule::kTransferTypeName = "SpeedLimitModule";

namespace {

constexpr int32_t kDampingProperty = 4;
// The position is the property index: it must match the curve arrays in GetProperty and
// SetProperty, with the damping last at kDampingProperty.
constexpr const char* kPropertyNames[] = {"maxSpeedX", "maxSpeedY", "maxSpeedZ", "maxSpeed", "overspeedDamping"};

// The cast is unchecked and relies on slot 13 holding this type; callers test the result for null.
SpeedLimitModule* SpeedLimitOf(ParticleEffectComponent& component) {
  return static_cast<SpeedLimitModule*>(component.ModuleAt(kParticleSlotSpeedLimit));
}

float ClampDamping(float d) {
  if (!(d >= 0.0f)) return 0.0f;  // a NaN too
  return d > kUnitFloat ? kUnitFloat : d;
}

// The seeds are only read, so a particle with an unchanged seed draws the same numbers at every
// update and its limit does not jitter.
__m128i SeedsPlusOffset(const ParticleBuffer& buffer, int32_t i) {
  return _mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(buffer.randomSeed.data + i)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(kVelocityLimitSeedOffset)));
}


inline __m128 SelectLanes(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

// Chosen once in Update and resolved at compile time, so the loop does not test the kind for each
// group.
enum class LimitKind { kConstant, kCurve, kRandomCurves, kGeneric };

// Scales the total to the reduced speed and keeps its direction. Total (3, 4, 0) has speed 5; with
// limit 3 and f = 0.5 the reduced speed is 5 + (3 - 5) * 0.5 = 4 and the scale 0.8, giving (2.4,
// 3.2, 0), from which the module velocity is then subtracted.
template <LimitKind kKind>
void LimitSpeed(const RangeCurve& curve, ParticleBuffer& buffer, int32_t first, int32_t end, __m128 f) {
  const __m128 constant = _mm_set1_ps(curve.scalar);
  const __m128 ageToCurve = _mm_set1_ps(kAgeToCurveTime);
  const __m128 minSquared = _mm_set1_ps(kMinSpeedSquared);
  float* const v[3] = {buffer.velocityX.data, buffer.velocityY.data, buffer.velocityZ.data};
  const float* const m[3] = {buffer.moduleVelocityX.data, buffer.moduleVelocityY.data, buffer.moduleVelocityZ.data};
  for (int32_t i = first; i < end; i += 4) {
    __m128 limit;
    if constexpr (kKind == LimitKind::kConstant) {
      limit = constant;
    } else {
      const __m128 t = _mm_mul_ps(_mm_load_ps(buffer.normalizedAge.data + i), ageToCurve);
      if constexpr (kKind == LimitKind::kCurve) {
        limit = curve.maxSegments.Evaluate4(t);
      } else {
        const __m128 r = SimdRandom::DrawOnce(SeedsPlusOffset(buffer, i));
        if constexpr (kKind == LimitKind::kRandomCurves) {
          const __m128 hi = curve.maxSegments.Evaluate4(t);
          const __m128 lo = curve.minSegments.Evaluate4(t);
          limit = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(hi, lo), r), lo);
        } else {
          limit = curve.Evaluate4(t, r);
        }
      }
    }
    __m128 velocity[3], module[3], total[3];
    for (int a = 0; a < 3; ++a) {
      velocity[a] = _mm_load_ps(v[a] + i);
      module[a] = _mm_load_ps(m[a] + i);
      total[a] = _mm_add_ps(velocity[a], module[a]);
    }
    const __m128 w = _mm_add_ps(_mm_add_ps(_mm_mul_ps(total[0], total[0]), _mm_mul_ps(total[1], total[1])),
                                _mm_mul_ps(total[2], total[2]));
    const __m128 speed = _mm_sqrt_ps(w);
    const __m128 limited = _mm_cmplt_ps(limit, speed);
    const __m128 reduced = _mm_add_ps(speed, _mm_mul_ps(_mm_sub_ps(limit, speed), f));
    // No direction for a particle at rest.
    const __m128 scale = _mm_and_ps(_mm_mul_ps(particle_lanes::RefinedInverseSqrt(w), reduced), _mm_cmpgt_ps(w, minSquared));
    // Lanes under their limit keep their velocity exactly.
    for (int a = 0; a < 3; ++a) {
      const __m128 next = _mm_sub_ps(_mm_mul_ps(total[a], scale), module[a]);
      _mm_store_ps(v[a] + i, SelectLanes(limited, next, velocity[a]));
    }
  }
}

// Limits each axis on its own, so the direction can change: total (5, -1, 0) with limits of 2 and
// f = 1 becomes (2, -1, 0). With convert set, the total is taken into the other space for the
// limiting and back afterwards.
void LimitPerAxis(const SpeedLimitModule& module, bool convert, const SpaceConversionLanes& forward,
                  const SpaceConversionLanes& backward, ParticleBuffer& buffer, int32_t first, int32_t end, __m128 f) {
  const __m128 ageToCurve = _mm_set1_ps(kAgeToCurveTime);
  float* const v[3] = {buffer.velocityX.data, buffer.velocityY.data, buffer.velocityZ.data};
  const float* const m[3] = {buffer.moduleVelocityX.data, buffer.moduleVelocityY.data, buffer.moduleVelocityZ.data};
  const RangeCurve* curves[3] = {&module.maxSpeedX, &module.maxSpeedY, &module.maxSpeedZ};
  for (int32_t i = first; i < end; i += 4) {
    SimdRandom random;
    // One seed feeds three successive draws, one per axis; changing their order would give
    // existing seeds other limits.
    random.Seed(SeedsPlusOffset(buffer, i));
    __m128 r[3];
    for (int a = 2; a >= 0; --a) r[a] = random.NextFloats();  // the third draw is X's
    const __m128 t = _mm_mul_ps(_mm_load_ps(buffer.normalizedAge.data + i), ageToCurve);
    __m128 velocity[3], moduleVelocity[3], total[3];
    for (int a = 0; a < 3; ++a) {
      velocity[a] = _mm_load_ps(v[a] + i);
      moduleVelocity[a] = _mm_load_ps(m[a] + i);
      total[a] = _mm_add_ps(velocity[a], moduleVelocity[a]);
    }
    if (convert) ConvertLanes(forward, total[0], total[1], total[2]);
    __m128 any = _mm_setzero_ps();
    for (int a = 0; a < 3; ++a) {
      const __m128 limit = curves[a]->Sample4(t, r[a]);
      // Must compare before the next line overwrites total[a]. One axis over its limit marks the
      // whole lane, because converting back mixes the axes; unmarked lanes keep their stored
      // velocity, free of rounding from the round trip.
      any = _mm_or_ps(any, _mm_cmplt_ps(limit, _mm_andnot_ps(_mm_set1_ps(-0.0f), total[a])));
      total[a] = ApplyVelocityLimit(total[a], limit, f);
    }
    if (convert) ConvertLanes(backward, total[0], total[1], total[2]);
    for (int a = 0; a < 3; ++a) {
      _mm_store_ps(v[a] + i, SelectLanes(any, _mm_sub_ps(total[a], moduleVelocity[a]), velocity[a]));
    }
  }
}

}  // namespace

// Works on the magnitude and multiplies the sign back in: v = -5, limit 3 and factor 0.5 give 5 -
// 1 = 4, then -4. A v of zero has sign 0 and stays zero.
__m128 ApplyVelocityLimit(__m128 v, __m128 limit, __m128 factor) {
  const __m128 a = _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
  const __m128 reduced = SelectLanes(_mm_cmplt_ps(limit, a), _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(limit, a), factor)), a);
  const __m128 zero = _mm_setzero_ps();
  const __m128 sign = _mm_or_ps(_mm_and_ps(_mm_cmpgt_ps(v, zero), _mm_set1_ps(1.0f)),
                                _mm_and_ps(_mm_cmplt_ps(v, zero), _mm_set1_ps(-1.0f)));
  return _mm_mul_ps(reduced, sign);
}

SpeedLimitModule::SpeedLimitModule() : PendingParticleModule(kParticleSlotSpeedLimit) { Reset(); }

void SpeedLimitModule::Reset() {
  enabled = false;
  for (RangeCurve* curve : {&maxSpeedX, &maxSpeedY, &maxSpeedZ, &maxSpeed}) curve->Construct();
  inWorldSpace = false;
  perAxisCurves = false;
  overspeedDamping = kUnitFloat;
}

// The order of these calls is the stored layout, with perAxisCurves before inWorldSpace, unlike
// the declaration. Reordering them would make data already written load into the wrong fields.
template <class Archive>
void SpeedLimitModule::Transfer(Archive& archive) {
  TransferHeader(archive);
  archive.Transfer(maxSpeedX, "maxSpeedX");
  archive.Transfer(maxSpeedY, "maxSpeedY");
  archive.Transfer(maxSpeedZ, "maxSpeedZ");
  archive.Transfer(maxSpeed, "maxSpeed");
  archive.Transfer(perAxisCurves, "perAxisCurves");
  archive.Transfer(inWorldSpace, "inWorldSpace");
  archive.Align();
  archive.Transfer(overspeedDamping, "overspeedDamping");
}
ENGINE_INSTANTIATE_TRANSFERS(SpeedLimitModule);

ENGINE_DEFINE_PARTICLE_MODULE_TRANSFERS(SpeedLimitModule)
void SpeedLimitModule::RemapReferences(ReferenceRemapper&) {}

void SpeedLimitModule::ValidateAfterLoad() {
  overspeedDamping = ClampDamping(overspeedDamping);
  for (RangeCurve* curve : {&maxSpeedX, &maxSpeedY, &maxSpeedZ, &maxSpeed}) {
    // The negated comparison also sends a NaN to zero. The refresh follows so that it sees the
    // corrected scalar.
    if (!(static_cast<double>(curve->scalar) > kNonNegativeFloor)) curve->scalar = 0.0f;
    curve->RefreshSegments();
  }
}

// The step goes into an exponent, and powers multiply: a base of 0.5 raised to 1 in each of two
// steps gives 0.25, the same as raised to 2 in one. The power term thus depends on the time passed
// and not on how it is split.
__m128 SpeedLimitModule::DampenFactor(__m128 stepVector) const {
  // The base in double, kept as a float; the power per lane.
  const float base = static_cast<float>(kUnitDouble - static_cast<double>(overspeedDamping));
  alignas(16) float step[4];
  alignas(16) float factor[4];
  _mm_store_ps(step, stepVector);
  for (int k = 0; k < 4; ++k) {
    // A zero base with a zero step gives a power of 1, not 0.
    const double power = std::pow(static_cast<double>(base), static_cast<double>(kDampenRate[k] * step[k]));
    factor[k] = kDampenBase[k] - static_cast<float>(power);
  }
  return _mm_load_ps(factor);
}

void SpeedLimitModule::Update(const CoreSettingsModule& main, const ParticleEffectState& state,
                              ParticleBuffer& buffer, int32_t first, int32_t end, __m128 stepVector) const {
  const __m128 f = DampenFactor(stepVector);
  // inWorldSpace matters only on this path; LimitSpeed compares the total speed in the particles'
  // own space.
  if (perAxisCurves) {
    SpaceConversionRows forward, backward;
    const bool convert = SelectSpaceConversionPair(forward, backward, main.particleSpace == kWorldSpace, inWorldSpace,
                                                   state.worldToLocal, state.localToWorld);
    LimitPerAxis(*this, convert, BroadcastRows(forward), BroadcastRows(backward), buffer, first, end, f);
    return;
  }
  if (maxSpeed.mode == kRangeCurveConstant) return LimitSpeed<LimitKind::kConstant>(maxSpeed, buffer, first, end, f);
  // Must precede the tests below, whose loops read the curve segments directly.
  if (maxSpeed.segmentsValid == 0) return LimitSpeed<LimitKind::kGeneric>(maxSpeed, buffer, first, end, f);
  if (maxSpeed.UsesMinCurve()) return LimitSpeed<LimitKind::kRandomCurves>(maxSpeed, buffer, first, end, f);
  LimitSpeed<LimitKind::kCurve>(maxSpeed, buffer, first, end, f);
}

void SpeedLimitModule::RegisterProperties(const void* owner, ParticlePropertyList& list) {
  for (int32_t i = 0; i <= kDampingProperty; ++i) {
    list.PushBack(ParticleAnimatedProperty{owner, i, kAnimatedPropertyFloat, kPropertyNames[i]});
  }
}

float SpeedLimitModule::GetProperty(ParticleEffectComponent& component, int32_t index) {
  const SpeedLimitModule* module = SpeedLimitOf(component);
  if (module == nullptr) return 0.0f;
  const RangeCurve* curves[4] = {&module->maxSpeedX, &module->maxSpeedY, &module->maxSpeedZ, &module->maxSpeed};
  if (index >= 0 && index < 4) return curves[index]->scalar;
  // An unknown index reads as 0, like a missing module.
  return index == kDampingProperty ? module->overspeedDamping : 0.0f;
}

void SpeedLimitModule::SetProperty(ParticleEffectComponent& component, int32_t index, float value) {
  SpeedLimitModule* module = SpeedLimitOf(component);
  if (module == nullptr || index < 0 || index > kDampingProperty) return;
  // Comes after the rejected cases, which then cost no wait, and before the first write to the
  // module.
  WaitForParticleUpdate(true);
  RangeCurve* curves[4] = {&module->maxSpeedX, &module->maxSpeedY, &module->maxSpeedZ, &module->maxSpeed};
  if (index < 4) {
    curves[index]->SetScalar(value);
  } else {
    // Held as the load holds it: a damping above 1 would raise a negative base to a fractional power.
    module->overspeedDamping = ClampDamping(value);
  }
}
