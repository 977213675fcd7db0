// The bounds of a particle system (scanned or procedural) and the work estimates of the manager.
#include <algorithm>
#include <cmath>

#include "app/frame_clock.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_update.h"
#include "particles/modules/age_velocity_module.h"
#include "particles/modules/axis_curve_force_module.h"
#include "particles/modules/size_scaling_modules.h"
#include "particles/modules/spin_modules.h"
#include "particles/modules/trail_history_module.h"
#include "particles/particle_constants.h"
#include "particles/rendering/particle_effect_renderer.h"
#include "render/geometry/bounds/bounds_math.h"

namespace {

float Largest3(const Float3& v) { return std::max(v.x, std::max(v.y, v.z)); }

// Four-lane minima and maxima of the positions over whole groups (the padding repeats the last
// particle).
void ScanPositions(const ParticleBuffer& buffer, Float3& outMin, Float3& outMax) {
  __m128 lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    // Starting from inverted extremes lets the first group replace both ends. An empty buffer
    // would leave the box inverted, which is why ComputeSystemBounds handles that case before
    // calling.
    lo[a] = _mm_set1_ps(kHuge);
    hi[a] = _mm_set1_ps(-kHuge);
  }
  const float* streams[3] = {buffer.positionX.data, buffer.positionY.data, buffer.positionZ.data};
  // Rounds the count up to whole groups of four: 5 particles read 8 entries. The extra lanes must
  // hold valid positions, and the streams must be 16-byte aligned for the load.
  const int32_t end = (buffer.Count() + 3) & ~3;
  for (int32_t i = 0; i < end; i += 4) {
    for (int a = 0; a < 3; ++a) {
      const __m128 p = _mm_load_ps(streams[a] + i);
      lo[a] = _mm_min_ps(lo[a], p);
      hi[a] = _mm_max_ps(hi[a], p);
    }
  }
  float* outLo[3] = {&outMin.x, &outMin.y, &outMin.z};
  float* outHi[3] = {&outMax.x, &outMax.y, &outMax.z};
  for (int a = 0; a < 3; ++a) {
    alignas(16) float l[4], h[4];
    _mm_store_ps(l, lo[a]);
    _mm_store_ps(h, hi[a]);
    *outLo[a] = std::min(std::min(l[0], l[1]), std::min(l[2], l[3]));
    *outHi[a] = std::max(std::max(h[0], h[1]), std::max(h[2], h[3]));
  }
}

void GrowToPoint(Float3& lo, Float3& hi, const Float3& p) {
  lo = Float3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
  hi = Float3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
}

// The tail points of stretched billboards: position - v k with v the full velocity and
// k = baseStretch x size / |v| + speedStretch (no length term at rest).
void ScanStretchedTails(const ParticleBuffer& buffer, const ParticleRenderSettings& settings, Float3& lo, Float3& hi) {
  // This loop is scalar and uses the exact count, so it does not depend on the velocity or size
  // padding.
  const int32_t count = buffer.Count();
  for (int32_t i = 0; i < count; ++i) {
    const float vx = buffer.velocityX.data[i] + buffer.moduleVelocityX.data[i];
    const float vy = buffer.velocityY.data[i] + buffer.moduleVelocityY.data[i];
    const float vz = buffer.velocityZ.data[i] + buffer.moduleVelocityZ.data[i];
    const float s = vx * vx + vy * vy + vz * vz;
    // Avoids dividing by zero for a resting particle. For velocity (3, 4, 0), baseStretch 2, size
    // 0.5 and speedStretch 0.1, k is 0.2 × 2 × 0.5 + 0.1 = 0.3, which puts the tail 1.5 behind the
    // position.
    const float inverse = s <= kStretchSpeedEpsilon ? 0.0f : 1.0f / std::sqrt(s);
    const float k = inverse * settings.baseStretch * buffer.sizeX.data[i] + settings.speedStretch;
    GrowToPoint(lo, hi, Float3{buffer.positionX.data[i] - vx * k, buffer.positionY.data[i] - vy * k,
                               buffer.positionZ.data[i] - vz * k});
  }
}

// The oldest trail point of every particle whose ring holds points, in the particle space.
void ScanOldestTrailPoints(const ParticleEffectComponent& component, const ParticleBuffer& buffer,
                           const ParticleEffectState& state, Float3& lo, Float3& hi) {
  const ParticleHistoryRing& rings = buffer.historyRings;
  const int32_t count = buffer.Count();
  // The rings may be absent, have no length or cover fewer particles than the buffer holds;
  // leaving here keeps the indexing below in range.
  if (!buffer.hasHistoryRings || rings.ringLength == 0 || rings.count.size < static_cast<size_t>(count)) return;
  const auto* trail = static_cast<const TrailHistoryModule*>(component.ModuleAt(kParticleSlotTrail));
  // Points need converting just when they are stored in world space while the system simulates in
  // another space; otherwise they already match lo and hi.
  const bool fromWorld = trail->pointsInWorldSpace && component.GetCoreSettings()->particleSpace != kWorldSpace;
  for (int32_t i = 0; i < count; ++i) {
    if (rings.count.data[i] == 0) continue;
    // Each particle owns ringLength consecutive entries, and start gives the oldest one within
    // them: with a ringLength of 8, particle 2 and start 3 read entry 19.
    const ParticleScriptVector& oldest =
        rings.points.data[static_cast<size_t>(i) * rings.ringLength + rings.start.data[i]];
    Float3 p{oldest.v[0], oldest.v[1], oldest.v[2]};
    if (fromWorld) p = state.worldToLocal.MultiplyPoint3(p);
    GrowToPoint(lo, hi, p);
  }
}

void ProceduralBox(const ParticleEffectComponent& component, const ParticleEffectState& state,
                   const ParticleEffectRenderer* renderer, Float3& lo, Float3& hi) {
  // No particle is read here. The box comes from the extremes of the settings, so it covers a
  // whole lifetime in advance and need not follow the particles.
  const StartValuesModule& start = *component.GetStartValues();
  const float L = start.lifetimeAtSpawn.GetValueRange().max;
  const ParticleValueRange speed = start.speedAtSpawn.GetValueRange();
  // Distances along the default axis at the end of the longest life: a lifetime of 5 and speeds
  // from 1 to 3 give 5 and 15. Both ends are kept because a negative speed travels the other way.
  const float d0 = speed.min * L, d1 = speed.max * L;
  // The origin is included for particles that have just been born.
  lo = hi = Float3{kZeroVector[0], kZeroVector[1], kZeroVector[2]};
  GrowToPoint(lo, hi, Float3{kDefaultAxis[0] * d0, kDefaultAxis[1] * d0, kDefaultAxis[2] * d0});
  GrowToPoint(lo, hi, Float3{kDefaultAxis[0] * d1, kDefaultAxis[1] * d1, kDefaultAxis[2] * d1});
  if (component.shape.enabled) {
    // Starts from the current corners because the shape's result replaces lo and hi instead of
    // being added to them.
    MinMaxBox box{lo, hi};
    component.shape.AddBounds(box, state.emitterScaleForShape, d0, d1);
    lo = box.minimum;
    hi = box.maximum;
  }
  const Float3 g = start.QueryGravity();
  // The fall grows with the square of time, so the longest life gives the largest one. Reading the
  // plain scalar relies on the constant mode that CanUseProceduralBounds demands.
  const float k = L * L * kHalfGravity * start.gravityScale.scalar;
  Float3 d{g.x * k, g.y * k, g.z * k};
  if (component.GetCoreSettings()->particleSpace != kWorldSpace) d = state.worldToLocal.MultiplyVector3(d);
  // Widens just the side the fall points to: a d of (0, -20, 0) lowers lo.y by 20 and leaves hi
  // alone, since young particles have not fallen yet.
  hi = Float3{hi.x + std::max(d.x, 0.0f), hi.y + std::max(d.y, 0.0f), hi.z + std::max(d.z, 0.0f)};
  lo = Float3{lo.x + std::min(d.x, 0.0f), lo.y + std::min(d.y, 0.0f), lo.z + std::min(d.z, 0.0f)};
  if (component.IsModuleEnabled(kParticleSlotAgeVelocity)) {
    // A displacement moves with the rotation only.
    Matrix44 rotation = state.worldToLocal;
    rotation.m[12] = rotation.m[13] = rotation.m[14] = 0.0f;
    MinMaxBox box;
    static_cast<const AgeVelocityModule*>(component.ModuleAt(kParticleSlotAgeVelocity))
        ->GetBoundsContribution(box, rotation, L);
    // The displacement can add to any position already in the box, so the corners are summed: a
    // hi.x of 4 and a reach of 3 give 7.
    hi = Float3{hi.x + box.maximum.x, hi.y + box.maximum.y, hi.z + box.maximum.z};
    lo = Float3{lo.x + box.minimum.x, lo.y + box.minimum.y, lo.z + box.minimum.z};
  }
  if (component.IsModuleEnabled(kParticleSlotAxisCurveForce)) {
    MinMaxBox box;
    static_cast<const AxisCurveForceModule*>(component.ModuleAt(kParticleSlotAxisCurveForce))
        ->GetDisplacementBounds(box, state.worldToLocal, L);
    hi = Float3{hi.x + box.maximum.x, hi.y + box.maximum.y, hi.z + box.maximum.z};
    lo = Float3{lo.x + box.minimum.x, lo.y + box.minimum.y, lo.z + box.minimum.z};
  }
  if (renderer != nullptr && renderer->settings.renderMode == kParticleStretchedQuad) {
    // The longest tail a particle of the fastest start speed can draw.
    const float z = (start.sizePerAxis ? start.sizeAtSpawnY : start.sizeAtSpawnX).GetValueRange().max;
    float length = renderer->settings.speedStretch;
    // Skipped for speeds near zero, where the division would blow up.
    if (speed.max > kStretchSpeedEpsilon) length += renderer->settings.baseStretch * z / speed.max;
    // This g is a scalar margin that hides the gravity vector of the same name. It is applied to
    // all sides below because the direction of flight is not tracked here.
    const float g = length * kStretchFactor * speed.max;
    lo = Float3{lo.x - g, lo.y - g, lo.z - g};
    hi = Float3{hi.x + g, hi.y + g, hi.z + g};
  }
}

// The largest factor a size module's curves reach (x, or all three with three-axis sizes); a
// negative factor draws a size of 0.
float LargestSizeFactor(const SizeScaleModule& module, bool threeAxis) {
  float largest = module.CurveOfAxis(0).GetValueRange().max;
  if (threeAxis) {
    largest = std::max(largest, module.CurveOfAxis(1).GetValueRange().max);
    largest = std::max(largest, module.CurveOfAxis(2).GetValueRange().max);
  }
  return std::max(largest, 0.0f);
}

// The half size of the largest particle (and of the script-set sizes).
float SizeMargin(const ParticleEffectComponent& component, const ParticleBuffer& buffer,
                 const ParticleEffectState& state, const ParticleEffectRenderer* renderer) {
  const StartValuesModule& start = *component.GetStartValues();
  float m = start.sizeAtSpawnX.GetValueRange().max;
  if (buffer.has3DSize) {
    m = std::max(m, std::max(start.sizeAtSpawnY.GetValueRange().max, start.sizeAtSpawnZ.GetValueRange().max));
  }
  m *= kSizeMargin;
  // Multiplying the modules' separate maxima gives an upper limit even if they are reached at
  // different moments: factors of 2 and 1.5 count as 3.
  for (int32_t slot : {kParticleSlotSizeByAge, kParticleSlotSpeedSize}) {
    if (component.IsModuleEnabled(slot)) {
      m *= LargestSizeFactor(*static_cast<const SizeScaleModule*>(component.ModuleAt(slot)), buffer.has3DSize);
    }
  }
  // Compared after the module factors, so script-set sizes are not scaled by those curves, but the
  // mesh extent and emitter scale below still apply to them.
  m = std::max(m, state.largestScriptSize);
  if (renderer != nullptr && renderer->settings.renderMode == kParticleMeshParticles &&
      renderer->settings.largestMeshExtent != kBaselineFloat) {
    m *= renderer->settings.largestMeshExtent;
  }
  // A world-space box is returned by GetWorldBounds without a transform, so the emitter scale must
  // enter here. In other spaces localToWorld brings it in later, and applying it here would count
  // it twice.
  if (component.GetCoreSettings()->particleSpace == kWorldSpace) m *= Largest3(state.emitterScale);
  return m;
}

}  // namespace

// Stores the box in the system's own particle space, either scanned from the live particles or
// derived from the settings; GetWorldBounds converts it on request. A set rescanBounds forces the
// scan even for a procedural system and is not cleared here.
void ComputeSystemBounds(ParticleEffectComponent& component, ParticleBuffer& buffer, ParticleEffectState& state) {
  const ParticleEffectRenderer* renderer = FindParticleRenderer(component.GetOwner());
  // Must come before the scan, which reads whole groups of four.
  buffer.PadToMultipleOfFour();
  Float3 lo, hi;
  if (!state.proceduralBounds || state.rescanBounds) {
    if (buffer.Count() == 0) {
      // With no particles the box shrinks to the emitter's place: its translation in world space,
      // the origin otherwise. The margin below still gives it some size.
      lo = hi = component.GetCoreSettings()->particleSpace == kWorldSpace
                    ? state.localToWorld.GetTranslation()
                    : Float3{kZeroVector[0], kZeroVector[1], kZeroVector[2]};
    } else {
      ScanPositions(buffer, lo, hi);
      if (renderer != nullptr && renderer->settings.renderMode == kParticleStretchedQuad) {
        ScanStretchedTails(buffer, renderer->settings, lo, hi);
      }
    }
    if (component.IsModuleEnabled(kParticleSlotTrail)) ScanOldestTrailPoints(component, buffer, state, lo, hi);
  } else {
    ProceduralBox(component, state, renderer, lo, hi);
  }
  float m = SizeMargin(component, buffer, state, renderer);
  if (renderer != nullptr) {
    const Float3& pivot = renderer->settings.pivot;
    // The largest pivot component widens the box equally on all axes, so the result does not
    // depend on how a particle is turned.
    m += std::max(std::fabs(pivot.x), std::max(std::fabs(pivot.y), std::fabs(pivot.z)));
  }
  state.boundsMin = Float3{lo.x - m, lo.y - m, lo.z - m};
  state.boundsMax = Float3{hi.x + m, hi.y + m, hi.z + m};
}

// Tells whether ProceduralBox can stand in for a scan. One failed check is enough to refuse; the
// spin, velocity and force modules decide for themselves from their own settings.
bool CanUseProceduralBounds(const ParticleEffectComponent& component) {
  if (component.GetCoreSettings()->particleSpace != kLocalSpace) return false;
  if (component.emission.ratePerDistance.scalar != kBaselineFloat) return false;
  // These slots rule out the procedural box merely by being enabled. A new module whose motion
  // ProceduralBox does not account for needs its slot here or a check of its own.
  for (int32_t slot : {12, 13, 14, 16, 18, 19, 20, 22}) {
    if (component.IsModuleEnabled(slot)) return false;
  }
  // ProceduralBox reads just the scalar of the gravity scale, which would miss the range of a
  // curve.
  if (component.GetStartValues()->gravityScale.mode != kRangeCurveConstant) return false;
  if (component.IsModuleEnabled(kParticleSlotAgeSpin) &&
      !static_cast<const AgeSpinModule*>(component.ModuleAt(kParticleSlotAgeSpin))->AllowsProceduralBounds()) {
    return false;
  }
  if (component.IsModuleEnabled(kParticleSlotAgeVelocity) &&
      !static_cast<const AgeVelocityModule*>(component.ModuleAt(kParticleSlotAgeVelocity))->AllowsProceduralBounds()) {
    return false;
  }
  if (component.IsModuleEnabled(kParticleSlotAxisCurveForce) &&
      !static_cast<const AxisCurveForceModule*>(component.ModuleAt(kParticleSlotAxisCurveForce))
           ->AllowsProceduralBounds()) {
    return false;
  }
  return true;
}

// Converts the corners that ComputeSystemBounds last stored and recomputes nothing, so the answer
// is as old as that call.
AABB GetWorldBounds(const ParticleEffectComponent& component) {
  const ParticleEffectState& state = *component.GetState();
  const Float3& lo = state.boundsMin;
  const Float3& hi = state.boundsMax;
  // The box is built from centre and half extents: corners at -1 and 3 give a centre of 1 and an
  // extent of 2.
  const AABB box{Float3{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f},
                 Float3{(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f}};
  if (component.GetCoreSettings()->particleSpace == kWorldSpace) return box;
  return TransformAABB(box, state.localToWorld);
}

// Adds the steady emission over the shortest lifetime to the largest group of bursts that can be
// alive together over the longest one.
int32_t EstimateInitialCapacity(const ParticleEffectComponent& component) {
  const ParticleValueRange L = component.GetStartValues()->lifetimeAtSpawn.GetValueRange();
  const SpawnRateModule& rate = component.emission;
  const ParticleValueRange A = rate.ratePerSecond.GetValueRange();
  const ParticleValueRange B = rate.ratePerDistance.GetValueRange();
  // The lower ends: rounded to the nearest whole number, one more where that fell below.
  const float exact = (A.min + B.min) * L.min;
  float rounded = std::nearbyint(exact);
  // Together with the line above this rounds up: 7.3 becomes 7 and then 8, while 7.6 is already 8
  // and stays.
  if (rounded < exact) rounded += kUnitLanes;
  // 2147483520 is the largest float below 2^31; converting anything larger to int32_t would be
  // undefined. Negative and NaN values end as 0.
  const int32_t base = rounded >= 2147483520.0f ? INT32_MAX : (rounded > 0.0f ? static_cast<int32_t>(rounded) : 0);
  uint32_t widest = 0;
  const int32_t inUse = std::clamp(rate.burstsInUse, 0, kMaxBursts);
  for (int32_t i = 0; i < inUse; ++i) {
    uint32_t window = static_cast<uint32_t>(rate.burstMaxCounts[i]);
    // Stops at the first burst later than the window, so the bursts must be sorted by time. With
    // times 0, 1 and 4, counts 10, 20 and 30 and a longest life of 3, the windows hold 30, 50 and
    // 30, and 50 wins.
    for (int32_t j = i + 1; j < inUse && !(rate.burstTimes[j] > rate.burstTimes[i] + L.max); ++j) {
      window += static_cast<uint32_t>(rate.burstMaxCounts[j]);
    }
    widest = std::max(widest, window);
  }
  // The sum is made in 64 bits because base may already be INT32_MAX.
  const int64_t total = static_cast<int64_t>(base) + widest;
  return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

// Estimates work by replaying the emission of the coming steps without simulating particles or
// changing the system's state.
int32_t EstimateUpdateCost(ParticleEffectComponent& component, ParticleEffectState& state, float dt, bool useFixed,
                           int32_t costPerParticle) {
  const CoreSettingsModule& main = *component.GetCoreSettings();
  const FrameClock* clock = GetFrameClock();
  float step = dt;
  if (useFixed) {
    step = clock != nullptr ? clock->fixed.delta : kBaselineFloat;
  } else if (clock != nullptr && clock->maximumParticleDelta > kBaselineFloat && dt > clock->maximumParticleDelta) {
    // Splits a long frame into equal steps no longer than the maximum: a dt of 0.1 with a limit of
    // 0.03 gives 4 steps of 0.025.
    step = dt / std::ceil(dt / clock->maximumParticleDelta);
  }
  step *= main.timeScale;
  // The negated comparison also rejects NaN. It keeps a zero or negative step away from the loop
  // below, where remaining would not shrink.
  if (!(static_cast<double>(step) >= kTimeEpsilon)) return 0;
  // The counts draw from a record of their own: the state's carry and generator stay as they are.
  SpawnRateAccumulator local;
  local.interval = local.carry = 0.0f;
  SeedParticleRandom(local.random, main.randomSeed);
  int64_t particles = component.GetBuffer()->Count();
  int64_t total = 0;
  const int64_t cost = std::max(costPerParticle, 0);
  const SpawnRateModule& rate = component.emission;
  if (rate.enabled) {
    float t0 = state.systemTime;
    float remaining = dt;
    // The second condition ends the loop once the cap is reached, as further steps could not
    // change the result.
    while (step <= remaining && total * cost < kMaxUpdateCost) {
      remaining -= step;
      float t1 = (dt - remaining) + t0;
      // A looping system wraps around, so 6 in a duration of 5 becomes 1; otherwise time stops at
      // the duration.
      t1 = main.looping ? std::fmod(t1, main.duration) : std::min(t1, main.duration);
      int32_t spread = 0;
      // CountOverTime counts the bursts of the span too.
      particles += rate.CountOverTime(local, spread, t0, t1, main.duration);
      // Sums the particles handled per step, with no deaths subtracted: 100 live particles and 10
      // births in each of 3 steps give 110 + 120 + 130 = 360.
      total += particles;
      t0 = t1;
    }
  }
  // For that example the result is (360 + 5 + 130) × cost, limited to the cap. With emission
  // disabled total stays 0, so 100 live particles count as 105.
  return static_cast<int32_t>(std::min<int64_t>((total + 5 + particles) * cost, kMaxUpdateCost));
}
