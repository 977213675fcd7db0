// The one manager of the particle systems that need updating: the live list, the two job batches of
// a frame, the pending device resource and the random state that seeds systems. The frame hooks
// prepare each listed system on the main thread, update it on a job worker and finish it at the next
// wait; WaitForParticleUpdate is the barrier every reader or writer of particle data passes first.
// Main thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/jobs/job_scheduler.h"

class ParticleEffectComponent;
struct CoreSettingsModule;
struct ParticleEffectState;
class ParticleBuffer;

// The frame-hook slots: the update after the fixed-step loop, then the retirement.
constexpr int32_t kParticleUpdateFrameHookSlot = 61;
constexpr int32_t kParticleRetireFrameHookSlot = 71;

struct alignas(16) ParticleEffectManager {
  DynamicArray<ParticleEffectComponent*> liveSystems;
  JobHandle waitedBatch;
  JobHandle backgroundBatch;
  void* pendingDeviceResource = nullptr;
  bool updateInFlight = false;
  uint32_t random[4] = {0u, 1u, 1812433254u, 1900727103u};
  // Updates finished so far (FinishSystemUpdate calls).
  uint64_t finishedUpdates = 0;

  ParticleEffectManager();
  ~ParticleEffectManager();
  // The next draw of the random state.
  uint32_t DrawSeed();
};

// The manager, or null outside StaticInitialize..StaticCleanup.
ParticleEffectManager* GetParticleEffectManager();
void CreateParticleEffectManager();
void DestroyParticleEffectManager();

// The seed source of a new manager: the wall clock's seconds by default; null restores it.
using ParticleSeedSource = uint32_t (*)();
void SetParticleSeedSource(ParticleSeedSource source);
// Releases a pending device resource: by default it waits for the particle geometry jobs it stands
// for (ReleaseParticleGeometryResource); null restores that.
using ParticleResourceRelease = void (*)(void* resource);
void SetParticleResourceRelease(ParticleResourceRelease release);
void SetPendingDeviceResource(void* resource);

void WaitForParticleUpdate(bool releaseDeviceResource);
void UpdateParticleEffects();
void RetireFinishedSystems();
void UpdateAndRetireParticles();

void PrepareSystemUpdate(ParticleEffectComponent& component, CoreSettingsModule& settings, ParticleEffectState& state,
                         float dt, uint32_t flags);
void FinishSystemUpdate(ParticleEffectComponent& component, CoreSettingsModule& settings, ParticleEffectState& state,
                        uint32_t flags);
void UpdateSystemJob(void* component);
// Writes the collision words of every listed system: its quality seen, the interval and countdown of
// its full passes and its share of the frame's collision budget (the current quality preset's).
// entry point for tests' checks of the budget sharing alone; game's update runs the same two steps
// (PrepareCollisionAllotment, ShareCollisionBudget) inside its job pass.
void DistributeCollisionBudget(DynamicArray<ParticleEffectComponent*>& systems);
// Told of every update job as it starts (tests follow the job order); null by default.
using ParticleJobObserver = void (*)(ParticleEffectComponent* component);
void SetParticleJobObserver(ParticleJobObserver observer);

// The update step proper and its helpers; their work joins with the update step.
void UpdateSystem(ParticleEffectComponent& component, ParticleBuffer& buffer, float dt, uint32_t flags,
                  int32_t collisionBudget);
void UpdateEmitterVelocitySource(ParticleEffectComponent& component);
void ReseedModuleRandoms(ParticleEffectComponent& component);
void RunPostStepCallbacks(ParticleEffectComponent& component);

// The frame clock's current sample: (time, delta); zeros without a clock.
double ParticleClockTime();
float ParticleClockDelta();
