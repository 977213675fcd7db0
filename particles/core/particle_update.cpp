/*
 * Advances particle systems through time, step by step for running ones and by a shortcut for
 * restarts. RunUpdateNow brackets UpdateSystem with the prepare and finish calls; UpdateSystem
 * banks the scaled time in pendingTime, and RunSimulationSteps spends it in equal steps. A normal
 * step changes velocities, integrates and removes the dead, runs the second module pass, and only
 * then emits. A prefill step only queues spawn requests, which RealisePendingSpawns later places
 * by closed formulas. ParticleEffectState carries clock, delay, carry and motion between calls,
 * and ParticleBuffer holds the streams, worked on in aligned groups of four that include padding
 * lanes.
 */
#include "particles/core/particle_update.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/frame_clock.h"
#include "foundation/reporting/report.h"
#include "objects/core/object.h"
#include "objects/core/type_registry.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/interfaces/physics2d_module_interface.h"
#include "objects/transforms/transform.h"
#include "particles/core/particle_effect_component.h"
#include "particles/core/particle_effect_manager.h"
#include "particles/core/sub_emitters.h"
#include "particles/modules/age_velocity_module.h"
#include "particles/modules/attached_light_module.h"
#include "particles/modules/axis_curve_force_module.h"
#include "particles/modules/collision_response_module.h"
#include "particles/modules/spawn_kernels.h"
#include "particles/modules/speed_limit_module.h"
#include "particles/modules/spin_modules.h"
#include "particles/modules/trail_history_module.h"
#include "particles/modules/trigger_volume_module.h"
#include "particles/modules/turbulence_module.h"
#include "particles/modules/wind_response_module.h"
#include "particles/particle_constants.h"
#include "particles/values/simd_random.h"
#include "particles/modules/sub_emitter_module.h"
#include "physics/system/physics_constants.h"
#include "physics/system/physics_module_interface.h"
#include "render/geometry/bounds/bounds_math.h"

namespace {

// When set, it is told the range before the first pass and before the fused step. The time it gets
// is lane 0 of the step, which for a group of new particles is the first one's age, not a common
// step.
ParticlePassObserver gPassObserver = nullptr;

// Without a clock the result is kBaselineFloat, a step ComputeFastForward refuses.
float ClockFixedDelta() {
  const FrameClock* clock = GetFrameClock();
  return clock != nullptr ? clock->fixed.delta : kBaselineFloat;
}
// Without a clock the result is kBaselineFloat, which UpdateStepOf reads as no maximum, so dt then
// stays uncut.
float ClockMaximumStep() {
  const FrameClock* clock = GetFrameClock();
  return clock != nullptr ? clock->maximumParticleDelta : kBaselineFloat;
}

// The step of an update of dt: the fixed delta, or dt cut into equal steps no longer than the
// clock's maximum.
float UpdateStepOf(float dt, bool useFixed) {
  // The fixed step is taken whatever dt is. Time that does not fill a whole step stays in
  // pendingTime for a later update.
  if (useFixed) return ClockFixedDelta();
  const float maximum = ClockMaximumStep();
  // Rounding the quotient up keeps each piece within the maximum: dt 0.1 with a maximum of 0.03
  // gives 3.33, rounded to 4 pieces of 0.025.
  if (maximum > kBaselineFloat && dt > maximum) return dt / std::ceil(dt / maximum);
  return dt;
}

// The coarse step once much time is pending: a step above limit stays, else the duration when it is
// shorter than limit, else coarse.
float CoarseStep(float step, double limit, float coarse, float duration) {
  // With step 0.02, limit 1 and coarse 1, a duration of 5 gives 1 and a duration of 0.5 gives 0.5,
  // while a step of 2 stays 2. A short cycle is thus stepped at its own length instead of being
  // jumped over.
  if (static_cast<double>(step) > limit) return step;
  return static_cast<double>(duration) < limit ? duration : coarse;
}

// The unaligned load lets callers pass plain word arrays; the buffer's streams are read with
// aligned loads instead.
__m128i LoadWords(const uint32_t* words) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(words)); }

// One draw per lane from generators seeded with the particles' seeds plus offset.
__m128 DrawFromSeeds(const ParticleBuffer& buffer, int32_t i, const uint32_t offset[4]) {
  // The generator is local and starts from the particle's stored seed, so the same particle and
  // offset give the same draw on every call and nothing drawn needs storing. Different offsets
  // keep the draws for different properties apart. The aligned load needs i to be a multiple of
  // four.
  SimdRandom random;
  random.Seed(_mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(buffer.randomSeed.data + i)),
                            LoadWords(offset)));
  return random.NextFloats();
}

// Both the ordinary spawn and the prefill take their speed from here, so a particle with the same
// seed and cycle position gets the same speed on either path. tau is the time in the cycle divided
// by the duration.
__m128 StartSpeed4(const StartValuesModule& start, const ParticleBuffer& buffer, int32_t i, __m128 tau) {
  return start.speedAtSpawn.Sample4(tau, DrawFromSeeds(buffer, i, kStartSpeedSeedOffset));
}

// At spawn the velocity streams hold directions until this multiplies the speed in. It works in
// place, so a second call on the same group would scale it twice.
void ScaleVelocity4(ParticleBuffer& buffer, int32_t i, __m128 s) {
  _mm_store_ps(buffer.velocityX.data + i, _mm_mul_ps(_mm_load_ps(buffer.velocityX.data + i), s));
  _mm_store_ps(buffer.velocityY.data + i, _mm_mul_ps(_mm_load_ps(buffer.velocityY.data + i), s));
  _mm_store_ps(buffer.velocityZ.data + i, _mm_mul_ps(_mm_load_ps(buffer.velocityZ.data + i), s));
}

// Going through memory allows a lane number known only at run time, which a shuffle's constant
// operand does not. The number must lie in 0 to 3.
__m128 Lane(__m128 v, int lane) {
  alignas(16) float f[4];
  _mm_store_ps(f, v);
  return _mm_set1_ps(f[lane]);
}

// rotation += angular velocity * dt over whole groups [first, end).
void AdvanceRotations(ParticleBuffer& buffer, int32_t first, int32_t end, __m128 dt4) {
  // The lanes of dt4 may differ: a spawn passes each new particle's own age, an ordinary step the
  // same value four times.
  if (!buffer.hasAngularVelocity) return;
  for (int32_t i = first; i < end; i += 4) {
    _mm_store_ps(buffer.rotationZ.data + i, _mm_add_ps(_mm_load_ps(buffer.rotationZ.data + i),
                                                       _mm_mul_ps(_mm_load_ps(buffer.angularVelocityZ.data + i), dt4)));
    // Without 3D rotation only the z angle turns, and the x and y streams are not touched.
    if (!buffer.has3DRotation) continue;
    _mm_store_ps(buffer.rotationX.data + i, _mm_add_ps(_mm_load_ps(buffer.rotationX.data + i),
                                                       _mm_mul_ps(_mm_load_ps(buffer.angularVelocityX.data + i), dt4)));
    _mm_store_ps(buffer.rotationY.data + i, _mm_add_ps(_mm_load_ps(buffer.rotationY.data + i),
                                                       _mm_mul_ps(_mm_load_ps(buffer.angularVelocityY.data + i), dt4)));
  }
}

// The cast makes a negative slot a huge number, so one comparison rejects it along with slots past
// the ring arrays. Without rings the answer is false, and a dead particle is then not held back.
bool HistoryHoldsPoints(const ParticleBuffer& buffer, int32_t slot) {
  const ParticleHistoryRing& rings = buffer.historyRings;
  return buffer.hasHistoryRings && static_cast<uint32_t>(slot) < rings.count.size && rings.count[slot] > 0;
}

Float3 RotateIntoParticleSpace(const ParticleEffectState& state, const Float3& v) {
  return state.worldToLocal.MultiplyVector3(v);
}

// The start values' gravity times its scalar, in the particle space.
Float3 ScaledGravity(const ParticleEffectComponent& component) {
  // Only the scalar of the gravity scale is used, since RealisePendingSpawns needs one
  // acceleration that stays constant over a particle's whole age.
  const StartValuesModule& start = *component.GetStartValues();
  const Float3 g = start.QueryGravity();
  const float s = start.gravityScale.scalar;
  const Float3 scaled{g.x * s, g.y * s, g.z * s};
  return component.GetCoreSettings()->particleSpace == kWorldSpace
             ? scaled
             : RotateIntoParticleSpace(*component.GetState(), scaled);
}

// The rigid body on entity or its parents of the given class; null when the class is not registered.
Component* FindBodyUpwards(Entity* entity, ClassId classId) {
  // The search starts at the entity itself and goes up, so the nearest body wins.
  TypeInfo* type = FindTypeById(classId);
  if (type == nullptr || entity == nullptr) return nullptr;
  for (TransformComponent* t = GetTransformOfEntity(entity); t != nullptr; t = t->GetParent()) {
    if (Component* body = FindComponentOfType(t->GetOwner(), type)) return body;
  }
  // An entity without a transform never enters the loop, so it is asked directly here.
  return FindComponentOfType(entity, type);
}

constexpr ClassId kClassIdRigidBodyComponent2D = 50;

// Without a module of the first pass beyond the start values (and a gravity scale that draws
// nothing), without the trail's freezing form, the first pass and the integration are one loop.
bool CanFuseStep(const ParticleEffectComponent& component) {
  // The fused loop calls no module but the start values. A module added to RunModulePassA must
  // therefore be added to this list too, or its effect vanishes whenever the fused loop is chosen.
  // Slot 22, the trail, rules the loop out in each of its forms, not just the freezing one.
  for (int32_t slot : {6, 9, 10, 11, 12, 13, 14, 16, 22}) {
    if (component.IsModuleEnabled(slot)) return false;
  }
  // The fused loop adds one gravity vector to all particles, so a scale drawn for each particle
  // cannot go through it.
  return !component.GetStartValues()->gravityScale.UsesMinCurve();
}

// The same arithmetic as the start values' step followed by the integration: gravity into the
// velocity, the module velocity cleared, the age and the position advanced; the removal scan runs
// only when a lane died.
void RunFusedStep(ParticleEffectComponent& component, const CoreSettingsModule& main, ParticleEffectState& state,
                  ParticleBuffer& buffer, __m128 dt4) {
  // n is handed to RemoveDeadParticles by reference and shrinks there, so the rotation pass at the
  // end covers only the survivors.
  int32_t n = buffer.Count();
  if (n == 0) return;
  if (ParticlePassObserver observer = gPassObserver) observer(component, 0, n, _mm_cvtss_f32(dt4));
  float g[3] = {0.0f, 0.0f, 0.0f};
  // g receives the velocity change of the whole step, not an acceleration: the loop adds it
  // without multiplying by dt.
  component.GetStartValues()->ConstantGravityStep(main, state, dt4, g);
  const __m128 gx = _mm_set1_ps(g[0]), gy = _mm_set1_ps(g[1]), gz = _mm_set1_ps(g[2]);
  // Folding the step into one factor leaves a single multiplication per group. A lifetime of 4
  // (inverse 0.25) and a step of 0.5 add 0.125 of kAgeUnit.
  const __m128 ageStep = _mm_mul_ps(_mm_set1_ps(kAgeUnit), dt4);
  const __m128 unit = _mm_set1_ps(kAgeUnit);
  const __m128 zero = _mm_setzero_ps();
  __m128 dead = zero;
  // The pointers are taken once for the loop, which holds only while nothing inside it resizes the
  // buffer.
  float* const px = buffer.positionX.data;
  float* const py = buffer.positionY.data;
  float* const pz = buffer.positionZ.data;
  float* const vx = buffer.velocityX.data;
  float* const vy = buffer.velocityY.data;
  float* const vz = buffer.velocityZ.data;
  float* const age = buffer.normalizedAge.data;
  const float* const inverse = buffer.inverseLifetime.data;
  // The last group may run past n into padding lanes. UpdateSystem has made sure the streams have
  // room for them.
  for (int32_t i = 0; i < n; i += 4) {
    const __m128 x = _mm_add_ps(_mm_load_ps(vx + i), gx);
    const __m128 y = _mm_add_ps(_mm_load_ps(vy + i), gy);
    const __m128 z = _mm_add_ps(_mm_load_ps(vz + i), gz);
    _mm_store_ps(vx + i, x);
    _mm_store_ps(vy + i, y);
    _mm_store_ps(vz + i, z);
    // Later code adds velocity and module velocity together, so a value left from an earlier step
    // with modules would move particles again.
    _mm_store_ps(buffer.moduleVelocityX.data + i, zero);
    _mm_store_ps(buffer.moduleVelocityY.data + i, zero);
    _mm_store_ps(buffer.moduleVelocityZ.data + i, zero);
    const __m128 a = _mm_add_ps(_mm_load_ps(age + i), _mm_mul_ps(_mm_load_ps(inverse + i), ageStep));
    _mm_store_ps(age + i, a);
    // The comparisons are gathered over all groups so that the usual step, in which nobody dies,
    // needs no second walk through the buffer.
    dead = _mm_or_ps(dead, _mm_cmpgt_ps(a, unit));
    // The position moves with the velocity after gravity, as in the separate passes. The added
    // zero stands in for the cleared module velocity and keeps the sum the same as the one
    // IntegrateParticles makes.
    _mm_store_ps(px + i, _mm_add_ps(_mm_load_ps(px + i), _mm_mul_ps(_mm_add_ps(x, zero), dt4)));
    _mm_store_ps(py + i, _mm_add_ps(_mm_load_ps(py + i), _mm_mul_ps(_mm_add_ps(y, zero), dt4)));
    _mm_store_ps(pz + i, _mm_add_ps(_mm_load_ps(pz + i), _mm_mul_ps(_mm_add_ps(z, zero), dt4)));
  }
  // Padding lanes may count as dead too: the scan then finds nothing, which costs only the scan.
  if (_mm_movemask_ps(dead) != 0) RemoveDeadParticles(n, false, main, state, buffer, 0, nullptr);
  AdvanceRotations(buffer, 0, n, dt4);
}

}  // namespace

// Tests replace the observer here; `game` installs none.
void SetParticlePassObserver(ParticlePassObserver observer) { gPassObserver = observer; }

// The fraction comes from the system's random seed alone, so a given seed repeats its delay on
// each restart.
float SampleInitialDelay(const CoreSettingsModule& main) {
  const float fraction = RandomFractionFromSeed(main.randomSeed);
  return _mm_cvtss_f32(main.initialDelay.Sample4(_mm_loadu_ps(kInitialDelayLanes), _mm_set1_ps(fraction)));
}

// Time that does not fill a step survives in pendingTime, so calls with small dt add up. While the
// system is not playing no time is added and no step runs, but trail vertices and bounds are still
// brought up to date.
void UpdateSystem(ParticleEffectComponent& component, ParticleBuffer& buffer, float dt, uint32_t flags,
                  int32_t collisionBudget) {
  CoreSettingsModule& main = *component.GetCoreSettings();
  ParticleEffectState& state = *component.GetState();
  // A negative budget counts as none, and the rest is rounded up to whole groups of four: 5
  // becomes 8, 8 stays 8.
  state.collisionBudgetAligned = (std::max(collisionBudget, 0) + 3) & ~3;
  // Every per-particle loop works on whole groups of four: the streams must hold the last group.
  const int32_t groups = (buffer.Count() + 3) & ~3;
  // This comes before time or particles are touched, so a failed reservation leaves pendingTime as
  // it was.
  if (groups > buffer.Capacity() && !buffer.Reserve(groups)) {
    ENGINE_ERROR("particles: no memory to update %d particles", buffer.Count());
    return;
  }
  const Float3 position = state.localToWorld.GetTranslation();
  if (state.firstUpdatePending) {
    // With no earlier position to compare, the present one serves as both, so the first update
    // sees no jump from wherever the emitter was placed.
    state.previousPosition = position;
    // A delay is drawn only for a system whose clock has not moved and that has no cull time
    // recorded; in other cases the delay left in the state stands.
    if (state.systemTime == kBaselineFloat && state.cullTime == kNoCullTime) {
      state.delayRemaining = SampleInitialDelay(main);
    }
    state.firstUpdatePending = false;
  }
  // The division below needs a dt clearly above zero, so for shorter updates the previous emitter
  // velocity stays. This dt is the one before time scaling.
  if (state.playState == kParticlePlaying && static_cast<double>(dt) > kMinVelocityStep) {
    const double inv = kUnitDouble / static_cast<double>(dt);
    Float3& v = state.emitterVelocity;
    if (main.particleSpace != kWorldSpace) {
      // Outside world space the particles are simulated relative to the emitter, so its motion
      // must not be added to them.
      v = Float3{kZeroVector[0], kZeroVector[1], kZeroVector[2]};
    } else if (!state.emitterMotion.followsBody) {
      // The subtraction is done in double before narrowing, which keeps small movements exact far
      // from the origin.
      v = Float3{static_cast<float>((static_cast<double>(position.x) - state.previousPosition.x) * inv),
                 static_cast<float>((static_cast<double>(position.y) - state.previousPosition.y) * inv),
                 static_cast<float>((static_cast<double>(position.z) - state.previousPosition.z) * inv)};
    } else {
      const ParticleEmitterMotion& m = state.emitterMotion;
      // The body's velocity is corrected by how far the emitter moved beyond its owner's
      // transform. With body velocity 5, the owner going from 0 to 1, the emitter from 0 to 1.5
      // and dt 0.5, the extra 0.5 over 0.5 adds 1, giving 6.
      auto axis = [&](float body, float previous, float current, float prior, float now) {
        return static_cast<float>(static_cast<double>(body) +
                                  ((static_cast<double>(previous) - prior) - (static_cast<double>(current) - now)) *
                                      inv);
      };
      v = Float3{axis(m.bodyVelocity.x, m.previousPosition.x, m.currentPosition.x, state.previousPosition.x, position.x),
                 axis(m.bodyVelocity.y, m.previousPosition.y, m.currentPosition.y, state.previousPosition.y, position.y),
                 axis(m.bodyVelocity.z, m.previousPosition.z, m.currentPosition.z, state.previousPosition.z,
                      position.z)};
    }
  }
  buffer.moduleRecords.Clear();
  // The wind capture and the collision preparation join with their modules.
  dt *= std::max(main.timeScale, 0.0f);
  const float step = UpdateStepOf(dt, (flags & kParticleUpdateFixedStep) != 0);
  // Written as a negation so that a NaN step returns as well. A time scale of zero or below also
  // ends here when the step is not fixed, because dt has become 0.
  if (!(step >= kMinStep)) return;
  if (state.playState == kParticlePlaying) {
    state.pendingTime += dt;
    // Emission by distance is counted once for the whole update, before the steps, while emission
    // by time is counted within each step.
    if (!state.stopping && component.emission.enabled && component.emission.ratePerDistance.scalar > kBaselineFloat) {
      const float t0 = state.systemTime;
      float t1 = t0 + dt;
      // With a duration of 5, a start at 4.8 and dt 0.5, a looping system arrives at 0.3 and any
      // other stops at 5.
      t1 = main.looping ? std::fmod(t1, main.duration) : std::min(t1, main.duration);
      const Float3 movement{state.emitterVelocity.x * dt, state.emitterVelocity.y * dt, state.emitterVelocity.z * dt};
      const int32_t count = component.emission.CountOverDistance(state.emission, movement, t1, kUnitFloat, main.duration);
      // Passing count as the spread too places all of these particles along the way the emitter
      // covered during dt, rather than at its end.
      SpawnParticles(component, buffer, t0, t1, dt, count, count, 0.0f);
    }
    RunSimulationSteps(component, main, state, buffer, step, flags);
    // The requests are placed only after all steps, when each has gathered its full elapsed time.
    if ((flags & kParticleUpdatePrefill) != 0) RealisePendingSpawns(component, main, state, buffer);
  }
  if (component.IsModuleEnabled(kParticleSlotTrail)) {
    static_cast<TrailHistoryModule*>(component.ModuleAt(kParticleSlotTrail))->CountVertices(buffer);
  }
  // Last, so that the bounds describe the particles as the steps left them.
  ComputeSystemBounds(component, buffer, state);
}

void RunSimulationSteps(ParticleEffectComponent& component, CoreSettingsModule& main, ParticleEffectState& state,
                        ParticleBuffer& buffer, float step, uint32_t flags) {
  // Read before the loop, because the clock may move inside it. It stays true for later updates
  // while a delay runs, since the clock stands still until the delay is used up.
  const bool atStart = state.systemTime == kBaselineFloat;
  const bool prefill = (flags & kParticleUpdatePrefill) != 0;
  while (state.pendingTime >= step) {
    // A long backlog is worked off in coarser steps. The coarser value stays in use for the rest
    // of this call, and what is left below it waits in pendingTime.
    if (state.pendingTime > kCoarseThresholdA) {
      step = CoarseStep(step, kUnitDouble, kUnitFloat, main.duration);
    } else if (state.pendingTime > kCoarseThresholdB) {
      step = CoarseStep(step, kCoarseStepLimitB, kCoarseStepB, main.duration);
    }
    const float t0 = state.systemTime;
    // The cycle begins only when the delay is gone, so curves over the duration are not used up
    // while waiting.
    if (state.delayRemaining == kBaselineFloat) AdvanceSystemTime(state, main, step);
    const float t1 = state.systemTime;
    // Counts the steps still to come after this one: 0.5 pending with a step of 0.1 gives 4.
    // SpawnParticles uses it to set new particles further back on the emitter's path, since the
    // emitter already stands where the whole update ends.
    const float pendingSteps = static_cast<float>(
        std::max(static_cast<double>(state.pendingTime) / static_cast<double>(step) - kUnitDouble, 0.0));
    // Reaching the end of the only cycle stops emission from this step on, but living particles go
    // on until they die. Only a system that is already empty is stopped here at once.
    if (!main.looping && t1 >= main.duration) {
      state.needsRestart = true;
      state.stopping = true;
      state.stopTime = ParticleClockTime();
      if (buffer.Count() == 0) {
        component.ClearParticles();
        state.playState = kParticleStopped;
        ComputeSystemBounds(component, buffer, state);
      }
    }
    const __m128 step4 = _mm_set1_ps(step);
    if (!prefill) {
      // Either way pass B follows, so its modules see positions already moved and the dead already
      // removed.
      if (CanFuseStep(component)) {
        RunFusedStep(component, main, state, buffer, step4);
      } else {
        RunModulePassA(component, main, state, buffer, 0, buffer.Count(), step4);
        IntegrateParticles(component, main, state, buffer, 0, step4, nullptr);
      }
      RunModulePassB(component, main, state, buffer, 0, step4);
    } else {
      // Requests queued in earlier steps grow older here; the one appended further down in this
      // step starts at zero elapsed time.
      for (SpawnRequest& request : state.pendingSpawns) request.elapsed += step;
    }
    if (!state.stopping) {
      float emitStep = step;
      // In the step in which the delay runs out, only the overshoot emits: delay 0.03 with step
      // 0.05 leaves an emitting step of 0.02. The overshoot must be read before the delay is
      // clamped to zero.
      if (atStart && state.delayRemaining > kBaselineFloat) {
        state.delayRemaining -= step;
        emitStep = std::max(0.0f, -state.delayRemaining);
        state.delayRemaining = std::max(0.0f, state.delayRemaining);
      }
      // Emission comes after the integration because SpawnParticles advances each new particle by
      // the part of the step it has lived. Emitting earlier would move and age them twice.
      if (emitStep > kBaselineFloat && component.emission.enabled) {
        int32_t spread = 0;
        const int32_t count = component.emission.CountOverTime(state.emission, spread, t0, t1, main.duration);
        if (prefill) {
          AppendSpawnRequest(component, t1, emitStep, static_cast<float>(spread), count);
        } else {
          SpawnParticles(component, buffer, t0, t1, emitStep, spread, count, pendingSteps);
        }
      }
    }
    state.pendingTime -= step;
    // The wind module needs bounds that match the moved particles before another step begins.
    // After the last step UpdateSystem computes them anyway.
    if (!prefill && state.pendingTime >= step && component.IsModuleEnabled(kParticleSlotWind)) {
      ComputeSystemBounds(component, buffer, state);
    }
  }
}

void SpawnParticles(ParticleEffectComponent& component, ParticleBuffer& buffer, float, float t1, float dt,
                    int32_t spread, int32_t count, float pendingSteps) {
  if (count <= 0) return;
  CoreSettingsModule& main = *component.GetCoreSettings();
  ParticleEffectState& state = *component.GetState();
  int32_t oldCount = 0;
  // BeginSpawn may lower count, even to zero, so the requested number is not valid after it. The
  // aligned stores that follow need first to be a multiple of four.
  const int32_t first = BeginSpawn(component, count, oldCount);
  if (count == 0) {
    // The pair is closed even when nothing was admitted; EndSpawn is what finishes each
    // BeginSpawn.
    EndSpawn(component, first, oldCount, 0);
    return;
  }
  Matrix44 identity;
  identity.SetIdentity();
  // In local space the shape's output is already in the particles' own space, so no matrix is
  // applied.
  const Matrix44& spawnMatrix = main.particleSpace == kLocalSpace ? identity : state.emitterToSimulation;
  InitialiseSpawnedParticles(component, main, state, state.emission, main.particleSpace == kWorldSpace,
                             state.emitterVelocity, spawnMatrix, buffer, first, dt, t1, spread, pendingSteps, oldCount,
                             count, true);
  EndSpawn(component, first, oldCount, count);
}

void InitialiseSpawnedParticles(ParticleEffectComponent& component, CoreSettingsModule& main,
                                ParticleEffectState& state, const SpawnRateAccumulator& carry, bool world,
                                const Float3& emitterVelocity, const Matrix44& spawnMatrix, ParticleBuffer& buffer,
                                int32_t first, float dt, float t1, int32_t spread, float pendingSteps, int32_t,
                                int32_t& count, bool applyShape, bool writeAxis) {
  // Gives new particles their start values and then moves each one on by the part of the step it
  // has lived. The order matters: the start speed multiplies the velocity, so the shape's emission
  // has to come before it. On return count is the number still alive, which may be smaller than on
  // entry.
  StartValuesModule& start = *component.GetStartValues();
  SpawnWithOverrides(start, main, buffer, spawnMatrix, first, t1);
  if (applyShape && component.shape.enabled) component.shape.Emit(state, buffer, spawnMatrix, first, writeAxis);
  // The attached lights' marks join with their module.
  const __m128 ev = _mm_setr_ps(emitterVelocity.x, emitterVelocity.y, emitterVelocity.z, 0.0f);
  ApplyStartSpeedAndInheritedVelocity(component, main, buffer, first, ev, _mm_set1_ps(t1), true, world);
  const __m128 s = _mm_set1_ps(carry.interval);
  const __m128 p = _mm_set1_ps(carry.carry);
  const __m128 spreadLanes = _mm_set1_ps(static_cast<float>(spread));
  const __m128 dt4 = _mm_set1_ps(dt);
  const __m128 pending = _mm_set1_ps(pendingSteps);
  const __m128 evx = Lane(ev, 0), evy = Lane(ev, 1), evz = Lane(ev, 2);
  const __m128 ageUnit = _mm_set1_ps(kAgeUnit);
  const int32_t end = first + count;
  for (int32_t g = first; g < end; g += 4) {
    const __m128 lanes = _mm_add_ps(_mm_set1_ps(static_cast<float>(g - first)), _mm_loadu_ps(kLaneIndex));
    // Only the first spread particles of the batch are distributed over the step. The others get a
    // fraction of zero, so they are born at its very end with age 0.
    const __m128 spreadMask = _mm_cmplt_ps(lanes, spreadLanes);
    // The fraction of the step lived is (number + carry) * interval, held between 0 and
    // kUnitLanes. With carry 0.5 and interval 0.25, particles 0, 1 and 2 get 0.125, 0.375 and
    // 0.625; a step of 0.1 makes these ages 0.0125, 0.0375 and 0.0625.
    const __m128 f = _mm_and_ps(
        spreadMask, _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_add_ps(lanes, p), s), _mm_setzero_ps()), _mm_set1_ps(kUnitLanes)));
    const __m128 age = _mm_mul_ps(f, dt4);
    // The ages take the place of the step, so gravity and forces act on each new particle only for
    // the time since its birth.
    RunModulePassA(component, main, state, buffer, g, g + 4, age);
    // At birth the emitter was still short of its present place by its velocity times this time.
    // Emitter velocity 10, fraction 0.5, 2 steps pending and dt 0.1 put the birth 2.5 units back;
    // the particle then travels age times its own velocity from there.
    const __m128 back = _mm_mul_ps(_mm_add_ps(f, pending), dt4);
    float* a = buffer.normalizedAge.data + g;
    _mm_store_ps(a, _mm_add_ps(_mm_load_ps(a),
                               _mm_mul_ps(_mm_mul_ps(_mm_load_ps(buffer.inverseLifetime.data + g), age), ageUnit)));
    auto place = [&](ParticleStream& pos, const ParticleStream& vel, const ParticleStream& moduleVel, __m128 e) {
      const __m128 v = _mm_add_ps(_mm_load_ps(vel.data + g), _mm_load_ps(moduleVel.data + g));
      _mm_store_ps(pos.data + g,
                   _mm_add_ps(_mm_sub_ps(_mm_load_ps(pos.data + g), _mm_mul_ps(e, back)), _mm_mul_ps(age, v)));
    };
    place(buffer.positionX, buffer.velocityX, buffer.moduleVelocityX, evx);
    place(buffer.positionY, buffer.velocityY, buffer.moduleVelocityY, evy);
    place(buffer.positionZ, buffer.velocityZ, buffer.moduleVelocityZ, evz);
    AdvanceRotations(buffer, g, g + 4, age);
    // The birth children emit over the part of the step the new particles have lived.
    if (component.IsModuleEnabled(kParticleSlotSubEmitter) && state.updateLists.birthCount > 0) {
      // Unlike the loops over whole groups, the children's emission stops at end, so padding lanes
      // do not give birth.
      SubEmitterModule::EmitFromLivingParticles(main, state, buffer, g, std::min(g + 4, end), age);
    }
  }
  // Particles that lived their whole life inside the step: the last new particle takes the slot.
  int32_t last = end;
  for (int32_t i = first; i < last;) {
    // i does not advance after a move, because the particle brought in from the end has not been
    // tested yet. These particles go without RemoveParticleWithDeathTriggers.
    if (buffer.normalizedAge.data[i] > kAgeEnd) {
      --last;
      if (i != last) buffer.MoveParticle(i, last);
      continue;
    }
    ++i;
  }
  // The buffer is not resized here; the caller passes the lowered count on to EndSpawn.
  count = last - first;
}

void ApplyStartSpeedAndInheritedVelocity(ParticleEffectComponent& component, const CoreSettingsModule& main,
                                         ParticleBuffer& buffer, int32_t first, __m128 emitterVelocity,
                                         __m128 cycleTimes, bool applyStartSpeed, bool world) {
  // The range runs to the end of the buffer, so everything from first on must be new: an older
  // particle there would have its velocity scaled again.
  const int32_t end = buffer.Count();
  const __m128 tau = _mm_div_ps(cycleTimes, _mm_set1_ps(main.duration));
  const StartValuesModule& start = *component.GetStartValues();
  if (applyStartSpeed) {
    // The speed has to go in before the inherited velocity is added below, which would otherwise
    // be multiplied by it too.
    for (int32_t i = first; i < end; i += 4) ScaleVelocity4(buffer, i, StartSpeed4(start, buffer, i, tau));
  }
  const auto* inherit = static_cast<const EmitterVelocityModule*>(component.ModuleAt(kParticleSlotEmitterVelocity));
  // Inheritance at birth applies only in world space. The other follow modes are left to the
  // module's own step in RunModulePassA.
  if (!world || inherit == nullptr || !inherit->enabled || inherit->followMode != kEmitterVelocityAtBirth) return;
  const int16_t mode = inherit->velocityScale.mode;
  // Only a constant or a draw between two constants is added here; scales in the curve modes leave
  // the velocity as it is.
  if (mode != kRangeCurveConstant && mode != kRangeCurveRandomBetweenConstants) return;
  const __m128 vx = Lane(emitterVelocity, 0), vy = Lane(emitterVelocity, 1), vz = Lane(emitterVelocity, 2);
  for (int32_t i = first; i < end; i += 4) {
    // The draw uses its own seed offset, so the inherited share does not follow the random start
    // speed.
    const __m128 m = inherit->velocityScale.Sample4(tau, DrawFromSeeds(buffer, i, kInheritSeedOffset));
    ParticleBuffer::AddVector4(buffer.Velocity(), i, _mm_mul_ps(vx, m), _mm_mul_ps(vy, m), _mm_mul_ps(vz, m));
  }
}

void RealisePendingSpawns(ParticleEffectComponent& component, CoreSettingsModule& main, ParticleEffectState& state,
                          ParticleBuffer& buffer) {
  // Puts the queued particles straight where their elapsed time has brought them, without
  // stepping. The requests are consumed whether this succeeds or not.
  DynamicArray<SpawnRequest>& requests = state.pendingSpawns;
  if (requests.size == 0) return;
  Matrix44 identity;
  identity.SetIdentity();
  const bool world = main.particleSpace == kWorldSpace;
  const Matrix44& spawnMatrix = world ? state.emitterToSimulation : identity;
  const Float3 g = ScaledGravity(component);
  // Every request starts on a group boundary: room for each count rounded up to whole groups, the
  // gaps closed afterwards.
  int64_t room = 3;
  // Counts of 5 and 3 take 8 and 4 slots, 15 together with the 3 spare ones. With 6 particles
  // already there, start is 8 and end is 23.
  for (const SpawnRequest& request : requests) room += (static_cast<int64_t>(request.count) + 3) & ~int64_t{3};
  const int32_t oldCount = buffer.Count();
  const int32_t start = (oldCount + 3) & ~3;
  const int64_t end = start + room;
  // The sums are in 64 bits and the bound is half the 32-bit range, so rounding up to a multiple
  // of 32 (23 becomes 32) cannot overflow the cast. A failure restores the old count and drops the
  // requests.
  if (end > INT32_MAX / 2 || !buffer.Reserve(static_cast<int32_t>((end + 31) & ~int64_t{31})) ||
      !buffer.Resize(static_cast<int32_t>(end))) {
    ENGINE_ERROR("particles: no memory to place %lld prefilled particles", static_cast<long long>(room));
    buffer.Resize(oldCount);
    requests.Clear();
    return;
  }
  StartValuesModule& startValues = *component.GetStartValues();
  const __m128 half = _mm_set1_ps(kHalfLanes);
  const __m128 gx = _mm_set1_ps(g.x), gy = _mm_set1_ps(g.y), gz = _mm_set1_ps(g.z);
  int32_t destination = oldCount;
  int32_t cursor = start;
  for (const SpawnRequest& request : requests) {
    cursor = (cursor + 3) & ~3;
    const int32_t begin = cursor;
    // SpawnFromRequest moves cursor past the particles it wrote, so begin to cursor is exactly
    // this request's range.
    SpawnFromRequest(startValues, main, buffer, spawnMatrix, state.emitterVelocity, request, cursor);
    const __m128 tau = _mm_set1_ps(
        static_cast<float>(static_cast<double>(request.time) * (kUnitDouble / static_cast<double>(main.duration))));
    for (int32_t i = begin; i < cursor; i += 4) {
      // The kernel's age (elapsed plus the particle's place in its step) over the lifetime.
      const __m128 age =
          _mm_div_ps(_mm_load_ps(buffer.normalizedAge.data + i), _mm_load_ps(buffer.inverseLifetime.data + i));
      const __m128 speed = StartSpeed4(startValues, buffer, i, tau);
      const __m128 age2h = _mm_mul_ps(_mm_mul_ps(age, age), half);
      auto move = [&](ParticleStream& pos, ParticleStream& vel, __m128 gl) {
        // Constant acceleration in closed form: the position gains g * age * age / 2 + v * age,
        // the velocity g * age. With v 4, g -10 and age 0.5 the position changes by 0.75 and the
        // velocity ends at -1. The position must use v before gravity is added to it.
        const __m128 v = _mm_mul_ps(_mm_load_ps(vel.data + i), speed);
        _mm_store_ps(pos.data + i,
                     _mm_add_ps(_mm_load_ps(pos.data + i), _mm_add_ps(_mm_mul_ps(gl, age2h), _mm_mul_ps(v, age))));
        _mm_store_ps(vel.data + i, _mm_add_ps(v, _mm_mul_ps(gl, age)));
      };
      move(buffer.positionX, buffer.velocityX, gx);
      move(buffer.positionY, buffer.velocityY, gy);
      move(buffer.positionZ, buffer.velocityZ, gz);
    }
    // Closes the gap left by the rounding, once the group loop no longer needs alignment.
    // destination never passes i, so no particle is overwritten before it has been moved: with 6
    // old ones, slots 8 to 12 go to 6 to 10, and the next request's 16 to 18 go to 11 to 13.
    for (int32_t i = begin; i < cursor; ++i) {
      if (i != destination) buffer.MoveParticle(destination, i);
      ++destination;
    }
  }
  requests.Clear();
  int32_t count = destination;
  for (int32_t i = oldCount; i < count;) {
    // Some particles were born and died within the skipped time. RemoveParticle lowers count and
    // refills the slot, so i stays where it is for another test.
    if (buffer.normalizedAge.data[i] > kAgeUnit) {
      buffer.RemoveParticle(i, count);
      continue;
    }
    ++i;
  }
  // The count must be final before the modules below run, since they take their range from the
  // buffer.
  buffer.Resize(count);
  // The closed forms of the modules that act over a particle's age.
  if (component.IsModuleEnabled(kParticleSlotAgeVelocity)) {
    static_cast<const AgeVelocityModule*>(component.ModuleAt(kParticleSlotAgeVelocity))
        ->ApplyClosedForm(main, state, buffer);
  }
  if (component.IsModuleEnabled(kParticleSlotAgeSpin)) {
    static_cast<const AgeSpinModule*>(component.ModuleAt(kParticleSlotAgeSpin))
        ->AddIntegratedRotation(buffer, _mm_set1_ps(startValues.flipRotationChance));
  }
  if (component.IsModuleEnabled(kParticleSlotAxisCurveForce)) {
    static_cast<const AxisCurveForceModule*>(component.ModuleAt(kParticleSlotAxisCurveForce))
        ->ApplyAtSpawn(main, state, buffer);
  }
}

// Ends paused and off the live list, so the result stays as computed. Without the restart flag it
// continues from the present state by t; with it, the system starts over and is fast-forwarded.
void ParticleEffectComponent::Simulate(float t, uint32_t flags) {
  const uint32_t fixed = flags & kParticleUpdateFixedStep;
  if ((flags & kParticleSimulateRestart) == 0) {
    state->playState = kParticlePlaying;
    RunUpdateNow(*this, t, fixed, 0);
  } else {
    ReseedModuleRandoms(*this);
    Stop(false);
    ComputeSystemBounds(*this, *buffer, *state);
    Play(false);
    bool wholeTime = true;
    float forward = t;
    // A looping system is first brought to the state it has at time zero, and t is then simulated
    // in real steps at the end. Any other system is fast-forwarded to t directly.
    if (coreSettings->looping && t != kBaselineFloat) {
      wholeTime = false;
      forward = kBaselineFloat;
    } else if (state->systemTime == kBaselineFloat && state->delayRemaining > kBaselineFloat) {
      // The delay uses up t first: delay 2 and t 5 leave 3 to simulate and no delay, while t 1
      // leaves nothing to simulate and a delay of 1.
      state->delayRemaining -= t;
      forward = std::max(0.0f, -state->delayRemaining);
      state->delayRemaining = std::max(0.0f, state->delayRemaining);
    }
    float simulated = 0.0f;
    // False means there is nothing to show or no usable step. The system is then left stopped, not
    // paused.
    if (!ComputeFastForward(*this, simulated, forward)) {
      Stop(false);
      ComputeSystemBounds(*this, *buffer, *state);
      RemoveFromLiveList();
      return;
    }
    // Prefill places particles without stepping them, so it is chosen only when the bounds are
    // procedural and no rescan is asked for. Otherwise the same time is simulated step by step.
    const uint32_t update = fixed | (state->proceduralBounds && !state->rescanBounds ? kParticleUpdatePrefill : 0u);
    state->playState = kParticlePlaying;
    PrepareSystemUpdate(*this, *coreSettings, *state, simulated, update);
    UpdateSystem(*this, *buffer, simulated, update, 0);
    FinishSystemUpdate(*this, *coreSettings, *state, update);
    if (!wholeTime) RunUpdateNow(*this, t, fixed, 0);
  }
  state->playState = kParticlePaused;
  // The steps may have reached the end of a cycle that does not repeat and set this flag.
  state->needsRestart = false;
  RemoveFromLiveList();
}

void ParticleEffectComponent::WarmStart() {
  // With t 0 the fast-forward alone does the work: ComputeFastForward then asks for one longest
  // lifetime of simulation before time zero.
  if (coreSettings->warmStart && coreSettings->looping) Simulate(0.0f, kParticleSimulateRestart | kParticleUpdateFixedStep);
}

// Splits t into a last part worth simulating and an earlier part whose particles are all gone by
// t. The earlier part is replayed only for the emission carry, so that the first simulated
// particle falls at the right moment.
bool ComputeFastForward(ParticleEffectComponent& component, float& simulated, float t) {
  const CoreSettingsModule& main = *component.GetCoreSettings();
  ParticleEffectState& state = *component.GetState();
  const float h = ClockFixedDelta();
  const float L = component.GetStartValues()->lifetimeAtSpawn.GetValueRange().max;
  const float D = main.duration;
  // After the duration plus the longest lifetime none of the system's own particles can be left.
  if (!main.looping && t > D + L) return false;
  // The replay loop below moves by h, so a step that is not positive would never end it.
  if (!(h > kBaselineFloat)) return false;
  const float chain = component.IsModuleEnabled(kParticleSlotSubEmitter) ? LongestSubEmitterChain(component, L) : 0.0f;
  // The time to simulate must also cover particles that descend from older ones through
  // sub-emitters.
  const float keep = std::max(L, chain);
  const float r = std::fmod(t, h);
  // The part of t below a fixed step goes to the simulated time. With t 10, keep 3 and h 0.5, 3
  // are simulated and 7 skipped.
  simulated = keep + r;
  float skipped = t - keep - r;
  // Without a warm start nothing lies before time zero: t 1 with keep 3 simulates 1 and skips 0.
  // With one, t 0 and keep 3 give skipped -3, a simulation that begins before zero.
  if (!main.warmStart) {
    skipped = std::max(skipped, 0.0f);
    simulated = std::min(t, keep + r);
  }
  // UpdateSystem multiplies its dt by the time scale, so the division cancels out there. The lower
  // bound avoids dividing by zero.
  simulated = simulated / std::max(main.timeScale, kMinTimeScale);
  const float factor = skipped < 0.0f ? kCarryFactorNegative : kUnitFloat;
  float from = skipped;
  // Adds whole cycles until the start is not negative: skipped -3 with duration 5 starts at 2, and
  // 3 simulated units later the cycle ends, just where time zero begins.
  if (skipped < 0.0f) from = skipped + std::ceil(-skipped / D) * D;
  const float end = from + std::fabs(skipped);
  state.systemTime = std::fmod(from, D);
  // Once h is too small to change a float of this size, s would stand still in the loop below and
  // never reach end.
  if (!(from + h > from) || !(end + h > end)) {
    ReportMessage(kFastForwardErrorText, 0, __FILE__, __LINE__, kReportError, component.GetObjectId(), 0, 0);
    return false;
  }
  // The replay has its own accumulator, seeded from the system's seed. Only its carry reaches the
  // state; the counts it returns are dropped.
  SpawnRateAccumulator local;
  SeedParticleRandom(local.random, main.randomSeed);
  const SpawnRateModule& rate = component.emission;
  const Float3 still{kZeroVector[0], kZeroVector[1], kZeroVector[2]};
  for (float s = from; static_cast<double>(end) > static_cast<double>(s) + kMinVelocityStep;) {
    const float s1 = s + h;
    if (rate.enabled) {
      int32_t spread = 0;
      rate.CountOverDistance(local, still, std::fmod(s, D), h, D);
      rate.CountOverTime(local, spread, std::fmod(s, D), std::fmod(s1, D), D);
    }
    s = s1;
  }
  // A start before time zero, where skipped is negative, stores the complement of the carry
  // instead of the carry when the factor is not above zero.
  state.emission.carry =
      static_cast<float>((factor > 0.0f ? static_cast<double>(local.carry) : kUnitDouble - local.carry) +
                         kMinVelocityStep);
  return true;
}

namespace {

// Chains deeper than this are cut: each level keeps its child list on the stack.
constexpr int32_t kMaxSubEmitterChainDepth = 16;

// path holds the systems from the root down to component; a child already on it closes a cycle,
// which ends that chain.
float LongestChainBelow(const ParticleEffectComponent& component, float lifetime,
                        const ParticleEffectComponent** path, int32_t depth) {
  // Returns the largest sum of lifetimes along a chain below component, or 0 when it has no
  // children. Lifetimes 2 for the root, 3 for its child and 1 for the grandchild give 6.
  ParticleEffectComponent* children[kMaxResolvedSubEmitters];
  int32_t kindCounts[kSubEmitterKindCount];
  const int32_t count = ResolveSubEmitterChildren(component, children, nullptr, kindCounts);
  path[depth] = &component;
  float result = 0.0f;
  for (int32_t i = 0; i < count; ++i) {
    const ParticleEffectComponent* child = children[i];
    if (std::find(path, path + depth + 1, child) != path + depth + 1) continue;
    const float c = lifetime + child->GetStartValues()->lifetimeAtSpawn.GetValueRange().max;
    result = std::max(result, c);
    // The depth test also keeps path within its array. A child at the cut still counts with its
    // own lifetime; only what lies below it is left out.
    if (depth + 1 < kMaxSubEmitterChainDepth) result = std::max(result, LongestChainBelow(*child, c, path, depth + 1));
  }
  return result;
}

}  // namespace

// lifetime is the root's own longest lifetime. The result is 0 without children, so the caller
// takes the larger of the two.
float LongestSubEmitterChain(ParticleEffectComponent& component, float lifetime) {
  const ParticleEffectComponent* path[kMaxSubEmitterChainDepth];
  return LongestChainBelow(component, lifetime, path, 0);
}

// Time passes only if the system is already set to playing, which is why Simulate sets playState
// before calling this.
void RunUpdateNow(ParticleEffectComponent& component, float time, uint32_t flags, int32_t collisionBudget) {
  CoreSettingsModule& main = *component.GetCoreSettings();
  ParticleEffectState& state = *component.GetState();
  PrepareSystemUpdate(component, main, state, time, flags);
  UpdateSystem(component, *component.GetBuffer(), time, flags, collisionBudget);
  FinishSystemUpdate(component, main, state, flags);
}

// Serves whole steps as well as single groups of new particles, whose dt4 holds four different
// ages. first must be a multiple of four, and end is rounded up to one.
void RunModulePassA(ParticleEffectComponent& component, const CoreSettingsModule& main,
                    const ParticleEffectState& state, ParticleBuffer& buffer, int32_t first, int32_t end, __m128 dt4) {
  if (first >= end) return;
  if (ParticlePassObserver observer = gPassObserver) observer(component, first, end, _mm_cvtss_f32(dt4));
  const bool rotation = component.IsModuleEnabled(kParticleSlotAgeSpin) || component.IsModuleEnabled(kParticleSlotSpeedSpin);
  const int32_t groupsEnd = (end + 3) & ~3;
  const StartValuesModule& start = *component.GetStartValues();
  const __m128 flipChance = _mm_set1_ps(start.flipRotationChance);
  // Must come first: it applies gravity and clears the module velocity that the modules after it
  // build up again. In the other order their contributions would be lost.
  start.UpdateStep(main, state, buffer, first, groupsEnd, dt4, rotation);
  if (component.IsModuleEnabled(kParticleSlotAgeSpin)) {
    static_cast<const AgeSpinModule*>(component.ModuleAt(kParticleSlotAgeSpin))
        ->UpdateStep(buffer, flipChance, first, groupsEnd);
  }
  if (component.IsModuleEnabled(kParticleSlotAgeVelocity)) {
    static_cast<const AgeVelocityModule*>(component.ModuleAt(kParticleSlotAgeVelocity))
        ->Apply(main, state, buffer, first, groupsEnd);
  }
  if (component.IsModuleEnabled(kParticleSlotTurbulence)) {
    // Turbulence takes one time for the whole range, lane 0 of dt4. In a group of new particles
    // that is the first one's age.
    static_cast<TurbulenceModule*>(component.ModuleAt(kParticleSlotTurbulence))
        ->UpdateStep(main, buffer, first, groupsEnd, state.systemTime, _mm_cvtss_f32(dt4));
  }
  if (component.IsModuleEnabled(kParticleSlotEmitterVelocity)) {
    static_cast<const EmitterVelocityModule*>(component.ModuleAt(kParticleSlotEmitterVelocity))
        ->UpdateStep(main, state, buffer, first, groupsEnd);
  }
  if (component.IsModuleEnabled(kParticleSlotAxisCurveForce)) {
    static_cast<AxisCurveForceModule*>(component.ModuleAt(kParticleSlotAxisCurveForce))
        ->UpdateStep(main, state, buffer, first, groupsEnd, dt4);
  }
  if (component.IsModuleEnabled(kParticleSlotWind)) {
    static_cast<const WindResponseModule*>(component.ModuleAt(kParticleSlotWind))
        ->ApplyWind(main, state, buffer, first, groupsEnd, dt4);
  }
  // Runs after the modules that change the velocity, so that it limits their combined result.
  if (component.IsModuleEnabled(kParticleSlotSpeedLimit)) {
    static_cast<const SpeedLimitModule*>(component.ModuleAt(kParticleSlotSpeedLimit))
        ->Update(main, state, buffer, first, groupsEnd, dt4);
  }
  // Last, because a spin that depends on speed has to see the speed after the limit.
  if (component.IsModuleEnabled(kParticleSlotSpeedSpin)) {
    static_cast<const SpeedSpinModule*>(component.ModuleAt(kParticleSlotSpeedSpin))
        ->UpdateStep(buffer, flipChance, first, groupsEnd);
  }
}

void RunModulePassB(ParticleEffectComponent& component, const CoreSettingsModule& main, ParticleEffectState& state,
                    ParticleBuffer& buffer, int32_t first, __m128 dt4) {
  // Slots 20, 18, 19 and 22 run here, in that order; 21 runs between 19 and 22.
  if (component.IsModuleEnabled(kParticleSlotSubEmitter) && state.updateLists.birthCount > 0) {
    SubEmitterModule::EmitFromLivingParticles(main, state, buffer, first, buffer.Count(), dt4);
  }
  if (component.IsModuleEnabled(kParticleSlotCollision)) {
    static_cast<CollisionResponseModule*>(component.ModuleAt(kParticleSlotCollision))
        ->Run(main, state, buffer, first, dt4);
  }
  if (component.IsModuleEnabled(kParticleSlotTrigger)) {
    static_cast<const TriggerVolumeModule*>(component.ModuleAt(kParticleSlotTrigger))
        ->Run(main, state, buffer, first, dt4);
  }
  if (component.IsModuleEnabled(kParticleSlotLight)) {
    static_cast<AttachedLightModule*>(component.ModuleAt(kParticleSlotLight))
        ->UpdateLights(*component.GetCoreSettings(), *component.GetState(), buffer, component);
  }
  if (component.IsModuleEnabled(kParticleSlotTrail)) {
    static_cast<TrailHistoryModule*>(component.ModuleAt(kParticleSlotTrail))->UpdateTrails(main, state, buffer, first, dt4);
    return;
  }
  ParticleHistoryRing& rings = buffer.historyRings;
  if (rings.ringLength == 0) return;
  // Without a trail the rings go back to empty, so old points do not reappear when the trail is
  // enabled later. A zero count also makes HistoryHoldsPoints answer false.
  for (size_t i = 0; i < rings.count.size; ++i) {
    rings.head[i] = rings.ringLength - 1;
    rings.start[i] = 0;
    rings.count[i] = 0;
  }
}

void IntegrateParticles(ParticleEffectComponent& component, const CoreSettingsModule& main,
                        ParticleEffectState& state, ParticleBuffer& buffer, int32_t first, __m128 dt4,
                        int32_t* removalCounter) {
  int32_t n = buffer.Count();
  const __m128 step = _mm_mul_ps(_mm_set1_ps(kAgeUnit), dt4);
  const auto* trail = static_cast<const TrailHistoryModule*>(component.ModuleAt(kParticleSlotTrail));
  // In this form a dead particle stays in the buffer while its trail still holds points, and it
  // must neither move nor age without end.
  const bool freezing = trail != nullptr && trail->enabled && trail->removeDeadWithHistory == 0;
  auto move = [&](int32_t i) {
    ParticleBuffer::AddVector4(
        {&buffer.positionX, &buffer.positionY, &buffer.positionZ}, i,
        _mm_mul_ps(_mm_add_ps(_mm_load_ps(buffer.velocityX.data + i), _mm_load_ps(buffer.moduleVelocityX.data + i)), dt4),
        _mm_mul_ps(_mm_add_ps(_mm_load_ps(buffer.velocityY.data + i), _mm_load_ps(buffer.moduleVelocityY.data + i)), dt4),
        _mm_mul_ps(_mm_add_ps(_mm_load_ps(buffer.velocityZ.data + i), _mm_load_ps(buffer.moduleVelocityZ.data + i)),
                   dt4));
  };
  auto age = [&](int32_t i, bool clamp) {
    float* a = buffer.normalizedAge.data + i;
    __m128 next = _mm_add_ps(_mm_load_ps(a), _mm_mul_ps(_mm_load_ps(buffer.inverseLifetime.data + i), step));
    // The clamp has to lie above the limits used for death, or a dead particle would never be
    // recognised.
    if (clamp) next = _mm_min_ps(next, _mm_set1_ps(kAgeClamp));
    _mm_store_ps(a, next);
  };
  if (freezing) {
    // Three passes instead of one: ages first, then zero velocities for the dead, then the move. A
    // particle thus stops in the very step in which it dies.
    for (int32_t i = first; i < n; i += 4) age(i, true);
    for (int32_t i = first; i < n; ++i) {
      if (buffer.normalizedAge.data[i] <= kAgeEnd) continue;
      buffer.velocityX.data[i] = buffer.velocityY.data[i] = buffer.velocityZ.data[i] = kZeroVector[0];
      buffer.moduleVelocityX.data[i] = buffer.moduleVelocityY.data[i] = buffer.moduleVelocityZ.data[i] = kZeroVector[0];
    }
    for (int32_t i = first; i < n; i += 4) move(i);
  } else {
    for (int32_t i = first; i < n; i += 4) {
      age(i, false);
      move(i);
    }
  }
  // n shrinks here, and the removal fills gaps with other particles, so rotations are advanced
  // afterwards to reach each survivor once.
  RemoveDeadParticles(n, freezing, main, state, buffer, first, removalCounter);
  AdvanceRotations(buffer, first, n, dt4);
}

void RemoveDeadParticles(int32_t& count, bool keepWithHistory, const CoreSettingsModule& main,
                         ParticleEffectState& state, ParticleBuffer& buffer, int32_t first, int32_t* removalCounter) {
  int32_t g = first;
  while (g < count) {
    bool dead[4];
    bool any = false;
    for (int32_t i = 0; i < 4; ++i) {
      // Slots from count on are padding or already removed and are never taken for dead.
      dead[i] = g + i < count && buffer.normalizedAge.data[g + i] > kAgeUnit;
      any = any || dead[i];
    }
    if (!any) {
      g += 4;
      continue;
    }
    bool removed = false;
    // Lanes go from high to low because a removal fills its slot with the last particle. With 4
    // particles and lanes 1 and 3 dead, lane 3 goes first, then the living particle of lane 2
    // moves into lane 1. Going upwards would bring the dead one from lane 3 into a lane already
    // handled.
    for (int32_t i = 3; i >= 0; --i) {
      // A particle kept for its trail does not count as a removal. When a group holds only such
      // dead, removed stays false and the scan moves on instead of looping here for ever.
      if (!dead[i] || (keepWithHistory && HistoryHoldsPoints(buffer, g + i))) continue;
      RemoveParticleWithDeathTriggers(main, state, buffer, g + i, count);
      removed = true;
      if (removalCounter != nullptr && *removalCounter > 0) --*removalCounter;
    }
    // The slots now hold former last particles: the group is examined again.
    if (keepWithHistory && !removed) g += 4;
  }
  // count drops with each removal, but the buffer learns the new size only here.
  buffer.Resize(count);
}

void AppendSpawnRequest(ParticleEffectComponent& component, float time, float factor, float offsetCount,
                        int32_t requested) {
  ParticleEffectState& state = *component.GetState();
  int64_t pending = 0;
  for (const SpawnRequest& request : state.pendingSpawns) pending += request.count;
  const int64_t limit = component.GetStartValues()->particleLimit;
  // The queue as a whole may not exceed the particle limit: with a limit of 100, 90 queued and 20
  // requested, 10 are admitted. A negative request counts as zero.
  const int64_t admitted = std::min<int64_t>(limit, std::max(requested, 0) + pending) - pending;
  if (admitted <= 0) return;
  DynamicArray<SpawnRequest>& list = state.pendingSpawns;
  // Capacity doubles from 1 upwards, which keeps repeated appends cheap over a long prefill. If
  // memory runs out this request is dropped and the earlier ones stay.
  if (list.size == list.Capacity() && !list.ReserveElements(std::max<size_t>(1, list.Capacity() * 2))) {
    ENGINE_ERROR("particles: no memory for a spawn request of %lld particles", static_cast<long long>(admitted));
    return;
  }
  // The interval is a fraction of a step; times the length of the emitting step it becomes a time,
  // which can be added to the request's elapsed time. The carry is copied because later steps go
  // on changing the state's.
  list.PushBack(SpawnRequest{time, 0.0f, state.emission.carry, state.emission.interval * factor,
                             static_cast<uint32_t>(admitted), static_cast<uint32_t>(std::max(offsetCount, 0.0f))});
}

// Decides where UpdateSystem takes the emitter velocity from: a physics body or the change of
// position. It has to run before UpdateSystem, which reads the motion and clears
// firstUpdatePending.
void UpdateEmitterVelocitySource(ParticleEffectComponent& component) {
  CoreSettingsModule& main = *component.GetCoreSettings();
  ParticleEffectState& state = *component.GetState();
  ParticleEmitterMotion& motion = state.emitterMotion;
  ParticleBuffer& buffer = *component.GetBuffer();
  // Every exit goes through this, because velocity inherited at birth needs the extra vector group
  // whether or not a body was found.
  auto finish = [&]() {
    const auto* inherit = static_cast<const EmitterVelocityModule*>(component.ModuleAt(kParticleSlotEmitterVelocity));
    if (inherit != nullptr && inherit->enabled && inherit->followMode == kEmitterVelocityAtBirth &&
        !buffer.hasZeroVectorGroup) {
      buffer.EnableZeroVectorGroup();
    }
  };
  motion.followsBody = false;
  if (main.particleSpace != kWorldSpace) return finish();
  Entity* owner = component.GetOwner();
  Float3 velocity{};
  bool found = false;
  // A 3D body takes precedence even when it is kinematic: the 2D search is then not tried, and the
  // velocity comes from the change of position.
  if (Component* body = FindBodyUpwards(owner, kClassIdRigidBodyComponent)) {
    Physics3DModuleInterface* physics = GetPhysics3DModuleInterface();
    if (physics != nullptr && !physics->IsRigidBodyKinematic(body)) {
      physics->GetRigidBodyVelocity(velocity, body);
      found = true;
    }
  } else if (Component* body2D = FindBodyUpwards(owner, kClassIdRigidBodyComponent2D)) {
    // The 2D interface has no excluded-body query: every 2D body found counts.
    if (Physics2DModuleInterface* physics = GetPhysics2DModuleInterface()) {
      Float2 v{};
      physics->GetRigidBodyVelocity(v, reinterpret_cast<RigidBodyComponent2D*>(body2D));
      // 2D physics has no motion along z.
      velocity = Float3{v.x, v.y, 0.0f};
      found = true;
    }
  }
  if (!found) return finish();
  motion.followsBody = true;
  motion.bodyVelocity = velocity;
  TransformComponent* transform = GetTransformOfEntity(owner);
  const Float3 position = transform != nullptr ? transform->GetWorldPosition() : state.localToWorld.GetTranslation();
  // The first time, both positions are equal, so the owner shows no movement. Later the old
  // current position must be saved before it is overwritten below.
  if (state.firstUpdatePending) {
    motion.previousPosition = position;
  } else {
    motion.previousPosition = motion.currentPosition;
  }
  motion.currentPosition = position;
  finish();
}
