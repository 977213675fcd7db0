// The update of one particle system over a span of time: the fixed-step loop, emission and the
// placement of new particles inside their step, the two module passes, the integration and removal
// of dead particles, the prefill path that records spawn requests and places their particles in
// closed form, the fast-forward of a restart, the bounds and the work estimates.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"

class ParticleEffectComponent;
class ParticleBuffer;
struct CoreSettingsModule;
struct ParticleEffectState;
struct SpawnRateAccumulator;
struct Matrix44;

// UpdateSystem and Simulate flags.
constexpr uint32_t kParticleUpdateFixedStep = 1u;
constexpr uint32_t kParticleUpdatePrefill = 2u;
constexpr uint32_t kParticleSimulateRestart = 2u;

// The initial delay a new cycle starts with (sampled at the start of the cycle from the seed).
float SampleInitialDelay(const CoreSettingsModule& main);

void RunSimulationSteps(ParticleEffectComponent& component, CoreSettingsModule& main, ParticleEffectState& state,
                        ParticleBuffer& buffer, float step, uint32_t flags);
// Creates count particles for one step ending at cycle time t1; spread of them are the continuous
// rate's (spaced over the step), the rest bursts.
void SpawnParticles(ParticleEffectComponent& component, ParticleBuffer& buffer, float t0, float t1, float dt,
                    int32_t spread, int32_t count, float pendingSteps);
// Start values, start speed and the sub-step placement of the slots [first, first + count); count
// shrinks by the particles that died within their step.
void InitialiseSpawnedParticles(ParticleEffectComponent& component, CoreSettingsModule& main,
                                ParticleEffectState& state, const SpawnRateAccumulator& carry, bool world,
                                const Float3& emitterVelocity, const Matrix44& spawnMatrix, ParticleBuffer& buffer,
                                int32_t first, float dt, float t1, int32_t spread, float pendingSteps,
                                int32_t oldCount, int32_t& count, bool applyShape, bool writeAxis = true);
void ApplyStartSpeedAndInheritedVelocity(ParticleEffectComponent& component, const CoreSettingsModule& main,
                                         ParticleBuffer& buffer, int32_t first, __m128 emitterVelocity,
                                         __m128 cycleTimes, bool applyStartSpeed, bool world);
void RealisePendingSpawns(ParticleEffectComponent& component, CoreSettingsModule& main, ParticleEffectState& state,
                          ParticleBuffer& buffer);
bool ComputeFastForward(ParticleEffectComponent& component, float& simulated, float t);
float LongestSubEmitterChain(ParticleEffectComponent& component, float lifetime);
void RunUpdateNow(ParticleEffectComponent& component, float time, uint32_t flags, int32_t collisionBudget);

void RunModulePassA(ParticleEffectComponent& component, const CoreSettingsModule& main,
                    const ParticleEffectState& state, ParticleBuffer& buffer, int32_t first, int32_t end, __m128 dt4);
void RunModulePassB(ParticleEffectComponent& component, const CoreSettingsModule& main, ParticleEffectState& state,
                    ParticleBuffer& buffer, int32_t first, __m128 dt4);
void IntegrateParticles(ParticleEffectComponent& component, const CoreSettingsModule& main,
                        ParticleEffectState& state, ParticleBuffer& buffer, int32_t first, __m128 dt4,
                        int32_t* removalCounter);
void RemoveDeadParticles(int32_t& count, bool keepWithHistory, const CoreSettingsModule& main,
                         ParticleEffectState& state, ParticleBuffer& buffer, int32_t first, int32_t* removalCounter);
// Admits a request of `requested` particles born at cycle time `time` against the particle limit.
void AppendSpawnRequest(ParticleEffectComponent& component, float time, float factor, float offsetCount,
                        int32_t requested);

// Told of every first-pass call that has particles to act on (tests count the steps); null by
// default.
using ParticlePassObserver = void (*)(const ParticleEffectComponent& component, int32_t first, int32_t end,
                                      float laneStep);
void SetParticlePassObserver(ParticlePassObserver observer);

// Bounds: boundsMin / boundsMax of the state, in the particle space.
void ComputeSystemBounds(ParticleEffectComponent& component, ParticleBuffer& buffer, ParticleEffectState& state);
// World-space centre and extents.
AABB GetWorldBounds(const ParticleEffectComponent& component);

// Update cost units of the coming frame (at most kMaxUpdateCost).
int32_t EstimateUpdateCost(ParticleEffectComponent& component, ParticleEffectState& state, float dt, bool useFixed,
                           int32_t costPerParticle);
